#include "station/Sessions.h"

#include <QRandomGenerator>
#include <httplib.h>
#include <openssl/crypto.h>

namespace station {

namespace {

constexpr qint64 sessionIdleMs = 12 * 3600 * 1000; // a shift
const char *const cookieName = "qvs";

std::string cookieValue(const httplib::Request &req, const char *name)
{
    const std::string header = req.get_header_value("Cookie");
    const std::string key = std::string(name) + "=";
    size_t pos = 0;
    while (pos < header.size()) {
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == ';'))
            ++pos;
        const size_t end = header.find(';', pos);
        const std::string part = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.compare(0, key.size(), key) == 0)
            return part.substr(key.size());
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return {};
}

} // namespace

QByteArray randomToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool sameSecret(const QByteArray &given, const QByteArray &want)
{
    return !want.isEmpty() && given.size() == want.size() &&
           CRYPTO_memcmp(given.constData(), want.constData(), size_t(want.size())) == 0;
}

std::pair<std::string, std::shared_ptr<WebSession>> Sessions::open(int staffId, const QString &name)
{
    auto session = std::make_shared<WebSession>();
    session->staffId = staffId;
    session->name = name;
    session->csrf = randomToken();
    session->lastSeen = QDateTime::currentDateTime();
    const QByteArray token = randomToken();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Sessions left idle past a shift go as new ones come.
        const QDateTime now = QDateTime::currentDateTime();
        for (auto it = m_sessions.begin(); it != m_sessions.end();)
            it = it->second->lastSeen.msecsTo(now) > sessionIdleMs ? m_sessions.erase(it) : std::next(it);
        m_sessions[token] = session;
    }
    return {std::string(cookieName) + "=" + token.toStdString() + "; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=43200",
            session};
}

std::shared_ptr<WebSession> Sessions::find(const httplib::Request &req)
{
    const QByteArray token = QByteArray::fromStdString(cookieValue(req, cookieName));
    if (token.isEmpty())
        return {};
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_sessions.find(token);
    if (it == m_sessions.end())
        return {};
    if (it->second->lastSeen.msecsTo(QDateTime::currentDateTime()) > sessionIdleMs) {
        m_sessions.erase(it);
        return {};
    }
    it->second->lastSeen = QDateTime::currentDateTime();
    return it->second;
}

std::string Sessions::close(const httplib::Request &req)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessions.erase(QByteArray::fromStdString(cookieValue(req, cookieName)));
    return std::string(cookieName) + "=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0";
}

bool Sessions::csrfOk(const httplib::Request &req, const WebSession &session)
{
    return sameSecret(QByteArray::fromStdString(req.get_header_value("X-CSRF-Token")), session.csrf);
}

} // namespace station
