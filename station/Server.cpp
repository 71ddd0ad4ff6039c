#include "station/Server.h"

#include "station/BoundedServer.h"
#include "station/Json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUrl>
#include <httplib.h>
#include <regex>
#include <sys/socket.h>

namespace station {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

constexpr size_t maxBody = 4096;         // a login or a scan is a few dozen bytes
// A request's head: a browser sends some 15 headers; the longest URI is a board's link with its token.
const BoundedServer::Limits limits{8192, 8192, 50};
constexpr double requestsPerSecond = 20; // per address (a phone, a board), with bursts up to
constexpr double requestBurst = 60;
constexpr size_t maxConnections = 512;
constexpr time_t keepAliveSeconds = 5;

void secureHeaders(httplib::Response &res)
{
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Strict-Transport-Security", "max-age=31536000");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data:; media-src 'self' blob:; object-src 'none'; "
                   "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
    res.set_header("Permissions-Policy", "camera=(self), microphone=(), geolocation=()");
    res.set_header("Cache-Control", "no-store");
}

// Only SO_REUSEADDR: the library's defaults also share the port with another process that asks (a second
// station would silently take half of the phones).
void reuseAddress(int sock)
{
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

QString notListening(const QString &host, int port)
{
    return s("无法在%1:%2上监听（端口已被占用，或没有权限）。").arg(host).arg(port);
}

} // namespace

void sendJson(httplib::Response &res, int status, const QByteArray &body)
{
    res.status = status;
    res.set_content(body.toStdString(), "application/json; charset=utf-8");
}

Server::Server(const Listening &listening) : m_listening(listening)
{
    m_https = std::make_unique<BoundedServer>(serverContext(m_listening.certFile.toStdString(), m_listening.keyFile.toStdString()), limits);
    if (!static_cast<BoundedServer &>(*m_https).tlsContext())
        throw std::runtime_error(s("无法使用证书“%1”和私钥“%2”。").arg(m_listening.certFile, m_listening.keyFile).toStdString());
    httplib::Server &svr = *m_https;
    // The library gives each open connection a thread while it is kept, and that thread looks at its idle
    // connection every ten milliseconds or so: a shift's phones keeping theirs between two scans took the
    // processor from the scans themselves (a scan's p99 went from 30 ms to 150-200 ms on two cores). A
    // connection is kept for a page's burst of requests only; a scan seconds later opens a new one (its
    // handshake put some 4 ms on the benchmark's median answer). The threads are for the boards' streams
    // and a shift's phones arriving together.
    svr.new_task_queue = [] { return new httplib::ThreadPool(maxConnections); };
    svr.set_payload_max_length(maxBody);
    svr.set_read_timeout(10);
    svr.set_write_timeout(10);
    svr.set_keep_alive_timeout(keepAliveSeconds);
    svr.set_keep_alive_max_count(1000);
    svr.set_tcp_nodelay(true);
    svr.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        secureHeaders(res);
        if (!allowed(req, res))
            return httplib::Server::HandlerResponse::Handled;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        secureHeaders(res);
        if (res.body.empty()) {
            const QString text = res.status == 404 ? s("没有这个页面。")
                                 : res.status == 413 ? s("请求太大。")
                                 : res.status == 429 ? s("请求太频繁，请稍后再试。")
                                                     : s("请求不对。");
            res.set_content(errorJson(text).toStdString(), "application/json; charset=utf-8");
        }
    });
    svr.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        sendJson(res, 500, errorJson(s("服务出错。")));
    });
    // The library listens with a queue of 5 connections: a shift's phones arriving together would be turned
    // away. The listening socket is kept here and given a longer queue once it is bound.
    svr.set_socket_options([this](int sock) {
        reuseAddress(sock);
        m_socket = sock;
    });
}

Server::~Server() { stop(); }

void Server::listen()
{
    const std::string host = m_listening.host.toStdString();
    if (m_listening.port == 0) {
        m_boundPort = m_https->bind_to_any_port(host);
    } else if (m_https->bind_to_port(host, m_listening.port)) {
        m_boundPort = m_listening.port;
    }
    if (m_boundPort <= 0)
        throw std::runtime_error(notListening(m_listening.host, m_listening.port).toStdString());
    if (m_socket >= 0)
        ::listen(m_socket, 1024);
    if (m_listening.redirectPort >= 0 && !(m_listening.redirectPort == 0 && m_listening.redirectHost.isEmpty()))
        startRedirect();
    ++m_running;
    m_httpsThread = std::thread([this] {
        m_https->listen_after_bind();
        --m_running;
    });
}

// Plain HTTP only sends the browser to the same address over HTTPS.
void Server::startRedirect()
{
    m_http = std::make_unique<BoundedServer>(nullptr, limits);
    m_http->set_socket_options(reuseAddress);
    const int target = m_boundPort;
    m_http->set_payload_max_length(maxBody);
    m_http->set_pre_routing_handler([target](const httplib::Request &req, httplib::Response &res) {
        std::string hostName = req.get_header_value("Host");
        static const std::regex valid("^[A-Za-z0-9.-]+$|^\\[[0-9A-Fa-f:.]+\\]$");
        if (const size_t colon = hostName.rfind(':'); colon != std::string::npos && hostName.find(']', colon) == std::string::npos)
            hostName.resize(colon);
        if (!std::regex_match(hostName, valid))
            hostName = "localhost";
        // The whole target, query included (a board's link carries its token there), as the browser sent it
        // (already percent-encoded: only what may not stand in a URL is encoded here).
        std::string path = req.target;
        if (path.empty() || path[0] != '/' || path.find_first_of("\r\n") != std::string::npos)
            path = "/";
        res.set_redirect("https://" + hostName + ":" + std::to_string(target) +
                             QUrl::toPercentEncoding(QString::fromStdString(path), "/?&=%:@!$'()*+,;").toStdString(),
                         301);
        secureHeaders(res);
        return httplib::Server::HandlerResponse::Handled;
    });
    const std::string rhost = m_listening.redirectHost.toStdString();
    if (m_listening.redirectPort == 0)
        m_boundRedirect = m_http->bind_to_any_port(rhost);
    else if (m_http->bind_to_port(rhost, m_listening.redirectPort))
        m_boundRedirect = m_listening.redirectPort;
    if (m_boundRedirect <= 0)
        throw std::runtime_error(notListening(m_listening.redirectHost, m_listening.redirectPort).toStdString());
    ++m_running;
    m_httpThread = std::thread([this] {
        m_http->listen_after_bind();
        --m_running;
    });
}

void Server::stop()
{
    if (m_https)
        m_https->stop();
    if (m_http)
        m_http->stop();
    while (m_running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (m_httpsThread.joinable())
        m_httpsThread.join();
    if (m_httpThread.joinable())
        m_httpThread.join();
}

bool Server::allowed(const httplib::Request &req, httplib::Response &res)
{
    std::lock_guard<std::mutex> lock(m_limitsLock);
    Bucket &b = m_buckets[req.remote_addr];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (b.at == 0)
        b.tokens = requestBurst;
    else
        b.tokens = std::min(requestBurst, b.tokens + double(now - b.at) * requestsPerSecond / 1000.0);
    b.at = now;
    if (b.tokens < 1) {
        res.set_header("Retry-After", "1");
        sendJson(res, 429, errorJson(s("请求太频繁，请稍后再试。")));
        return false;
    }
    b.tokens -= 1;
    if (m_buckets.size() > 10000) // forget addresses that have been quiet for a minute
        for (auto it = m_buckets.begin(); it != m_buckets.end();)
            it = now - it->second.at > 60000 ? m_buckets.erase(it) : std::next(it);
    return true;
}

} // namespace station
