#include "station/Board.h"

#include "data/engine/Changes.h"
#include "station/Json.h"
#include "station/core/Station.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace station {

namespace {

constexpr qint64 boardEveryMs = 400;        // the board is worked out at most this often
constexpr qint64 boardAnywayMs = 30 * 1000; // and at least this often (the day, the pace)
constexpr qint64 checkpointEveryMs = 500;   // the embedded file's log is copied into it this often
const char *const boardConnection = "station-board";

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// An object whose members keep the order they are added in (Qt writes an object's members sorted by name):
// the board's answer has always listed them so. Every value is written by Qt.
class Members
{
public:
    Members() = default;
    // More members after those of `object`.
    explicit Members(QByteArray object) : m_bytes(std::move(object)) { m_bytes.chop(1); }

    Members &add(const QString &name, const QJsonValue &value)
    {
        const QByteArray member = QJsonDocument(QJsonObject{{name, value}}).toJson(QJsonDocument::Compact);
        if (m_bytes.size() > 1)
            m_bytes += ',';
        m_bytes += member.mid(1, member.size() - 2);
        return *this;
    }
    // Adds the members of `object` (in Qt's order).
    Members &add(const QJsonObject &object)
    {
        const QByteArray members = QJsonDocument(object).toJson(QJsonDocument::Compact);
        if (m_bytes.size() > 1 && members.size() > 2)
            m_bytes += ',';
        m_bytes += members.mid(1, members.size() - 2);
        return *this;
    }
    // A value written as JSON already, under a name of the program's own (no character to escape).
    Members &addWritten(const char *name, const QByteArray &json)
    {
        if (m_bytes.size() > 1)
            m_bytes += ',';
        m_bytes += '"' + QByteArray(name) + "\":" + json;
        return *this;
    }
    QByteArray bytes() const { return m_bytes + '}'; }

private:
    QByteArray m_bytes = "{";
};

QJsonValue dateValue(const QDate &d) { return d.isValid() ? QJsonValue(d.toString(Qt::ISODate)) : QJsonValue(); }

QJsonValue stepNumber(const analysis::OrderForecast &o, int index) { return index < 0 ? QJsonValue() : QJsonValue(o.steps[index].step); }

// Each order with its forecast and its steps as rows [step, process, planned, done, missing, rate], the orders
// at risk first.
QByteArray ordersJson(const QList<analysis::OrderForecast> &orders)
{
    using Risk = analysis::OrderForecast::Risk;
    QByteArray out = "[";
    for (const analysis::OrderForecast &o : orders) {
        QJsonArray steps;
        for (const analysis::StepForecast &p : o.steps)
            steps << QJsonArray{p.step, p.process, p.planned, p.done, p.remaining(), analysis::finishPercent(p.done, p.planned).toJsonValue()};
        if (out.size() > 1)
            out += ',';
        out += Members()
                   .add(QStringLiteral("order"), o.code)
                   .add(QStringLiteral("style"), o.style)
                   .add(QStringLiteral("delivery"), dateValue(o.delivery))
                   .add(QStringLiteral("expected"), o.state == analysis::OrderForecast::State::Expected ? dateValue(o.expected) : QJsonValue())
                   .add(QStringLiteral("expectedText"), o.expectedText(QStringLiteral("yyyy-MM-dd")))
                   .add(QStringLiteral("risk"), o.risk == Risk::Late ? QStringLiteral("late") : o.risk == Risk::Tight ? QStringLiteral("tight") : QString())
                   .add(QStringLiteral("riskText"), o.riskText())
                   .add(QStringLiteral("slowest"), stepNumber(o, o.slowest))
                   .add(QStringLiteral("bottleneck"), stepNumber(o, o.bottleneck))
                   .add(QStringLiteral("depts"), QJsonArray::fromStringList(o.depts))
                   .add(QStringLiteral("steps"), steps)
                   .bytes();
    }
    return out + ']';
}

} // namespace

Board::Board() = default;

Board::~Board() { stop(); }

void Board::start(const Db &db)
{
    m_watch = std::make_unique<ChangeWatch>(QLatin1String(workChannel));
    m_file = std::make_unique<FileWatch>(db.databaseFile());
    m_thread = std::make_unique<QThread>();
    m_worker = new QObject;
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    const ConnectionSpec params = db.params();
    QMetaObject::invokeMethod(m_worker, [this, params] {
        // The board yields the processor to the phones' requests (a thread's nice value on Linux).
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
        try {
            m_db = Db::open(params, QLatin1String(boardConnection));
        } catch (const std::exception &) {
            // the timer opens it when the server is back
        }
        auto *timer = new QTimer(m_worker);
        QObject::connect(timer, &QTimer::timeout, m_worker, [this, params] {
            if (!m_db.isValid()) {
                try {
                    m_db = Db::open(params, QLatin1String(boardConnection));
                } catch (const std::exception &) {
                    return;
                }
            }
            tick();
        });
        timer->start(100);
    });
    m_thread->start();
}

void Board::stopWaiting()
{
    m_stopping = true;
    m_changed.notify_all();
}

void Board::stop()
{
    stopWaiting();
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(m_worker, [this] {
        m_db = Db();
        Db::remove(QLatin1String(boardConnection));
    }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

QByteArray Board::json() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_json;
}

bool Board::next(quint64 &seen, std::chrono::seconds timeout, std::optional<QByteArray> &figures)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, timeout, [&] { return m_stopping || (m_version != seen && !m_json.isEmpty()); });
    if (m_stopping)
        return false;
    figures.reset();
    if (m_version != seen && !m_json.isEmpty()) {
        seen = m_version;
        figures = m_json;
    }
    return true;
}

void Board::tick()
{
    if (m_stopping)
        return;
    // The embedded file moved away or replaced under the station: said on the board and in the log, at once.
    const QString alarm = m_file->intact() ? QString() : m_file->goneText();
    if (alarm != m_alarm) {
        m_alarm = alarm;
        std::fprintf(stderr, "%s\n", qUtf8Printable(alarm.isEmpty() ? QString::fromUtf8("数据库文件又在原处了，工位恢复录入。") : alarm));
        std::fflush(stderr);
        m_dirty = true;
        m_lastCompute = 0;
    }
    try {
        // Commits by others (the station's own scans too), and on a server a connection it may have dropped.
        if (m_watch->changed(m_db, m_worker))
            m_dirty = true;
    } catch (const std::exception &) {
        // The connection is down: the next tick tries again; the board keeps its last figures.
        return;
    }
    const qint64 now = nowMs();
    if (now - m_lastCheckpoint >= checkpointEveryMs) {
        m_lastCheckpoint = now;
        try {
            checkpointQuietly(m_db);
        } catch (const std::exception &) {
            // a busy or full disk: the log keeps the commits, and the desktop's connections copy it as well
        }
    }
    if ((m_dirty && now - m_lastCompute >= boardEveryMs) || now - m_lastCompute >= boardAnywayMs)
        compute();
}

void Board::compute()
{
    m_dirty = false;
    m_lastCompute = nowMs();
    const QDate today = QDate::currentDate();
    QByteArray content;
    try {
        // QORVEL_STATION_DEBUG: how long each part of the board takes, on stderr.
        QElapsedTimer timer;
        timer.start();
        const QList<analysis::OrderForecast> orders = openOrders(m_db, today);
        const qint64 stepsMs = timer.restart();
        // A workshop with hundreds of open orders sends a few hundred kilobytes.
        const QByteArray ordersBytes = ordersJson(orders);
        const qint64 ordersMs = timer.restart();
        const WorkshopDay day = workshopDay(m_db, today);
        if (qEnvironmentVariableIsSet("QORVEL_STATION_DEBUG")) {
            qlonglong steps = 0;
            for (const analysis::OrderForecast &o : orders)
                steps += o.steps.size();
            std::fprintf(stderr, "board: %lld steps read in %lld ms, written in %lld ms (%lld bytes), groups in %lld ms\n",
                         steps, stepsMs, ordersMs, qlonglong(ordersBytes.size()), timer.restart());
        }
        QJsonArray groups;
        std::map<QString, qlonglong> deptQty;
        for (const QString &d : departments(m_db))
            deptQty[d] = 0;
        for (const GroupDay &g : day.groups) {
            groups << QJsonObject{{QStringLiteral("dept"), plain(g.dept)}, {QStringLiteral("group"), plain(g.group)},
                                  {QStringLiteral("qty"), plain(g.qty)}, {QStringLiteral("amount"), g.amount}};
            deptQty[g.dept.toString()] += g.qty.toLongLong();
        }
        const qint64 at = nowMs();
        const Pace::Value pace = m_pace.add(at, today, day.qty);
        // Each department's pace too, for a board that shows some of them; and every department's name, so
        // that a board link naming none of them says so.
        QJsonObject deptPace;
        QJsonArray depts;
        for (const auto &[dept, qty] : deptQty) {
            const Pace::Value p = m_deptPace[dept].add(at, today, qty);
            deptPace[dept] = QJsonObject{{QStringLiteral("minutes"), p.minutes}, {QStringLiteral("qty"), p.qty}};
            if (!dept.isEmpty())
                depts << dept;
        }
        QJsonObject figures{{QStringLiteral("day"), today.toString(Qt::ISODate)},
                                  {QStringLiteral("groups"), groups},
                                  {QStringLiteral("todayQty"), day.qty},
                                  {QStringLiteral("todayAmount"), day.amount},
                                  {QStringLiteral("pace"), QJsonObject{{QStringLiteral("minutes"), pace.minutes}, {QStringLiteral("qty"), pace.qty}}},
                                  {QStringLiteral("deptPace"), deptPace},
                                  {QStringLiteral("depts"), depts}};
        if (!m_alarm.isEmpty())
            figures[QStringLiteral("alarm")] = m_alarm;
        // The figures, then the orders (written once, they are the bulk), then when they were read.
        content = Members().add(figures).addWritten("orders", ordersBytes).bytes();
    } catch (const std::exception &) {
        return; // the last figures stay; the next change or tick tries again
    }
    // Sent again only when the figures changed; each sending says when they were read.
    if (content == m_content)
        return;
    m_content = content;
    content = Members(content)
                  .add(QStringLiteral("at"), QDateTime::fromMSecsSinceEpoch(m_lastCompute).toString(Qt::ISODate))
                  .add(QStringLiteral("atMs"), m_lastCompute)
                  .bytes();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_json = std::move(content);
        ++m_version;
    }
    m_changed.notify_all();
}

} // namespace station
