#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>

namespace httplib { struct Request; }

// The phones' sessions: a random token in an HttpOnly cookie, a CSRF token each write sends back in a header,
// dropped after a shift without requests. They are kept in a file of the state folder (the token's digest,
// never the token), so that a restart of the station (an update, a crash) logs out no phone. Thread-safe.
namespace station {

// What a logged-in phone holds: its cookie's session.
struct WebSession
{
    int staffId = 0;
    QString name;
    QByteArray pinStamp; // the PIN he logged in with (station::Worker::pinStamp)
    QByteArray csrf;
    QDateTime lastSeen;
};

class Sessions
{
public:
    // `file` empty: kept in memory only. Otherwise the sessions the file holds that have not expired are
    // taken up again; a file that cannot be read is left aside (its phones log in again), one that cannot be
    // written is said on standard error at each try, and the sessions go on in memory.
    explicit Sessions(QString file = {});
    ~Sessions();

    // A new session for the worker: its cookie's Set-Cookie header value and the session.
    std::pair<std::string, std::shared_ptr<WebSession>> open(int staffId, const QString &name, const QByteArray &pinStamp = {});
    // The session of the request's cookie, seen now; null when there is none or it was left idle too long.
    std::shared_ptr<WebSession> find(const httplib::Request &req);
    // Ends the session of the request's cookie; the Set-Cookie header value that clears the cookie.
    std::string close(const httplib::Request &req);
    // Whether the write carries the session's CSRF token.
    static bool csrfOk(const httplib::Request &req, const WebSession &session);

    // How many sessions are open.
    size_t count();

private:
    void load();
    // Has the sessions written to the file soon (on a thread of their own: a scan never waits for the disk);
    // with m_lock held.
    void save();
    // The file's content now; with m_lock held.
    QByteArray content() const;
    void write(const QByteArray &content) const;

    QString m_file;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<QByteArray, std::shared_ptr<WebSession>> m_sessions; // by the token's digest
    qint64 m_savedAt = 0;
    bool m_dirty = false, m_stopping = false;
    std::thread m_writer;
};

// 32 random bytes, URL-safe.
QByteArray randomToken();
// Whether `given` is `want` (not empty), compared in a time that does not depend on where they differ.
bool sameSecret(const QByteArray &given, const QByteArray &want);

} // namespace station
