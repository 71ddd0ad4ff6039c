/*
 * Runs the proxy on a thread of its own: the constructor binds a listener to a loopback port the
 * system picks and starts loop, which waits up to 20 ms at a time on the listener and on every
 * client/server socket pair and copies bytes both ways. cutAfter arms a marker under the mutex;
 * loop checks each client chunk for it, disarms on the first match, forwards that chunk, closes
 * the client side at once and the server side 300 ms later. After a cut with thenAway, m_away
 * makes loop close and count every new connection. The destructor stops and joins the thread
 * before closing the listener.
 */
#include "tests/support/CutProxy.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// One accepted client and its own connection to the server; a side set to -1 is closed.
struct Pair
{
    int client;
    int server;
    std::chrono::steady_clock::time_point closeServerAt{};
};

// Setting -1 makes a second call harmless and is what loop tests with `>= 0`.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// send may write fewer than n bytes, hence the loop; MSG_NOSIGNAL turns a write to a closed peer
// into a false return instead of SIGPIPE.
bool sendAll(int fd, const char *data, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= w;
    }
    return true;
}

} // namespace

CutProxy::CutProxy(int serverPort) : m_serverPort(serverPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, read back by getsockname.
    addr.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_listen, 8);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { loop(); });
}

CutProxy::~CutProxy()
{
    m_stop = true;
    // Joining before closing the listener keeps the thread from polling a closed descriptor; it
    // sees m_stop within one 20 ms poll.
    m_thread.join();
    closeFd(m_listen);
}

void CutProxy::cutAfter(const QByteArray &marker, bool thenAway)
{
    std::lock_guard lock(m_mutex);
    m_marker = marker;
    m_awayAfterCut = thenAway;
}

bool CutProxy::armed() const
{
    std::lock_guard lock(m_mutex);
    return !m_marker.isEmpty();
}

void CutProxy::loop()
{
    std::vector<Pair> pairs;
    char buffer[65536];
    while (!m_stop) {
        // Layout relied on below: index 0 is the listener, pair i's client is at 1 + 2i and its
        // server at 2 + 2i; a -1 entry is ignored by poll.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (const Pair &p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        ::poll(fds.data(), fds.size(), 20);
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            // The server counts as unreachable: the connection is accepted only to be closed.
            if (m_away) {
                int c = client;
                closeFd(c);
                ++m_refused;
                continue;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(uint16_t(m_serverPort));
            if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
                pairs.push_back({client, server});
            } else {
                int c = client, s = server;
                closeFd(c);
                closeFd(s);
            }
            // Poll is level-triggered, so events left on the pairs are reported again next round.
            continue; // the pairs changed under the poll list
        }
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < pairs.size(); ++i) {
            Pair &p = pairs[i];
            const short clientEvents = p.client >= 0 ? fds[1 + 2 * i].revents : 0;
            const short serverEvents = fds[2 + 2 * i].revents;
            if (clientEvents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(p.client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    closeFd(p.client);
                    closeFd(p.server);
                    continue;
                }
                bool cut = false;
                {
                    std::lock_guard lock(m_mutex);
                    // Only a single chunk is searched: a marker split across two recv calls is not
                    // found.
                    if (!m_marker.isEmpty() && QByteArray::fromRawData(buffer, n).contains(m_marker)) {
                        cut = true;
                        // Disarming makes only the first matching chunk cut, and armed() turns
                        // false.
                        m_marker.clear();
                        if (m_awayAfterCut)
                            m_away = true;
                    }
                }
                // The chunk goes to the server before the cut, so the server still runs it.
                sendAll(p.server, buffer, n);
                if (cut) {
                    closeFd(p.client);
                    // Until then the server's replies are read and dropped, since the client side
                    // is closed.
                    p.closeServerAt = now + std::chrono::milliseconds(300);
                }
            }
            if (p.server >= 0 && (serverEvents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(p.server, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    closeFd(p.client);
                    closeFd(p.server);
                    continue;
                }
                if (p.client >= 0)
                    sendAll(p.client, buffer, n);
            }
            // Only a cut leaves the client closed with the server open, so closeServerAt is always
            // set here.
            if (p.client < 0 && p.server >= 0 && now >= p.closeServerAt)
                closeFd(p.server);
        }
        std::erase_if(pairs, [](const Pair &p) { return p.client < 0 && p.server < 0; });
    }
    // Sockets still open when the thread stops.
    for (Pair &p : pairs) {
        closeFd(p.client);
        closeFd(p.server);
    }
}
