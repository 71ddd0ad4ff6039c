// The change log of a year on the benchmarks' factory: 105,120 entries (one every five minutes of the last 365
// days), most of them price or bundle corrections moving the pay of one to four of the factory's workers, as
// large as such entries are, chained as the program chains them and written apart in one transaction. Then
// what users meet on it: 操作记录 opened (a fresh connection, the window reading the last week's entries into its
// grid), the whole year read, one worker's year, 工资来历 of one worker's month, `audit verify` over the whole log,
// and one more entry appended. Prints the log's size on disk and the rows each read returned.
#include "admin/AuditLog.h"
#include "admin/gui/AuditForms.h"
#include "bench/BenchFactory.h"
#include "data/audit/Audit.h"
#include "data/store/Connections.h"
#include "tests/support/TestDb.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/WindowWorkspace.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

// 365 days × 24 hours × 12 five-minute slots gives 105,120 entries, one every 300 seconds.
constexpr int entriesPerYear = 365 * 24 * 12;
// The log's year ends at today's midnight, so the written entries, the report range and the
// pay-history month all move with the day the benchmark runs.
const QDateTime yearEnd = QDateTime(QDate::currentDate(), QTime(0, 0));
// Keyed by benchmark name and backend; each iteration overwrites the count, so the last
// iteration's rows are what gets printed at the end.
std::map<std::string, qint64> rowsRead;
// Keyed by engine name: how much the stored data grew while the year was written.
std::map<QString, qint64> logBytes;

// On Postgres, the total relation size of the two audit tables. On the embedded database, the
// whole file after a truncating checkpoint folds the write-ahead log in, so the before and after
// sizes count everything written.
qint64 sizeOnDisk(const Db &db)
{
    if (db.dialect().engine() == DbEngine::Postgres)
        return db.scalar(QStringLiteral("SELECT pg_total_relation_size('sysaudit') + pg_total_relation_size('sysauditworker')")).toLongLong();
    db.execDdl(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return QFileInfo(db.databaseFile()).size();
}

// The year's entries, chained from the log's head on and written in batches of rows.
void writeYear(const Db &db)
{
    // Ordered lists plus the fixed seed below make every run draw the same makes and workers.
    const QList<QVariant> staff = db.column(QStringLiteral("SELECT StaffID FROM objStaff ORDER BY StaffID"));
    const QList<QVariant> makes = db.column(QStringLiteral("SELECT MakeID FROM objMake ORDER BY MakeID"));
    QRandomGenerator random(20261214);
    const qint64 before = sizeOnDisk(db);
    // The whole year goes in one transaction, and the chain's head is read inside it.
    Transaction tx(db);
    // The chain goes on from the current head: the new ids count up from its last id, and the
    // first entry's previous hash is its last hash.
    const QVariantList head = db.firstRow(QStringLiteral("SELECT lastID, lastHash FROM sysAuditHead"), 2);
    qint64 id = head.value(0).toLongLong();
    QString prev = head.value(1).toString();
    const QString entrySql = QStringLiteral("INSERT INTO sysAudit (auditID, loggedAt, userName, via, kind, target, makeID, bindID, "
                                            "staffID, period, detail, prevHash, hash) VALUES ");
    QStringList rows, workerRows;
    QVariantList binds, workerBinds;
    // Writes the pending entries as one multi-row insert, then their worker links as another, and
    // empties both batches.
    const auto flush = [&] {
        if (!rows.isEmpty())
            db.run(entrySql + rows.join(QLatin1Char(',')), binds);
        if (!workerRows.isEmpty())
            db.run(QStringLiteral("INSERT INTO sysAuditWorker (auditID, staffID) VALUES ") + workerRows.join(QLatin1Char(',')), workerBinds);
        rows.clear();
        binds.clear();
        workerRows.clear();
        workerBinds.clear();
    };
    const QDateTime start = yearEnd.addDays(-365);
    for (int i = 0; i < entriesPerYear; ++i) {
        ++id;
        // Entry i is logged i × 300 s after the start; for example, i = 12 falls one hour in.
        const QDateTime at = start.addSecs(qint64(i) * 300);
        const int make = makes.value(int(random.bounded(makes.size()))).toInt();
        // The step is 1 to 28, and one draw in four on average makes a bundle change instead of a
        // step change.
        const int step = 1 + int(random.bounded(28));
        const bool bundle = random.bounded(4) == 0;
        QJsonArray workers;
        QList<int> ids;
        double totalBefore = 0, totalAfter = 0;
        // From one to four workers are drawn. A repeated draw is skipped, so an entry may name
        // fewer workers than were drawn.
        for (int w = 0, n = 1 + int(random.bounded(4)); w < n; ++w) {
            const int who = staff.value(int(random.bounded(staff.size()))).toInt();
            if (ids.contains(who))
                continue;
            ids << who;
            // bounded(500) takes an int, so the before-pay is a whole amount from 10 to 509. The
            // after-pay is 5 % more: 100 gives 105.
            const double b = 10 + random.bounded(500), a = b * 1.05;
            // The period is year × 100 + month; June 2025 gives 202506.
            const int period = at.date().year() * 100 + at.date().month();
            totalBefore += b;
            totalAfter += a;
            workers.append(QJsonObject{{QStringLiteral("staffID"), who}, {QStringLiteral("before"), b}, {QStringLiteral("after"), a},
                                       {QStringLiteral("months"), QJsonArray{QJsonObject{{QStringLiteral("period"), period},
                                                                                         {QStringLiteral("before"), b},
                                                                                         {QStringLiteral("after"), a}}}}});
        }
        // Worker rows go out in ascending staff order, while the JSON keeps the order of the
        // draws.
        std::sort(ids.begin(), ids.end());
        const QJsonObject field{{QStringLiteral("name"), bundle ? QStringLiteral("Qty") : QStringLiteral("price")},
                                {QStringLiteral("caption"), bundle ? QStringLiteral("数量") : QStringLiteral("工价")},
                                {QStringLiteral("before"), bundle ? 20 : 0.5},
                                {QStringLiteral("after"), bundle ? 21 : 0.525}};
        const QJsonObject detail{{QStringLiteral("fields"), QJsonArray{field}},
                                 {QStringLiteral("pay"), QJsonObject{{QStringLiteral("before"), totalBefore},
                                                                     {QStringLiteral("after"), totalAfter},
                                                                     {QStringLiteral("workers"), workers}}}};
        // The values follow entrySql's columns up to prevHash. staffID and period are 0, and
        // bindID is the entry's index for a bundle change, else 0.
        QVariantList c{id,
                       at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                       QStringLiteral("clerk%1").arg(i % 7),
                       QStringLiteral("desk"),
                       bundle ? QStringLiteral("bundle.change") : QStringLiteral("step.change"),
                       bundle ? QStringLiteral("制单 #%1 第1床 票号%2").arg(make).arg(i) : QStringLiteral("制单 #%1 第%2道工序").arg(make).arg(step),
                       make,
                       bundle ? i : 0,
                       0,
                       0,
                       QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact)),
                       prev};
        // The hash is taken over the values including the previous hash. It is appended as the
        // last column and becomes the previous hash of the next entry.
        prev = audit::entryHash(c);
        c << prev;
        // Thirteen placeholders, one for each column of entrySql.
        rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        binds << c;
        for (int w : ids) {
            workerRows << QStringLiteral("(?, ?)");
            workerBinds << id << w;
        }
        // A batch is sent every 400 entries, which is 5,200 binds a statement. 105,120 = 262 × 400
        // + 320, so the final flush writes 320.
        if (rows.size() == 400)
            flush();
    }
    flush();
    // Moving the head to the last id and hash lets later appends chain onto the year.
    db.run(QStringLiteral("UPDATE sysAuditHead SET lastID = ?, lastHash = ?"), {id, prev});
    tx.commit();
    // Refreshes the planner's statistics after the bulk load, before anything is timed.
    db.execDdl(QStringLiteral("ANALYZE"));
    logBytes[db.dialect().engine() == DbEngine::Postgres ? QStringLiteral("postgres") : QStringLiteral("sqlite")] = sizeOnDisk(db) - before;
}

// The year is written once per backend per run, on top of the shared factory database. Every
// benchmark then reads that same log, including the entries the append benchmark has added.
Db shop(const QString &backend)
{
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (it == made.end()) {
        Db db = benchfactory::database(backend, QStringLiteral("benchaudit"));
        std::fprintf(stderr, "writing a year's change log (%d entries) on %s...\n", entriesPerYear, qPrintable(backend));
        QElapsedTimer t;
        t.start();
        writeYear(db);
        std::fprintf(stderr, "written in %.1f s\n", double(t.elapsed()) / 1000.0);
        it = made.emplace(backend, db).first;
    }
    return it->second;
}

// The worker named in the most entries; ties go to the lowest staff id.
int someWorker(const Db &db)
{
    return db.scalar(QStringLiteral("SELECT staffID FROM sysAuditWorker GROUP BY staffID ORDER BY count(*) DESC, staffID LIMIT 1")).toInt();
}

// Each iteration opens a fresh main connection with the same parameters, builds and shows the
// window, and records its grid's rows.
void window(benchmark::State &state, const QString &backend)
{
    const Db db = shop(backend);
    for (auto _ : state) {
        {
            WindowWorkspace ws;
            ws.login = administratorLogin();
            ws.dc.mainDb = Db::open(db.params(), QLatin1String(Connections::mainConnection));
            TauditFrm form(ws);
            static_cast<QWidget &>(form).show();
            rowsRead["window/" + backend.toStdString()] = form.grid()->model()->rowCount();
        }
        Db::remove(QLatin1String(Connections::mainConnection));
    }
}

void report(benchmark::State &state, const QString &backend, bool oneWorker)
{
    const Db db = shop(backend);
    audit::Filter f;
    // The filter reaches 366 days back, a day more than the 365-day span of the written entries,
    // and ends at yearEnd's date.
    f.from = yearEnd.date().addDays(-366);
    f.to = yearEnd.date();
    if (oneWorker)
        f.staffId = someWorker(db);
    for (auto _ : state)
        rowsRead[(oneWorker ? "worker/" : "year/") + backend.toStdString()] = audit::report(db, f).rowCount();
}

void payHistory(benchmark::State &state, const QString &backend)
{
    const Db db = shop(backend);
    const int worker = someWorker(db);
    // The month before today's date, a month the written year covers.
    const QDate month = yearEnd.date().addMonths(-1);
    for (auto _ : state)
        rowsRead["payHistory/" + backend.toStdString()] =
            auditlog::payHistory(Session{db, administratorLogin()}, worker, month.year(), month.month()).rowCount();
}

void verify(benchmark::State &state, const QString &backend)
{
    const Db db = shop(backend);
    for (auto _ : state) {
        const audit::Verdict v = audit::verify(db);
        // A broken chain marks this benchmark as failed and gives the verdict's text.
        if (!v.whole)
            state.SkipWithError(qPrintable(v.text()));
        rowsRead["verify/" + backend.toStdString()] = v.entries;
    }
}

void append(benchmark::State &state, const QString &backend)
{
    const Db db = shop(backend);
    // Each iteration adds one entry to the shared log, so the 200 iterations grow it by 200.
    for (auto _ : state)
        audit::appendAlone(db, QStringLiteral("dbo"), {QStringLiteral("backup"), QStringLiteral("bench")});
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets the window benchmark show forms without a display. It must be
    // set before QApplication is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        benchmark::RegisterBenchmark(("window/" + b).c_str(), window, backend)->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("year/" + b).c_str(), report, backend, false)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("worker/" + b).c_str(), report, backend, true)->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("payHistory/" + b).c_str(), payHistory, backend)->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("verify/" + b).c_str(), verify, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        // A single append is timed in microseconds; the reads are timed in milliseconds.
        benchmark::RegisterBenchmark(("append/" + b).c_str(), append, backend)->Unit(benchmark::kMicrosecond)->Iterations(200);
    }
    benchmark::RunSpecifiedBenchmarks();
    // Printed in megabytes of 10^6 bytes.
    for (const auto &[backend, bytes] : logBytes)
        std::printf("%s: the year's log takes %.1f MB\n", qPrintable(backend), double(bytes) / 1e6);
    for (const auto &[name, rows] : rowsRead)
        std::printf("%s: %lld rows\n", name.c_str(), static_cast<long long>(rows));
    return 0;
}
