#pragma once

#include "data/session/Session.h"
#include "station/LoginLimit.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QThread>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib { class Server; struct Request; struct Response; }
namespace piecework { class ScanDesk; }

// The shop-floor station: the worker's page, the workshop board and /api/v1/ over HTTPS. The requests are
// answered on the HTTP library's threads; everything that reads or writes the database runs on the thread
// that owns the connection (the program's main thread), one action at a time, through the same actions the
// desks call.
namespace station {

struct Config
{
    QString host = QStringLiteral("0.0.0.0");
    int port = 8443;
    QString redirectHost = QStringLiteral("0.0.0.0");
    int redirectPort = 8080; // 0: no plain HTTP at all
    QString certFile, keyFile;
    QString boardToken;
    QString pagesDir; // empty: the pages built into the program
};

// What a logged-in phone holds: its cookie's session.
struct WebSession
{
    int staffId = 0;
    QString name;
    QByteArray csrf;
    QDateTime lastSeen;
};

class Service : public QObject
{
public:
    Service(const Session &session, Config config);
    ~Service() override;

    // Binds both ports (throws std::runtime_error with the reason when one is taken) and serves until stop().
    void start();
    void stop();
    int port() const { return m_boundPort; }
    int redirectPort() const { return m_boundRedirect; }

    // Runs `work` on the database's thread and waits for it; its exception comes back here.
    template <class F> auto onDb(F &&work) -> decltype(work());

private:
    void route();
    void post(std::function<void()> job);
    void startBoard();
    void stopBoard();
    void tick();
    void computeBoard();
    QByteArray boardJson() const;

    void api(httplib::Response &res, const std::function<QByteArray(int &status)> &body);
    bool allowed(const httplib::Request &req, httplib::Response &res);
    // Counts a login attempt from `address` before its PIN is checked; false (and the 429) past the limit.
    bool loginAllowed(const std::string &address, httplib::Response &res, qint64 &began);
    std::shared_ptr<WebSession> sessionOf(const httplib::Request &req);
    bool csrfOk(const httplib::Request &req, const WebSession &session) const;
    bool boardTokenOk(const httplib::Request &req) const;

    Session m_session;
    Config m_config;
    std::unique_ptr<piecework::ScanDesk> m_desk;
    std::unique_ptr<QThread> m_boardThread;
    QObject *m_boardWorker = nullptr; // lives on the board's thread
    Db m_boardDb;                     // used on the board's thread only
    std::unique_ptr<httplib::Server> m_https, m_http;
    std::thread m_httpsThread, m_httpThread;
    int m_boundPort = 0, m_boundRedirect = 0;
    std::atomic<int> m_listening{-1};

    mutable std::mutex m_sessionsLock;
    std::map<QByteArray, std::shared_ptr<WebSession>> m_sessions;

    // Requests per address (a bucket refilled over time) and failed logins per address.
    struct Bucket { double tokens = 0; qint64 at = 0; };
    std::mutex m_limitsLock;
    std::map<std::string, Bucket> m_buckets;
    LoginLimit m_loginLimit{20, 15 * 60 * 1000}; // failed logins per address in a quarter of an hour

    // The board: its figures as JSON, a version that grows with each new content, and who waits for it.
    mutable std::mutex m_boardLock;
    std::condition_variable m_boardChanged;
    QByteArray m_board;
    QByteArray m_boardContent; // the figures without their time, to tell a change
    quint64 m_boardVersion = 0;
    std::atomic<bool> m_dirty{true};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_running{0}; // listening servers
    qint64 m_lastCompute = 0;
    qint64 m_lastCheckpoint = 0;
    qlonglong m_dataVersion = -1;
    quint64 m_dbGeneration = 0;
    QObject *m_listeningDriver = nullptr; // whose notifications set m_dirty
    std::deque<std::pair<qint64, qlonglong>> m_paceSamples; // (ms since epoch, today's pieces)
};

template <class F> auto Service::onDb(F &&work) -> decltype(work())
{
    using R = decltype(work());
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> done = promise->get_future();
    post([promise, w = std::forward<F>(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                w();
                promise->set_value();
            } else {
                promise->set_value(w());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return done.get();
}

} // namespace station
