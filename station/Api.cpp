#include "station/Api.h"

#include "data/rules/TicketNumber.h"
#include "production/PieceWork.h"
#include "station/Board.h"
#include "station/DbThread.h"
#include "station/Json.h"
#include "station/Sessions.h"
#include "station/core/Figures.h"
#include "station/core/Station.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <httplib.h>

namespace station {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// How many names the outermost object of a valid JSON text holds, each occurrence counted: Qt's reader
// keeps the last of two equal names, so a body that names a field twice would be read as whichever came last.
int outerNames(const QByteArray &json)
{
    int depth = 0, names = 0;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            qsizetype j = i + 1;
            for (; j < json.size() && json[j] != '"'; ++j)
                if (json[j] == '\\')
                    ++j;
            qsizetype k = j + 1;
            while (k < json.size() && (json[k] == ' ' || json[k] == '\t' || json[k] == '\r' || json[k] == '\n'))
                ++k;
            if (depth == 1 && k < json.size() && json[k] == ':')
                ++names;
            i = j;
        }
    }
    return names;
}

QJsonObject parseBody(const httplib::Request &req)
{
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
        throw Refusal(s("请求的格式不对（要JSON）。"));
    QJsonParseError e{};
    const QByteArray body = QByteArray::fromStdString(req.body);
    const QJsonDocument d = QJsonDocument::fromJson(body, &e);
    if (e.error != QJsonParseError::NoError || !d.isObject())
        throw Refusal(s("请求的内容不是有效的JSON。"));
    if (outerNames(body) != d.object().size())
        throw Refusal(s("请求的内容把同一项写了两次。"));
    return d.object();
}

QString field(const QJsonObject &o, const char *name, int maxLength)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        throw Refusal(s("缺少“%1”。").arg(QLatin1String(name)));
    if (!v.isString()) // a ticket sent as a number would lose its leading zeros
        throw Refusal(s("“%1”应是文字。").arg(QLatin1String(name)));
    const QString text = v.toString();
    if (text.size() > maxLength)
        throw Refusal(s("“%1”太长。").arg(QLatin1String(name)));
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            throw Refusal(s("“%1”含有不能接受的字符。").arg(QLatin1String(name)));
    return text;
}

QJsonObject workerJson(const Worker &w)
{
    return {{QStringLiteral("name"), w.name}, {QStringLiteral("dept"), w.dept}, {QStringLiteral("group"), w.groupNo},
            {QStringLiteral("mayRecord"), w.mayRecord}};
}

// The column a page shows as the ticket's ten digits, as the worker scanned it (the list keeps the step and
// the bundle apart).
const QString ticketColumn = QStringLiteral("ticket");

// A table as the pages show it: the chosen columns' captions, each row's display texts, the totals row with
// the sums of pieces and amount only (a step's or a ticket's number adds up to nothing a worker reads).
QJsonObject tableJson(const ResultTable &t, const QStringList &names)
{
    const int step = t.columnIndex(QStringLiteral("PorderID")), bundle = t.columnIndex(QStringLiteral("bindID"));
    QList<int> cols;
    QJsonArray captions;
    for (const QString &n : names) {
        const int c = n == ticketColumn ? -2 : t.columnIndex(n);
        if (c == -1 || (c == -2 && (step < 0 || bundle < 0)))
            continue;
        cols << c;
        captions << QJsonObject{{QStringLiteral("name"), n}, {QStringLiteral("caption"), c == -2 ? s("票号") : t.column(c).caption}};
    }
    QJsonArray rows;
    for (int r = 0; r < t.rowCount(); ++r) {
        QJsonArray row;
        for (int c : cols)
            row << (c == -2 ? composeTicketNumber(t.value(r, step).toInt(), t.value(r, bundle).toInt()) : t.text(r, c));
        rows << row;
    }
    QJsonObject out{{QStringLiteral("columns"), captions}, {QStringLiteral("rows"), rows}};
    if (t.hasTotals()) {
        static const QStringList summed{QStringLiteral("Qty"), QStringLiteral("qty"), QStringLiteral("money")};
        QJsonArray totals;
        for (int c : cols)
            totals << (c >= 0 && summed.contains(t.column(c).name) ? t.totalsText(c) : QString());
        out[QStringLiteral("totals")] = totals;
    }
    return out;
}

QJsonObject sessionJson(const Worker &w, const WebSession &session)
{
    return {{QStringLiteral("worker"), workerJson(w)}, {QStringLiteral("csrf"), QString::fromLatin1(session.csrf)}};
}

} // namespace

Api::Api(const Session &session, DbThread &db, Sessions &sessions, Board &board, Pages pages)
    : m_session(session), m_db(db), m_sessions(sessions), m_board(board), m_pages(std::move(pages)),
      m_desk(std::make_unique<piecework::ScanDesk>(m_session)), m_file(m_session.db.databaseFile())
{
    // The worker's lists say who entered each record.
    m_desk->setListsWho(true);
}

Api::~Api() = default;

QByteArray Api::login(Call &call)
{
    const std::string &address = call.req.remote_addr;
    // Counted before the PIN is checked; past the limit the address waits.
    const qint64 began = QDateTime::currentMSecsSinceEpoch();
    if (const qint64 wait = m_loginLimit.begin(address, began)) {
        call.res.set_header("Retry-After", std::to_string(wait / 1000 + 1));
        call.status = 429;
        throw Refusal(s("这台设备输错的次数太多，请%1分钟后再试。").arg(wait / 60000 + 1));
    }
    bool wrong = false; // a refused name or PIN keeps its count; anything else gives it back
    const auto giveBack = qScopeGuard([&] {
        if (!wrong)
            m_loginLimit.succeeded(address, began);
    });
    const QJsonObject o = parseBody(call.req);
    const QString name = field(o, "name", 20), pin = field(o, "pin", 16);
    // Who the name is and whether the PIN is his are read on the database's thread; the check itself runs on
    // the PIN checks' threads, so that a shift logging in holds up no scan.
    const LoginCandidate candidate = m_db.run([&] { return findLogin(m_session.db, name); });
    const PinChecks::Outcome checked = m_pins.run(address, [&] { return pinMatches(candidate, pin); });
    if (checked == PinChecks::Outcome::Busy) {
        call.res.set_header("Retry-After", "2");
        call.status = 503;
        throw Refusal(s("正在登录的人太多，请过几秒再试。"));
    }
    if (checked == PinChecks::Outcome::AddressBusy) {
        call.res.set_header("Retry-After", "1");
        call.status = 429;
        throw Refusal(s("这台设备正在登录，请等它的回答。"));
    }
    const bool right = checked == PinChecks::Outcome::Right;
    Worker w;
    try {
        w = m_db.run([&] {
            m_file.check(); // a login writes the count of wrong PINs
            return finishLogin(m_session.db, candidate, right, QDate::currentDate());
        });
    } catch (const Refusal &) {
        wrong = true;
        call.status = 401;
        throw;
    }
    const auto [cookie, session] = m_sessions.open(w.staffId, w.name, w.pinStamp);
    call.res.set_header("Set-Cookie", cookie);
    return compact(sessionJson(w, *session));
}

QByteArray Api::logout(Call &call)
{
    call.res.set_header("Set-Cookie", m_sessions.close(call.req));
    return compact({{QStringLiteral("ok"), true}});
}

QByteArray Api::me(Call &call)
{
    const Worker w = m_db.run([&] { return current(m_session.db, call.session->staffId, call.session->pinStamp); });
    return compact(sessionJson(w, *call.session));
}

QByteArray Api::scan(Call &call)
{
    const QString ticket = field(parseBody(call.req), "ticket", 40).trimmed();
    m_db.run([&] {
        Worker w;
        w.staffId = call.session->staffId;
        w.pinStamp = call.session->pinStamp;
        m_file.check();
        recordScan(*m_desk, m_session.db, w, ticket, QDate::currentDate()); // checks him as he stands now
        m_board.changed();
    });
    call.status = 201;
    return compact({{QStringLiteral("ok"), true}, {QStringLiteral("ticket"), ticket},
                    {QStringLiteral("message"), s("工票%1已录入。").arg(ticket)}});
}

QByteArray Api::today(Call &call)
{
    const QDate today = QDate::currentDate();
    const WorkerDay day = m_db.run([&] { return workerDay(m_session, *m_desk, call.session->staffId, today); });
    return compact({{QStringLiteral("day"), today.toString(Qt::ISODate)},
                    {QStringLiteral("scans"), tableJson(day.scans, {QStringLiteral("MakeCode"), QStringLiteral("PorderID"), QStringLiteral("ProcessCode"),
                                                                    ticketColumn, QStringLiteral("Qty"), QStringLiteral("money"),
                                                                    QStringLiteral("enteredBy")})},
                    {QStringLiteral("hand"), tableJson(day.hand, {QStringLiteral("MakeCode"), QStringLiteral("PorderID"), QStringLiteral("ProcessCode"),
                                                                  QStringLiteral("qty"), QStringLiteral("money"), QStringLiteral("enteredBy")})},
                    {QStringLiteral("qty"), day.qty},
                    {QStringLiteral("amount"), day.amount}});
}

QByteArray Api::month(Call &call)
{
    const QDate today = QDate::currentDate();
    const MonthTotal month = m_db.run([&] { return monthTotal(m_session.db, call.session->staffId, today.year(), today.month()); });
    return compact({{QStringLiteral("year"), today.year()}, {QStringLiteral("month"), today.month()},
                    {QStringLiteral("qty"), month.qty}, {QStringLiteral("amount"), month.amount}});
}

// Another worker's scan is not there for him.
QByteArray Api::record(Call &call)
{
    const QDate day = QDate::fromString(QString::fromStdString(call.req.matches[1]), Qt::ISODate);
    const QString ticket = QString::fromStdString(call.req.matches[2]);
    const std::optional<FoundScan> found =
        m_db.run([&] { return findScan(m_session.db, *m_desk, call.session->staffId, day, ticket); });
    if (!found) {
        call.status = 404;
        return errorJson(s("没有这条记录。"));
    }
    QJsonObject row;
    for (int c = 0; c < found->scans.columnCount(); ++c) {
        const ResultColumn &column = found->scans.column(c);
        row[column.name] = column.type == ResultColumn::Type::Integer ? plain(found->scans.value(found->row, c))
                                                                      : QJsonValue(found->scans.text(found->row, c));
    }
    return compact({{QStringLiteral("day"), day.toString(Qt::ISODate)}, {QStringLiteral("ticket"), ticket}, {QStringLiteral("record"), row}});
}

QByteArray Api::board(Call &) { return m_board.json(); }

// The board's figures as server-sent events: the current ones at once, then each new content, and a comment
// every 15 s so that proxies keep the line open.
void Api::boardEvents(Call &call)
{
    call.res.set_header("X-Accel-Buffering", "no");
    auto seen = std::make_shared<quint64>(0);
    call.res.set_chunked_content_provider("text/event-stream", [this, seen](size_t, httplib::DataSink &sink) {
        std::optional<QByteArray> figures;
        if (!m_board.next(*seen, std::chrono::seconds(15), figures))
            return false;
        const QByteArray data = figures ? "data: " + *figures + "\n\n" : QByteArray(": keep\n\n");
        return sink.write(data.constData(), size_t(data.size()));
    });
}

} // namespace station
