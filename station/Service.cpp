#include "station/Service.h"

#include "admin/Station.h"
#include "analysis/Analyses.h"
#include "data/rules/TicketNumber.h"
#include "production/PieceWork.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <httplib.h>
#include <openssl/crypto.h>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace station {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

constexpr size_t maxBody = 4096;           // a login or a scan is a few dozen bytes
constexpr double requestsPerSecond = 20;   // per address (a phone, a board), with bursts up to
constexpr double requestBurst = 60;
constexpr qint64 sessionIdleMs = 12 * 3600 * 1000; // a shift
constexpr qint64 boardEveryMs = 400;        // the board is worked out at most this often
constexpr qint64 boardAnywayMs = 30 * 1000; // and at least this often (the day, the pace)
constexpr qint64 checkpointEveryMs = 500;   // the embedded file's log is copied into it this often
constexpr size_t maxConnections = 512;
constexpr time_t keepAliveSeconds = 5;
const char *const cookieName = "qvs";
const char *const boardConnection = "station-board";

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QByteArray randomToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof words).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// A text as a JSON string.
QByteArray jsonText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[(c >> 4) & 0xf];
            out += "0123456789abcdef"[c & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}
QByteArray error(const QString &text) { return json({{QStringLiteral("error"), text}}); }

QJsonValue plain(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QJsonValue();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    default:
        return v.toString();
    }
}

// A table as the pages show it: the chosen columns' captions, each row's display texts, the totals row.
QJsonObject tableJson(const ResultTable &t, const QStringList &names)
{
    QList<int> cols;
    QJsonArray captions;
    for (const QString &n : names) {
        const int c = t.columnIndex(n);
        if (c < 0)
            continue;
        cols << c;
        captions << QJsonObject{{QStringLiteral("name"), n}, {QStringLiteral("caption"), t.column(c).caption}};
    }
    QJsonArray rows;
    for (int r = 0; r < t.rowCount(); ++r) {
        QJsonArray row;
        for (int c : cols)
            row << t.text(r, c);
        rows << row;
    }
    QJsonObject out{{QStringLiteral("columns"), captions}, {QStringLiteral("rows"), rows}};
    if (t.hasTotals()) {
        QJsonArray totals;
        for (int c : cols)
            totals << t.totalsText(c);
        out[QStringLiteral("totals")] = totals;
    }
    return out;
}

QVariant totalOf(const ResultTable &t, const QString &column)
{
    const int c = t.columnIndex(column);
    return (c < 0 || !t.hasTotals()) ? QVariant() : t.totals().value(c);
}

QJsonObject workerJson(const Worker &w)
{
    return {{QStringLiteral("name"), w.name}, {QStringLiteral("dept"), w.dept}, {QStringLiteral("group"), w.groupNo},
            {QStringLiteral("mayRecord"), w.mayRecord}};
}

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

// The pages: built into the program, or read from a folder (for someone changing them).
QByteArray page(const QString &dir, const QString &name)
{
    QFile f(dir.isEmpty() ? QStringLiteral(":/station/") + name : dir + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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

QJsonObject parseBody(const httplib::Request &req)
{
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        throw Refusal(s("请求的格式不对（要JSON）。"));
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &e);
    if (e.error != QJsonParseError::NoError || !d.isObject())
        throw Refusal(s("请求的内容不是有效的JSON。"));
    return d.object();
}

QString field(const QJsonObject &o, const char *name, int maxLength)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString())
        throw Refusal(s("缺少“%1”。").arg(QLatin1String(name)));
    const QString text = v.toString();
    if (text.size() > maxLength)
        throw Refusal(s("“%1”太长。").arg(QLatin1String(name)));
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            throw Refusal(s("“%1”含有不能接受的字符。").arg(QLatin1String(name)));
    return text;
}

} // namespace

Service::Service(const Session &session, Config config) : m_session(session), m_config(std::move(config))
{
    m_desk = std::make_unique<piecework::ScanDesk>(m_session);
}

// The board is worked out on a thread and a connection of its own, so that however long its figures take to
// read, a scan never waits for them.
void Service::startBoard()
{
    m_boardThread = std::make_unique<QThread>();
    m_boardWorker = new QObject;
    m_boardWorker->moveToThread(m_boardThread.get());
    connect(m_boardThread.get(), &QThread::finished, m_boardWorker, &QObject::deleteLater);
    const ConnectionSpec params = m_session.db.spec();
    QMetaObject::invokeMethod(m_boardWorker, [this, params] {
        // The board yields the processor to the phones' requests (a thread's nice value on Linux).
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
        try {
            m_boardDb = Db::open(params, QLatin1String(boardConnection));
        } catch (const std::exception &) {
            // tick() opens it when the server is back
        }
        auto *timer = new QTimer(m_boardWorker);
        connect(timer, &QTimer::timeout, m_boardWorker, [this, params] {
            if (!m_boardDb.isValid()) {
                try {
                    m_boardDb = Db::open(params, QLatin1String(boardConnection));
                } catch (const std::exception &) {
                    return;
                }
            }
            tick();
        });
        timer->start(100);
    });
    m_boardThread->start();
}

void Service::stopBoard()
{
    if (!m_boardThread)
        return;
    QMetaObject::invokeMethod(m_boardWorker, [this] {
        m_boardDb = Db();
        Db::remove(QLatin1String(boardConnection));
    }, Qt::BlockingQueuedConnection);
    m_boardThread->quit();
    m_boardThread->wait();
    m_boardThread.reset();
}

Service::~Service() { stop(); }

void Service::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void Service::start()
{
    m_https = std::make_unique<httplib::SSLServer>(m_config.certFile.toLocal8Bit().constData(),
                                                   m_config.keyFile.toLocal8Bit().constData());
    if (!m_https->is_valid())
        throw std::runtime_error(s("无法使用证书“%1”和私钥“%2”。").arg(m_config.certFile, m_config.keyFile).toStdString());
    route();
    // The library listens with a queue of 5 connections: a shift's phones arriving together would be turned
    // away. The listening socket is kept here and given a longer queue once it is bound.
    // Only SO_REUSEADDR: the library's defaults also share the port with another process that asks (a
    // second station would silently take half of the phones).
    m_https->set_socket_options([this](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listening = sock;
    });
    if (m_session.db.dialect().engine() == Dialect::Engine::Sqlite) {
        // A commit that fills the file's write-ahead log would copy the log into the file and flush the file
        // before the scan that made it is answered. The board's thread copies it in the background instead
        // (tick()); the scans only append to the log.
        m_session.db.run(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    }
    startBoard();
    const std::string host = m_config.host.toStdString();
    if (m_config.port == 0) {
        m_boundPort = m_https->bind_to_any_port(host);
    } else if (m_https->bind_to_port(host, m_config.port)) {
        m_boundPort = m_config.port;
    }
    if (m_boundPort <= 0)
        throw std::runtime_error(s("无法在%1:%2上监听（端口已被占用，或没有权限）。").arg(m_config.host).arg(m_config.port).toStdString());
    if (m_listening >= 0)
        ::listen(m_listening, 1024);
    if (m_config.redirectPort >= 0 && !(m_config.redirectPort == 0 && m_config.redirectHost.isEmpty())) {
        m_http = std::make_unique<httplib::Server>();
        m_http->set_socket_options([](int sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        const int target = m_boundPort;
        m_http->set_payload_max_length(maxBody);
        m_http->set_pre_routing_handler([target](const httplib::Request &req, httplib::Response &res) {
            // Plain HTTP only sends the browser to the same address over HTTPS.
            std::string hostName = req.get_header_value("Host");
            static const std::regex valid("^[A-Za-z0-9.-]+$|^\\[[0-9A-Fa-f:.]+\\]$");
            if (const size_t colon = hostName.rfind(':'); colon != std::string::npos && hostName.find(']', colon) == std::string::npos)
                hostName.resize(colon);
            if (!std::regex_match(hostName, valid))
                hostName = "localhost";
            std::string path = req.path;
            if (path.empty() || path[0] != '/' || path.find_first_of("\r\n") != std::string::npos)
                path = "/";
            res.set_redirect("https://" + hostName + ":" + std::to_string(target) +
                                 QUrl::toPercentEncoding(QString::fromStdString(path), "/").toStdString(),
                             301);
            secureHeaders(res);
            return httplib::Server::HandlerResponse::Handled;
        });
        const std::string rhost = m_config.redirectHost.toStdString();
        if (m_config.redirectPort == 0)
            m_boundRedirect = m_http->bind_to_any_port(rhost);
        else if (m_http->bind_to_port(rhost, m_config.redirectPort))
            m_boundRedirect = m_config.redirectPort;
        if (m_boundRedirect <= 0)
            throw std::runtime_error(s("无法在%1:%2上监听（端口已被占用，或没有权限）。").arg(m_config.redirectHost).arg(m_config.redirectPort).toStdString());
        ++m_running;
        m_httpThread = std::thread([this] {
            m_http->listen_after_bind();
            --m_running;
        });
    }
    ++m_running;
    m_httpsThread = std::thread([this] {
        m_https->listen_after_bind();
        --m_running;
    });
}

void Service::stop()
{
    if (m_stopping.exchange(true))
        return;
    m_boardChanged.notify_all();
    if (m_https)
        m_https->stop();
    if (m_http)
        m_http->stop();
    // A request may wait for the database's thread (this one): serve it while the servers wind down.
    while (m_running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (m_httpsThread.joinable())
        m_httpsThread.join();
    if (m_httpThread.joinable())
        m_httpThread.join();
    stopBoard();
}

// ---- limits, sessions, tokens ----

bool Service::allowed(const httplib::Request &req, httplib::Response &res)
{
    std::lock_guard<std::mutex> lock(m_limitsLock);
    Bucket &b = m_buckets[req.remote_addr];
    const qint64 now = nowMs();
    if (b.at == 0)
        b.tokens = requestBurst;
    else
        b.tokens = std::min(requestBurst, b.tokens + double(now - b.at) * requestsPerSecond / 1000.0);
    b.at = now;
    if (b.tokens < 1) {
        res.status = 429;
        res.set_header("Retry-After", "1");
        res.set_content(error(s("请求太频繁，请稍后再试。")).toStdString(), "application/json; charset=utf-8");
        return false;
    }
    b.tokens -= 1;
    if (m_buckets.size() > 10000) // forget addresses that have been quiet for a minute
        for (auto it = m_buckets.begin(); it != m_buckets.end();)
            it = now - it->second.at > 60000 ? m_buckets.erase(it) : std::next(it);
    return true;
}

bool Service::loginAllowed(const std::string &address, httplib::Response &res, qint64 &began)
{
    began = nowMs();
    const qint64 wait = m_loginLimit.begin(address, began);
    if (wait == 0)
        return true;
    res.status = 429;
    res.set_header("Retry-After", std::to_string(wait / 1000 + 1));
    res.set_content(error(s("这台设备输错的次数太多，请%1分钟后再试。").arg(wait / 60000 + 1)).toStdString(),
                    "application/json; charset=utf-8");
    return false;
}

std::shared_ptr<WebSession> Service::sessionOf(const httplib::Request &req)
{
    const QByteArray token = QByteArray::fromStdString(cookieValue(req, cookieName));
    if (token.isEmpty())
        return {};
    std::lock_guard<std::mutex> lock(m_sessionsLock);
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

bool Service::csrfOk(const httplib::Request &req, const WebSession &session) const
{
    const QByteArray given = QByteArray::fromStdString(req.get_header_value("X-CSRF-Token"));
    return !given.isEmpty() && given.size() == session.csrf.size() &&
           CRYPTO_memcmp(given.constData(), session.csrf.constData(), size_t(given.size())) == 0;
}

bool Service::boardTokenOk(const httplib::Request &req) const
{
    const QByteArray given = QByteArray::fromStdString(req.get_param_value("token"));
    const QByteArray want = m_config.boardToken.toUtf8();
    return !want.isEmpty() && given.size() == want.size() &&
           CRYPTO_memcmp(given.constData(), want.constData(), size_t(want.size())) == 0;
}

// ---- the board ----

void Service::tick()
{
    if (m_stopping)
        return;
    const Db &db = m_boardDb;
    try {
        // Any commit to the file by another connection changes this number (the station's own scans too);
        // on a server it proves the connection, which the server may have dropped.
        const qlonglong v = fileChanges(db);
        if (v != m_dataVersion) {
            m_dataVersion = v;
            m_dirty = true;
        }
        if (db.dialect().engine() == Dialect::Engine::Postgres && db.generation() != m_dbGeneration) {
            // A new connection listens again (the triggers notify at each commit of piece work); what was
            // committed while nobody listened is read now.
            m_dbGeneration = db.generation();
            QSqlDriver *driver = db.handle().driver();
            driver->unsubscribeFromNotification(QLatin1String(workChannel));
            driver->subscribeToNotification(QLatin1String(workChannel));
            if (driver != m_listeningDriver) {
                m_listeningDriver = driver;
                connect(driver, &QSqlDriver::notification, m_boardWorker, [this] { m_dirty = true; });
            }
            m_dirty = true;
        }
    } catch (const std::exception &) {
        // The connection is down: the next tick tries again; the board keeps its last figures.
        return;
    }
    const qint64 now = nowMs();
    if (db.dialect().engine() == Dialect::Engine::Sqlite && now - m_lastCheckpoint >= checkpointEveryMs) {
        m_lastCheckpoint = now;
        try {
            // Never waits for readers or writers: what cannot be copied now is copied next time.
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        } catch (const std::exception &) {
            // a busy or full disk: the log keeps the commits, and the desktop's connections copy it as well
        }
    }
    if ((m_dirty && now - m_lastCompute >= boardEveryMs) || now - m_lastCompute >= boardAnywayMs)
        computeBoard();
}

void Service::computeBoard()
{
    m_dirty = false;
    m_lastCompute = nowMs();
    const Db &db = m_boardDb;
    const QDate today = QDate::currentDate();
    QJsonObject board;
    QByteArray ordersJson;
    try {
        // QORVEL_STATION_DEBUG: how long each part of the board takes, on stderr.
        QElapsedTimer timer;
        timer.start();
        const ResultTable steps = analysis::openOrderSteps(db);
        const qint64 stepsMs = timer.restart();
        // Each order with its steps as rows [step, process, planned, done, missing, rate]: a workshop with
        // hundreds of open orders sends a few hundred kilobytes, written straight rather than as objects.
        QByteArray orders = "[";
        const int cStep = steps.columnIndex(QStringLiteral("PorderID")), cProcess = steps.columnIndex(QStringLiteral("ProcessCode")),
                  cPlanned = steps.columnIndex(QStringLiteral("makeQty")), cDone = steps.columnIndex(QStringLiteral("finishQty")),
                  cMissing = steps.columnIndex(QStringLiteral("lackQty")), cRate = steps.columnIndex(QStringLiteral("finishRate"));
        const auto number = [&](int r, int c) {
            const QVariant v = steps.value(r, c);
            return v.isNull() ? QByteArray("null") : QByteArray::number(v.toLongLong());
        };
        for (int r = 0; r < steps.rowCount();) {
            const QString order = steps.value(r, 0).toString();
            if (orders.size() > 1)
                orders += ',';
            orders += "{\"order\":" + jsonText(order) + ",\"style\":" + jsonText(steps.value(r, 1).toString()) + ",\"steps\":[";
            for (bool first = true; r < steps.rowCount() && steps.value(r, 0).toString() == order; ++r, first = false)
                orders += (first ? "[" : ",[") + number(r, cStep) + ',' + jsonText(steps.value(r, cProcess).toString()) + ',' +
                          number(r, cPlanned) + ',' + number(r, cDone) + ',' + number(r, cMissing) + ',' + number(r, cRate) + ']';
            orders += "]}";
        }
        orders += ']';
        const qint64 ordersMs = timer.restart();
        analysis::Dimensions dims;
        dims.dept = dims.group = true;
        const analysis::FreeResult day = analysis::freeStatistics(db, today, today, dims);
        if (qEnvironmentVariableIsSet("QORVEL_STATION_DEBUG"))
            std::fprintf(stderr, "board: %d steps read in %lld ms, written in %lld ms (%lld bytes), groups in %lld ms\n",
                         steps.rowCount(), stepsMs, ordersMs, qlonglong(orders.size()), timer.restart());
        QJsonArray groups;
        for (int r = 0; r < day.table.rowCount(); ++r)
            groups << QJsonObject{{QStringLiteral("dept"), plain(day.table.value(r, 0))},
                                  {QStringLiteral("group"), plain(day.table.value(r, 1))},
                                  {QStringLiteral("qty"), plain(day.table.value(r, 2))},
                                  {QStringLiteral("amount"), day.table.text(r, 3)}};
        // The pace: today's pieces now against an hour ago (or since the station started, when sooner).
        const qint64 now = nowMs();
        if (!m_paceSamples.empty() && QDateTime::fromMSecsSinceEpoch(m_paceSamples.back().first).date() != today)
            m_paceSamples.clear();
        m_paceSamples.emplace_back(now, day.qty);
        while (m_paceSamples.size() > 2 && now - m_paceSamples[1].first >= 3600 * 1000)
            m_paceSamples.pop_front();
        const auto &oldest = m_paceSamples.front();
        board = QJsonObject{{QStringLiteral("day"), today.toString(Qt::ISODate)},
                            {QStringLiteral("groups"), groups},
                            {QStringLiteral("todayQty"), day.qty},
                            {QStringLiteral("todayAmount"), QString::number(day.money, 'f', 2)},
                            {QStringLiteral("pace"), QJsonObject{{QStringLiteral("minutes"), int((now - oldest.first) / 60000)},
                                                                 {QStringLiteral("qty"), day.qty - oldest.second}}}};
        ordersJson = std::move(orders);
    } catch (const std::exception &) {
        return; // the last figures stay; the next change or tick tries again
    }
    // Sent again only when the figures changed; each sending says when they were read.
    QByteArray content = json(board);
    content.chop(1);
    content += ",\"orders\":" + ordersJson + '}';
    if (content == m_boardContent)
        return;
    m_boardContent = content;
    content.chop(1);
    content += ",\"at\":" + jsonText(QDateTime::fromMSecsSinceEpoch(m_lastCompute).toString(Qt::ISODate)) +
               ",\"atMs\":" + QByteArray::number(m_lastCompute) + '}';
    {
        std::lock_guard<std::mutex> lock(m_boardLock);
        m_board = std::move(content);
        ++m_boardVersion;
    }
    m_boardChanged.notify_all();
}

QByteArray Service::boardJson() const
{
    std::lock_guard<std::mutex> lock(m_boardLock);
    return m_board;
}

// ---- routes ----

void Service::api(httplib::Response &res, const std::function<QByteArray(int &status)> &body)
{
    int status = 200;
    QByteArray out;
    try {
        out = body(status);
    } catch (const SignedOut &e) {
        status = 401;
        out = error(e.text());
    } catch (const Refusal &e) {
        status = status == 200 ? 422 : status;
        out = error(e.text());
    } catch (const piecework::Refusal &e) {
        status = 409;
        out = error(e.text());
    } catch (const DbError &e) {
        // The write path's own words: refused, changed meanwhile, not done (connection lost), or done or not
        // unknown (lost while committing), which the page shows as it stands and never as recorded.
        switch (e.kind()) {
        case DbError::Kind::Refused:
            status = 422;
            out = error(e.text());
            break;
        case DbError::Kind::Conflict:
            status = 409;
            out = error(e.text());
            break;
        case DbError::Kind::ConnectionLost:
            status = 503;
            out = error(e.text());
            break;
        case DbError::Kind::OutcomeUnknown:
            status = 503;
            out = json({{QStringLiteral("error"), e.text()}, {QStringLiteral("outcome"), QStringLiteral("unknown")}});
            break;
        }
    } catch (const std::exception &) {
        status = 500;
        out = error(s("服务出错，本次没有记录。"));
    }
    res.status = status;
    res.set_content(out.toStdString(), "application/json; charset=utf-8");
}

void Service::route()
{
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
            res.set_content(error(text).toStdString(), "application/json; charset=utf-8");
        }
    });
    svr.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content(error(s("服务出错。")).toStdString(), "application/json; charset=utf-8");
    });

    const auto file = [this](const char *name, const char *type) {
        return [this, name, type](const httplib::Request &, httplib::Response &res) {
            const QByteArray content = page(m_config.pagesDir, QLatin1String(name));
            if (content.isEmpty()) {
                res.status = 404;
                return;
            }
            res.set_content(content.toStdString(), type);
        };
    };
    svr.Get("/", file("index.html", "text/html; charset=utf-8"));
    svr.Get("/app.js", file("app.js", "text/javascript; charset=utf-8"));
    svr.Get("/board.js", file("board.js", "text/javascript; charset=utf-8"));
    svr.Get("/style.css", file("style.css", "text/css; charset=utf-8"));
    svr.Get("/openapi.yaml", file("openapi.yaml", "application/yaml; charset=utf-8"));
    svr.Get("/board", [this, file](const httplib::Request &req, httplib::Response &res) {
        if (!boardTokenOk(req)) {
            res.status = 403;
            res.set_content(s("<!doctype html><meta charset=utf-8><title>看板</title><p>看板链接不对，请向办公室要新的链接。</p>").toStdString(),
                            "text/html; charset=utf-8");
            return;
        }
        file("board.html", "text/html; charset=utf-8")(req, res);
    });

    svr.Post("/api/v1/login", [this](const httplib::Request &req, httplib::Response &res) {
        qint64 began = 0;
        if (!loginAllowed(req.remote_addr, res, began))
            return;
        bool wrong = false; // a refused name or PIN keeps its count; anything else gives it back
        api(res, [&](int &status) {
            const QJsonObject o = parseBody(req);
            const QString name = field(o, "name", 40), pin = field(o, "pin", 16);
            Worker w;
            try {
                w = onDb([&] { return login(m_session.db, name, pin, QDate::currentDate()); });
            } catch (const Refusal &) {
                wrong = true;
                status = 401;
                throw;
            }
            auto session = std::make_shared<WebSession>();
            session->staffId = w.staffId;
            session->name = w.name;
            session->csrf = randomToken();
            session->lastSeen = QDateTime::currentDateTime();
            const QByteArray token = randomToken();
            {
                std::lock_guard<std::mutex> lock(m_sessionsLock);
                // Sessions left idle past a shift go as new ones come.
                const QDateTime now = QDateTime::currentDateTime();
                for (auto it = m_sessions.begin(); it != m_sessions.end();)
                    it = it->second->lastSeen.msecsTo(now) > sessionIdleMs ? m_sessions.erase(it) : std::next(it);
                m_sessions[token] = session;
            }
            res.set_header("Set-Cookie", std::string(cookieName) + "=" + token.toStdString() +
                                             "; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=43200");
            return json({{QStringLiteral("worker"), workerJson(w)}, {QStringLiteral("csrf"), QString::fromLatin1(session->csrf)}});
        });
        if (!wrong)
            m_loginLimit.succeeded(req.remote_addr, began);
    });

    // Every worker route: the session of the cookie, the CSRF token on a write.
    const auto worker = [this](bool write, std::function<QByteArray(const WebSession &, const httplib::Request &, int &)> body) {
        return [this, write, body](const httplib::Request &req, httplib::Response &res) {
            api(res, [&](int &status) {
                const std::shared_ptr<WebSession> session = sessionOf(req);
                if (!session) {
                    status = 401;
                    throw Refusal(s("请先登录。"));
                }
                if (write && !csrfOk(req, *session)) {
                    status = 403;
                    throw Refusal(s("请求缺少有效的验证码，请刷新页面。"));
                }
                return body(*session, req, status);
            });
        };
    };
    svr.Post("/api/v1/logout", [this, worker](const httplib::Request &req, httplib::Response &res) {
        worker(true, [this](const WebSession &, const httplib::Request &r, int &) {
            std::lock_guard<std::mutex> lock(m_sessionsLock);
            m_sessions.erase(QByteArray::fromStdString(cookieValue(r, cookieName)));
            return json({{QStringLiteral("ok"), true}});
        })(req, res);
        if (res.status == 200)
            res.set_header("Set-Cookie", std::string(cookieName) + "=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0");
    });
    svr.Get("/api/v1/me", worker(false, [this](const WebSession &session, const httplib::Request &, int &) {
        const Worker w = onDb([&] { return current(m_session.db, session.staffId); });
        return json({{QStringLiteral("worker"), workerJson(w)}, {QStringLiteral("csrf"), QString::fromLatin1(session.csrf)}});
    }));
    svr.Post("/api/v1/scans", worker(true, [this](const WebSession &session, const httplib::Request &req, int &status) {
        const QString ticket = field(parseBody(req), "ticket", 40).trimmed();
        onDb([&] {
            Worker w;
            w.staffId = session.staffId;
            recordScan(*m_desk, m_session.db, w, ticket, QDate::currentDate()); // checks him as he stands now
            m_dirty = true;
        });
        status = 201;
        return json({{QStringLiteral("ok"), true}, {QStringLiteral("ticket"), ticket},
                     {QStringLiteral("message"), s("工票%1已录入。").arg(ticket)}});
    }));
    svr.Get("/api/v1/today", worker(false, [this](const WebSession &session, const httplib::Request &, int &) {
        return onDb([&] {
            const QDate today = QDate::currentDate();
            current(m_session.db, session.staffId);
            const ResultTable scans = m_desk->list(session.staffId, today);
            piecework::HandDesk hand(m_session);
            const ResultTable byHand = hand.list(session.staffId, today);
            const qlonglong qty = totalOf(scans, QStringLiteral("Qty")).toLongLong() + totalOf(byHand, QStringLiteral("qty")).toLongLong();
            const double money = totalOf(scans, QStringLiteral("money")).toDouble() + totalOf(byHand, QStringLiteral("money")).toDouble();
            return json({{QStringLiteral("day"), today.toString(Qt::ISODate)},
                         {QStringLiteral("scans"), tableJson(scans, {QStringLiteral("MakeCode"), QStringLiteral("PorderID"), QStringLiteral("ProcessCode"),
                                                                     QStringLiteral("bindID"), QStringLiteral("Qty"), QStringLiteral("money")})},
                         {QStringLiteral("hand"), tableJson(byHand, {QStringLiteral("MakeCode"), QStringLiteral("PorderID"), QStringLiteral("ProcessCode"),
                                                                     QStringLiteral("qty"), QStringLiteral("money")})},
                         {QStringLiteral("qty"), qty},
                         {QStringLiteral("amount"), QString::number(money, 'f', 2)}});
        });
    }));
    svr.Get("/api/v1/month", worker(false, [this](const WebSession &session, const httplib::Request &, int &) {
        return onDb([&] {
            const QDate today = QDate::currentDate();
            current(m_session.db, session.staffId);
            const ResultTable month = analysis::monthDetail(m_session.db, session.staffId, today.year(), today.month());
            const int qtyCol = month.columnIndex(QStringLiteral("Mtotal")), moneyCol = month.columnIndex(QStringLiteral("Mmoney"));
            return json({{QStringLiteral("year"), today.year()}, {QStringLiteral("month"), today.month()},
                         {QStringLiteral("qty"), month.hasTotals() && qtyCol >= 0 ? month.totals().value(qtyCol).toLongLong() : 0},
                         {QStringLiteral("amount"), month.hasTotals() && moneyCol >= 0 ? month.totalsText(moneyCol) : QStringLiteral("0.00")}});
        });
    }));
    // One of the worker's own scans, by day and ticket; another worker's is not there for him.
    svr.Get(R"(/api/v1/records/(\d{4}-\d{2}-\d{2})/([0-9]{10}))",
            worker(false, [this](const WebSession &session, const httplib::Request &req, int &status) {
                const QDate day = QDate::fromString(QString::fromStdString(req.matches[1]), Qt::ISODate);
                const QString ticket = QString::fromStdString(req.matches[2]);
                return onDb([&] {
                    current(m_session.db, session.staffId);
                    if (const std::optional<TicketParts> t = parseTicketNumber(ticket); day.isValid() && t) {
                        const ResultTable scans = m_desk->list(session.staffId, day);
                        const int b = scans.columnIndex(QStringLiteral("bindID")), p = scans.columnIndex(QStringLiteral("PorderID"));
                        for (int r = 0; r < scans.rowCount(); ++r)
                            if (scans.value(r, b).toInt() == t->bundle && scans.value(r, p).toInt() == t->step) {
                                QJsonObject row;
                                for (int c = 0; c < scans.columnCount(); ++c)
                                    row[scans.column(c).name] = scans.column(c).type == ResultColumn::Type::Integer
                                                                    ? plain(scans.value(r, c))
                                                                    : QJsonValue(scans.text(r, c));
                                return json({{QStringLiteral("day"), day.toString(Qt::ISODate)}, {QStringLiteral("ticket"), ticket},
                                             {QStringLiteral("record"), row}});
                            }
                    }
                    status = 404;
                    return error(s("没有这条记录。"));
                });
            }));

    svr.Get("/api/v1/board", [this](const httplib::Request &req, httplib::Response &res) {
        if (!boardTokenOk(req)) {
            res.status = 403;
            res.set_content(error(s("看板链接不对。")).toStdString(), "application/json; charset=utf-8");
            return;
        }
        res.set_content(boardJson().toStdString(), "application/json; charset=utf-8");
    });
    // The board's figures as server-sent events: the current ones at once, then each new content, and a
    // comment every 15 s so that proxies keep the line open.
    svr.Get("/api/v1/board/events", [this](const httplib::Request &req, httplib::Response &res) {
        if (!boardTokenOk(req)) {
            res.status = 403;
            res.set_content(error(s("看板链接不对。")).toStdString(), "application/json; charset=utf-8");
            return;
        }
        res.set_header("X-Accel-Buffering", "no");
        auto seen = std::make_shared<quint64>(0);
        res.set_chunked_content_provider("text/event-stream", [this, seen](size_t, httplib::DataSink &sink) {
            QByteArray data;
            {
                std::unique_lock<std::mutex> lock(m_boardLock);
                m_boardChanged.wait_for(lock, std::chrono::seconds(15),
                                        [&] { return m_stopping || (m_boardVersion != *seen && !m_board.isEmpty()); });
                if (m_stopping)
                    return false;
                if (m_boardVersion != *seen && !m_board.isEmpty()) {
                    *seen = m_boardVersion;
                    data = "data: " + m_board + "\n\n";
                } else {
                    data = ": keep\n\n";
                }
            }
            return sink.write(data.constData(), size_t(data.size()));
        });
    });
}

} // namespace station
