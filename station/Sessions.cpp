/*
 * Keeps the phones' web sessions in a map from the SHA-256 hex digest of each cookie token to its
 * WebSession, guarded by one mutex, and mirrors that map to a JSON file through a writer thread.
 * open, find and close change the map under the lock and call save, which only sets a dirty flag
 * and wakes the writer. The writer snapshots content() under the lock, then writes with the lock
 * released, so requests do not wait on the disk. The constructor loads the file before starting
 * the writer; the destructor stops the writer only after it has written any pending state.
 */
#include "station/Sessions.h"

#include "data/export/CheckedSaveFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>
#include <httplib.h>
#include <openssl/crypto.h>

namespace station {

namespace {

// 12 h = 43,200,000 ms, counted from lastSeen; the cookie's Max-Age=43200 set by open is the same
// 12 hours, but counted from opening.
constexpr qint64 sessionIdleMs = 12 * 3600 * 1000; // a shift
// find refreshes lastSeen on each request but asks for a write only when the last save is older
// than this, so the file's lastSeen may lag the memory by about a minute.
constexpr qint64 lastSeenSavedMs = 60 * 1000;       // how stale the file's "last seen" may be
const char *const cookieName = "qvs";

// What the sessions are known by: the cookie's token is not kept anywhere (someone who reads the file cannot
// take a session over).
QByteArray digest(const QByteArray &token)
{
    // The hex digest is always 64 characters, which is why load rejects keys of any other length.
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

// Exactly 12 hours idle still counts as alive; one millisecond more and the session is expired.
bool expired(const WebSession &session, const QDateTime &now) { return session.lastSeen.msecsTo(now) > sessionIdleMs; }

// Walks the Cookie header part by part, skipping spaces and semicolons, and returns the first part
// starting with "name="; e.g. "a=1; qvs=XYZ" skips "a=1" and yields "XYZ", while "qvsx=1" does not
// match because the key includes "=". Empty when the header or the cookie is missing, which
// callers treat as no session.
std::string cookieValue(const httplib::Request &req, const char *name)
{
    const std::string header = req.get_header_value("Cookie");
    const std::string key = std::string(name) + "=";
    size_t pos = 0;
    while (pos < header.size()) {
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == ';'))
            ++pos;
        // With no further ';' the part runs to the end of the header, and the loop stops after it.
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

// 8 words of 4 bytes give 32 bytes from the system generator; base64url without padding turns them
// into 43 characters, usable in a cookie or header as they are.
QByteArray randomToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An empty `want` matches nothing, so an empty header cannot pass against an empty secret; sizes
// are compared first, then CRYPTO_memcmp compares the content in constant time.
bool sameSecret(const QByteArray &given, const QByteArray &want)
{
    return !want.isEmpty() && given.size() == want.size() &&
           CRYPTO_memcmp(given.constData(), want.constData(), size_t(want.size())) == 0;
}

Sessions::Sessions(QString file) : m_file(std::move(file))
{
    std::lock_guard<std::mutex> lock(m_lock);
    load();
    // In memory mode no writer thread exists; save then only records the time.
    if (m_file.isEmpty())
        return;
    // Clears m_dirty before taking the snapshot, so a save arriving during the disk write sets it
    // again and causes another pass. After stopping, it writes once more if anything is dirty and
    // returns when woken with nothing dirty.
    m_writer = std::thread([this] {
        std::unique_lock<std::mutex> held(m_lock);
        for (;;) {
            m_wake.wait(held, [this] { return m_dirty || m_stopping; });
            if (!m_dirty)
                return;
            m_dirty = false;
            const QByteArray now = content();
            // The disk write runs without the lock so open, find and close are not blocked by it.
            held.unlock();
            write(now);
            held.lock();
        }
    });
}

Sessions::~Sessions()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        // Forces a final write when sessions exist, so lastSeen refreshes that find did not save
        // (less than a minute old) still reach the file.
        m_dirty = m_dirty || !m_sessions.empty(); // the last "last seen"
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join(); // it wrote what was left to write
}

// A missing file, or content that is not the expected JSON object, yields an empty array and no
// sessions. Each entry is kept only with a positive staffId, a 64-character key, a non-empty csrf
// and a valid, unexpired lastSeen; the rest are dropped. A repeated key keeps the later entry.
void Sessions::load()
{
    if (m_file.isEmpty())
        return;
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly))
        return; // none yet
    const QJsonArray all = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("sessions")).toArray();
    const QDateTime now = QDateTime::currentDateTime();
    for (const QJsonValue &v : all) {
        const QJsonObject o = v.toObject();
        auto session = std::make_shared<WebSession>();
        session->staffId = o.value(QStringLiteral("staffId")).toInt();
        session->name = o.value(QStringLiteral("name")).toString();
        session->pinStamp = o.value(QStringLiteral("pinStamp")).toString().toLatin1();
        session->csrf = o.value(QStringLiteral("csrf")).toString().toLatin1();
        session->lastSeen = QDateTime::fromString(o.value(QStringLiteral("lastSeen")).toString(), Qt::ISODateWithMs);
        const QByteArray key = o.value(QStringLiteral("key")).toString().toLatin1();
        if (session->staffId > 0 && key.size() == 64 && !session->csrf.isEmpty() && session->lastSeen.isValid() &&
            !expired(*session, now))
            m_sessions[key] = session;
    }
}

void Sessions::save()
{
    // Stamped even in memory mode, since find's one-minute throttle reads it.
    m_savedAt = QDateTime::currentMSecsSinceEpoch();
    if (m_file.isEmpty())
        return;
    m_dirty = true;
    m_wake.notify_one();
}

// Writes each session under its key digest, so the file never holds a usable cookie token;
// pinStamp and csrf are stored as Latin-1 text.
QByteArray Sessions::content() const
{
    QJsonArray all;
    for (const auto &[key, session] : m_sessions)
        all << QJsonObject{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("staffId"), session->staffId},
                           {QStringLiteral("name"), session->name},
                           {QStringLiteral("pinStamp"), QString::fromLatin1(session->pinStamp)},
                           {QStringLiteral("csrf"), QString::fromLatin1(session->csrf)},
                           {QStringLiteral("lastSeen"), session->lastSeen.toString(Qt::ISODateWithMs)}};
    return QJsonDocument(QJsonObject{{QStringLiteral("sessions"), all}}).toJson(QJsonDocument::Compact);
}

void Sessions::write(const QByteArray &content) const
{
    CheckedSaveFile out(m_file);
    // The file is restricted to owner read/write before the content is written, since it holds
    // CSRF tokens and PIN stamps. Any failing step prints the file and error to standard error;
    // the sessions stay in memory and the next save tries again.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(content) != content.size() || !out.commit())
        QTextStream(stderr) << QString::fromUtf8("无法保存登录状态到“%1”（%2）：工位服务重启后手机要重新登录。")
                                   .arg(m_file, out.errorString())
                            << Qt::endl;
}

size_t Sessions::count()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sessions.size();
}

// Makes two independent random tokens: the CSRF token kept in the session, and the cookie token,
// of which only the digest enters the map; the token itself leaves only in the returned Set-Cookie
// value.
std::pair<std::string, std::shared_ptr<WebSession>> Sessions::open(int staffId, const QString &name, const QByteArray &pinStamp)
{
    auto session = std::make_shared<WebSession>();
    session->staffId = staffId;
    session->name = name;
    session->pinStamp = pinStamp;
    session->csrf = randomToken();
    session->lastSeen = QDateTime::currentDateTime();
    const QByteArray token = randomToken();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Sessions left idle past a shift go as new ones come.
        const QDateTime now = QDateTime::currentDateTime();
        // Expired sessions are pruned here and in find, so the map does not grow with abandoned
        // phones.
        for (auto it = m_sessions.begin(); it != m_sessions.end();)
            it = expired(*it->second, now) ? m_sessions.erase(it) : std::next(it);
        m_sessions[digest(token)] = session;
        save();
    }
    // HttpOnly keeps page scripts from reading the token, Secure limits it to HTTPS,
    // SameSite=Strict keeps other sites' pages from sending it.
    return {std::string(cookieName) + "=" + token.toStdString() + "; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=43200",
            session};
}

std::shared_ptr<WebSession> Sessions::find(const httplib::Request &req)
{
    // No cookie means no session, without taking the lock.
    const QByteArray token = QByteArray::fromStdString(cookieValue(req, cookieName));
    if (token.isEmpty())
        return {};
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_sessions.find(digest(token));
    if (it == m_sessions.end())
        return {};
    const QDateTime now = QDateTime::currentDateTime();
    // An expired session is erased as soon as it is found, so no later request can revive it.
    if (expired(*it->second, now)) {
        m_sessions.erase(it);
        save();
        return {};
    }
    // lastSeen is changed on the shared object, so every holder of this session sees the new time.
    it->second->lastSeen = now;
    if (QDateTime::currentMSecsSinceEpoch() - m_savedAt > lastSeenSavedMs)
        save();
    return it->second;
}

// Erases the cookie's session if there is one and saves only when something was erased; the
// clearing cookie value is returned either way.
std::string Sessions::close(const httplib::Request &req)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sessions.erase(digest(QByteArray::fromStdString(cookieValue(req, cookieName)))) != 0)
        save();
    return std::string(cookieName) + "=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0";
}

bool Sessions::csrfOk(const httplib::Request &req, const WebSession &session)
{
    // A missing header reads as empty, which never matches a session's non-empty CSRF token.
    return sameSecret(QByteArray::fromStdString(req.get_header_value("X-CSRF-Token")), session.csrf);
}

} // namespace station
