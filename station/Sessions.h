#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib { struct Request; }

// The phones' sessions: a random token in an HttpOnly cookie, a CSRF token each write sends back in a header,
// dropped after a shift without requests. Thread-safe.
namespace station {

// What a logged-in phone holds: its cookie's session.
struct WebSession
{
    int staffId = 0;
    QString name;
    QByteArray csrf;
    QDateTime lastSeen;
};

class Sessions
{
public:
    // A new session for the worker: its cookie's Set-Cookie header value and the session.
    std::pair<std::string, std::shared_ptr<WebSession>> open(int staffId, const QString &name);
    // The session of the request's cookie, seen now; null when there is none or it was left idle too long.
    std::shared_ptr<WebSession> find(const httplib::Request &req);
    // Ends the session of the request's cookie; the Set-Cookie header value that clears the cookie.
    std::string close(const httplib::Request &req);
    // Whether the write carries the session's CSRF token.
    static bool csrfOk(const httplib::Request &req, const WebSession &session);

private:
    std::mutex m_lock;
    std::map<QByteArray, std::shared_ptr<WebSession>> m_sessions;
};

// 32 random bytes, URL-safe.
QByteArray randomToken();
// Whether `given` is `want` (not empty), compared in a time that does not depend on where they differ.
bool sameSecret(const QByteArray &given, const QByteArray &want);

} // namespace station
