#include "station/BoundedServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace station {

namespace {

void timeouts(int sock, time_t readSeconds, time_t writeSeconds)
{
    timeval r{readSeconds, 0}, w{writeSeconds, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
}

void address(int sock, bool peer, std::string &ip, int &port)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if ((peer ? ::getpeername(sock, reinterpret_cast<sockaddr *>(&a), &len) : ::getsockname(sock, reinterpret_cast<sockaddr *>(&a), &len)) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&a);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&a);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// One connection as the library reads and writes it: over TLS or plain, the bytes of each request's head
// counted as they are handed over. The library reads a head one byte at a time and a body by its length, so
// the head of the next request on a kept connection begins exactly where nextRequest() says.
class Connection : public httplib::Stream
{
public:
    Connection(int sock, SSL *ssl, const BoundedServer::Limits &limits) : m_sock(sock), m_ssl(ssl), m_limits(limits) {}

    bool refused() const { return m_refused; }
    void nextRequest()
    {
        m_inHead = true;
        m_headBytes = m_lineBytes = m_headers = 0;
        m_inRequestLine = true;
        m_line.clear();
    }
    // Whether a request has begun to arrive within `waitMs`.
    bool waitForRequest(int waitMs) const
    {
        if (m_have > m_used || (m_ssl && SSL_pending(m_ssl) > 0))
            return true;
        pollfd p{m_sock, POLLIN, 0};
        return ::poll(&p, 1, waitMs) > 0;
    }

    bool is_readable() const override { return !m_refused && (m_have > m_used || (m_ssl && SSL_pending(m_ssl) > 0)); }
    bool is_writable() const override { return !m_refused; }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_refused || size == 0)
            return -1;
        if (m_used == m_have && !fill())
            return -1;
        size_t n = std::min(size, m_have - m_used);
        if (m_inHead) { // the head byte by byte, stopping at its end
            for (size_t i = 0; i < n; ++i) {
                if (!headByte(m_buffer[m_used + i]))
                    return -1;
                if (!m_inHead) {
                    n = i + 1;
                    break;
                }
            }
        }
        std::memcpy(ptr, m_buffer + m_used, n);
        m_used += n;
        return ssize_t(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_refused) // the refusal has been answered: whatever the library adds is not sent
            return ssize_t(size);
        return send(ptr, size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override { address(m_sock, true, ip, port); }
    void get_local_ip_and_port(std::string &ip, int &port) const override { address(m_sock, false, ip, port); }
    socket_t socket() const override { return m_sock; }

private:
    bool fill()
    {
        m_used = m_have = 0;
        for (;;) {
            const int got = m_ssl ? SSL_read(m_ssl, m_buffer, sizeof m_buffer) : int(::recv(m_sock, m_buffer, sizeof m_buffer, 0));
            if (got > 0) {
                m_have = size_t(got);
                return true;
            }
            if (!m_ssl && got < 0 && errno == EINTR)
                continue;
            return false; // closed, broken, or quiet past the read timeout (the socket's own)
        }
    }

    ssize_t send(const char *ptr, size_t size)
    {
        if (m_ssl) {
            const int sent = SSL_write(m_ssl, ptr, int(std::min<size_t>(size, 1 << 30)));
            return sent > 0 ? sent : -1;
        }
        for (;;) {
            const ssize_t sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            return sent;
        }
    }

    // Counts one byte of the head; false when it is refused (and answered).
    bool headByte(char c)
    {
        ++m_headBytes;
        if (c != '\n') {
            ++m_lineBytes;
            if (m_line.size() < 32)
                m_line += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (m_inRequestLine ? m_lineBytes > m_limits.requestLine : m_headBytes - m_requestLineBytes > m_limits.headerBytes)
                return refuse(m_inRequestLine ? 414 : 431);
            return true;
        }
        const bool empty = m_lineBytes == 0 || (m_lineBytes == 1 && !m_line.empty() && m_line.back() == '\r');
        if (m_inRequestLine) {
            m_inRequestLine = false;
            m_requestLineBytes = m_headBytes;
        } else if (empty) {
            m_inHead = false;
        } else {
            if (++m_headers > m_limits.headerCount)
                return refuse(431);
            // No page sends a body in chunks, and its length would not be known before it was read.
            if (m_line.rfind("transfer-encoding:", 0) == 0)
                return refuse(413);
        }
        m_lineBytes = 0;
        m_line.clear();
        return true;
    }

    bool refuse(int status)
    {
        const char *reason = status == 413 ? "Payload Too Large" : status == 414 ? "URI Too Long" : "Request Header Fields Too Large";
        const std::string body = status == 413 ? "{\"error\":\"请求太大。\"}" : status == 414 ? "{\"error\":\"请求的地址太长。\"}"
                                                                                         : "{\"error\":\"请求头太大。\"}";
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                                   "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
                                   "Cache-Control: no-store\r\nStrict-Transport-Security: max-age=31536000\r\n\r\n" +
                                   body;
        send(answer.data(), answer.size());
        m_refused = true;
        return false;
    }

    int m_sock;
    SSL *m_ssl;
    const BoundedServer::Limits &m_limits;
    char m_buffer[4096];
    size_t m_have = 0, m_used = 0;
    bool m_refused = false, m_inHead = true, m_inRequestLine = true;
    size_t m_headBytes = 0, m_lineBytes = 0, m_headers = 0, m_requestLineBytes = 0;
    std::string m_line; // the current line's beginning, in lower case
};

} // namespace

BoundedServer::BoundedServer(SSL_CTX *tls, Limits limits) : m_tls(tls), m_limits(limits) {}

BoundedServer::~BoundedServer()
{
    if (m_tls)
        SSL_CTX_free(m_tls);
}

bool BoundedServer::process_and_close_socket(socket_t sock)
{
    // Blocking reads and writes bounded by the server's timeouts: a peer that stops halfway through a TLS
    // record or a request holds its connection for that long only.
    timeouts(sock, read_timeout_sec_, write_timeout_sec_);
    SSL *ssl = nullptr;
    bool ok = true;
    if (m_tls) {
        ssl = SSL_new(m_tls);
        ok = ssl && SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1;
    }
    if (ok) {
        Connection connection(sock, ssl, m_limits);
        const auto keptMs = std::chrono::milliseconds(keep_alive_timeout_sec_ * 1000);
        for (size_t left = keep_alive_max_count_; left > 0 && is_running(); --left) {
            // The next request within the keep-alive time, looked for a few times a second (stop() is seen).
            const auto until = std::chrono::steady_clock::now() + keptMs;
            bool arrived = false;
            while (!arrived && is_running() && std::chrono::steady_clock::now() < until)
                arrived = connection.waitForRequest(250);
            if (!arrived)
                break;
            bool closed = false;
            const bool answered = process_request(connection, left == 1 || !is_running(), closed, nullptr);
            if (!answered || closed || connection.refused())
                break;
            connection.nextRequest();
        }
        if (connection.refused()) {
            // The refusal is on its way; what the peer still sends is read and dropped for a moment (a few
            // hundred kilobytes at most) before the connection closes, so that the closing does not reset
            // the connection before the peer has read the answer.
            ::shutdown(sock, SHUT_WR);
            timeouts(sock, 1, 1);
            char sink[4096];
            for (int i = 0; i < 64 && ::recv(sock, sink, sizeof sink, 0) > 0; ++i) {
            }
        } else if (ssl) {
            SSL_shutdown(ssl);
        }
    }
    if (ssl)
        SSL_free(ssl);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

SSL_CTX *serverContext(const std::string &certFile, const std::string &keyFile)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION | SSL_OP_NO_RENEGOTIATION);
    // A current intermediate profile: TLS 1.2 with forward-secret AEAD suites only (no CBC, no SHA-1), and
    // TLS 1.3 (its suites are all of that kind). Every browser of the last years speaks one of them.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
    if (SSL_CTX_set_cipher_list(ctx, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                     "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                     "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") != 1 ||
        SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace station
