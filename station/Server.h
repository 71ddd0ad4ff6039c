#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib { class Server; struct Request; struct Response; }

namespace station {

// Where the station listens and with which certificate.
struct Listening
{
    QString host = QStringLiteral("0.0.0.0");
    int port = 8443; // 0: the system chooses
    QString redirectHost = QStringLiteral("0.0.0.0");
    int redirectPort = 8080; // 0: the system chooses; -1: no plain HTTP at all
    QString certFile, keyFile;
};

// An answer of the API.
void sendJson(httplib::Response &res, int status, const QByteArray &body);

// The HTTP side of the station: HTTPS on its threads with the request size and time limits, a rate limit
// per address and the security headers on every answer, and plain HTTP that only redirects to HTTPS. The
// routes are the API's (https()).
class Server
{
public:
    // Reads the certificate and its key; throws std::runtime_error with the reason.
    explicit Server(const Listening &listening);
    ~Server();

    httplib::Server &https() { return *m_https; }
    // Binds both ports (throws std::runtime_error with the reason when one is taken) and serves on threads
    // of their own until stop().
    void listen();
    // Stops serving. A request may wait for the thread that calls this one (the database's): its events are
    // served while the servers wind down.
    void stop();
    int port() const { return m_boundPort; }
    int redirectPort() const { return m_boundRedirect; }

private:
    bool allowed(const httplib::Request &req, httplib::Response &res);
    void startRedirect();

    Listening m_listening;
    std::unique_ptr<httplib::Server> m_https, m_http;
    std::thread m_httpsThread, m_httpThread;
    int m_boundPort = 0, m_boundRedirect = 0;
    std::atomic<int> m_socket{-1};
    std::atomic<int> m_running{0}; // listening servers

    // Requests per address: a bucket refilled over time.
    struct Bucket { double tokens = 0; qint64 at = 0; };
    std::mutex m_limitsLock;
    std::map<std::string, Bucket> m_buckets;
};

} // namespace station
