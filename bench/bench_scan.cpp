// Scanning at barcode-reader speed and the month's sums of piece work, on the benchmarks' generated factory
// (bench/BenchFactory.h: 5,000,000 scans over 2025, about 411,000 a month, 960 workers who have not left;
// fewer scans with QORVEL_BENCH_SCANS), on each configured engine.
//
// scan: one ticket recorded through the scanning logic plus the worker's list of the day read again, as the
// form does after every Enter; raw: the floor, one prepared INSERT of the scan and one prepared SELECT of the
// list straight through the driver; rawTx (server): the same with the INSERT in a transaction whose id is
// read first, as a write that can be looked up after a lost reply must be. Prints the median and 99th percentile of each and their ratio.
// scanNoMark (server): scan on the database without its commit marks, between scan and scanAgain.
// scanNoWait (server): scan on the database without the functions that tell a standby's receipt of a commit,
// so that no write waits for a standby (as before version 14), between scan and scanAgain: on a primary with
// an asynchronous standby, what that wait costs a scan; on one server alone, what asking costs.
// insertCarried / insertPlain: the recording alone, against the same INSERT into a table shaped as piece work
// was before it carried its order, pieces and amount (no triggers, the old indexes): what carrying costs.
// workerMonth, monthByDay, yearFree: sums of the payroll and the analyses through the views; the *Direct ones
// read the carried columns of the piece-work tables first and join the names after.
#include "bench/BenchFactory.h"
#include "data/engine/Database.h"
#include "production/PieceWork.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

Db benchDb(const QString &backend) { return benchfactory::database(backend, QStringLiteral("benchscan")); }

// The tickets a clerk scans: step 1 of bundles of open orders (bundle b belongs to order (b - 1) div 25 mod
// the orders, the open ones first), 100 tickets for each worker who has not left in turn, on days after the
// generated year.
struct Stack
{
    explicit Stack(const Db &db)
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT StaffID FROM objStaff WHERE Firedd = 0 ORDER BY StaffID"));
        while (q.next())
            workers.push_back(q.value(0).toInt());
    }
    std::vector<int> workers;
    const factory::Scale scale = benchfactory::scale();
    int next = 0;
    QString ticket(int &staff, int &bundle)
    {
        const int orders = scale.openOrders + scale.finishedOrders;
        do
            bundle = next++ % scale.bundles + 1;
        while ((bundle - 1) / 25 % orders >= scale.openOrders);
        staff = workers[size_t(next / 100) % workers.size()];
        return QStringLiteral("001%1").arg(bundle, 7, 10, QLatin1Char('0'));
    }
};

QDate scanDay(int offset)
{
    return benchfactory::lastDay.addDays(35 + offset);
}

std::map<std::string, std::pair<double, double>> percentiles; // name -> median, p99 in ms

void keepPercentiles(const std::string &name, std::vector<double> &ms, benchmark::State &state)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2], p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    percentiles[name] = {median, p99};
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
}

void scanOn(benchmark::State &state, const Db &db, const std::string &name, int dayOffset);

// A connection as the program opens one, on a database that is there: on a server it finds the commit marks
// and the standby's receipt only when it opens (the benchmark's own connection was opened before the schema
// was made, and finds neither).
void scanOnNewConnection(benchmark::State &state, const QString &backend, const std::string &name, int dayOffset)
{
    const Db db = benchDb(backend);
    if (db.dialect().engine() != DbEngine::Postgres) {
        scanOn(state, db, name, dayOffset);
        return;
    }
    {
        const Db opened = Db::open(db.params(), QStringLiteral("benchscan-desk"));
        scanOn(state, opened, name, dayOffset);
    }
    Db::remove(QStringLiteral("benchscan-desk"));
}

void scan(benchmark::State &state, const QString &backend, int dayOffset)
{
    scanOnNewConnection(state, backend, "scan/" + backend.toStdString(), dayOffset);
}

// The same on a server whose database keeps no commit marks (the table set aside for the run, so that a
// connection opened meanwhile finds none): what the mark, one INSERT more in every write, costs a scan.
void scanWithoutMark(benchmark::State &state, const QString &backend, int dayOffset)
{
    const Db db = benchDb(backend);
    db.execDdl(QStringLiteral("ALTER TABLE sysCommitMark RENAME TO sysCommitMarkAside"));
    {
        const Db plain = Db::open(db.params(), QStringLiteral("benchscan-nomark"));
        scanOn(state, plain, "scanNoMark/" + backend.toStdString(), dayOffset);
    }
    Db::remove(QStringLiteral("benchscan-nomark"));
    db.execDdl(QStringLiteral("ALTER TABLE sysCommitMarkAside RENAME TO sysCommitMark"));
}

// The same on a server whose database lacks the standby's receipt (its first function set aside for the run:
// a connection opened meanwhile neither asks nor waits).
void scanWithoutWait(benchmark::State &state, const QString &backend, int dayOffset)
{
    const Db db = benchDb(backend);
    db.execDdl(QStringLiteral("ALTER FUNCTION qv_standby_follows() RENAME TO qv_standby_follows_aside"));
    {
        const Db plain = Db::open(db.params(), QStringLiteral("benchscan-nowait"));
        scanOn(state, plain, "scanNoWait/" + backend.toStdString(), dayOffset);
    }
    Db::remove(QStringLiteral("benchscan-nowait"));
    db.execDdl(QStringLiteral("ALTER FUNCTION qv_standby_follows_aside() RENAME TO qv_standby_follows"));
}

void scanAgain(benchmark::State &state, const QString &backend, int dayOffset)
{
    scanOnNewConnection(state, backend, "scanAgain/" + backend.toStdString(), dayOffset);
}

void scanOn(benchmark::State &state, const Db &db, const std::string &name, int dayOffset)
{
    piecework::ScanDesk desk(Session{db, administratorLogin()});
    Stack stack(db);
    const QDate day = scanDay(dayOffset);
    std::vector<double> ms;
    QElapsedTimer t;
    for (auto _ : state) {
        int staff = 0, bundle = 0;
        const QString text = stack.ticket(staff, bundle);
        t.start();
        desk.record(staff, day, text, QStringLiteral("1.00"));
        const ResultTable list = desk.list(staff, day);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(list.rowCount());
    }
    keepPercentiles(name, ms, state);
}

// `inTransaction`: on the server the INSERT runs inside BEGIN, the reading of its transaction's id and COMMIT,
// as every write of the program does there, so that a reply lost after COMMIT can be looked up; the floor
// of a write that can be told truthfully after a lost reply.
void raw(benchmark::State &state, const QString &backend, int dayOffset, bool inTransaction)
{
    const Db db = benchDb(backend);
    QSqlQuery begin(db.handle()), id(db.handle()), commit(db.handle());
    if (inTransaction)
        id.prepare(QStringLiteral("SELECT pg_current_xact_id()::text"));
    QSqlQuery insert(db.handle()), select(db.handle());
    insert.prepare(QStringLiteral("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) VALUES (?, ?, ?, ?, ?)"));
    select.prepare(QStringLiteral("SELECT MakeCode, StyleCode, PorderID, ProcessCode, BedNo, bindID, ColorCode, sizeCode, "
                                  "Qty, price, rate, money FROM vwList WHERE staffID=? AND dateD=? ORDER BY MakeCode, PorderID"));
    Stack stack(db);
    const QDate day = scanDay(dayOffset);
    std::vector<double> ms;
    QElapsedTimer t;
    for (auto _ : state) {
        int staff = 0, bundle = 0;
        stack.ticket(staff, bundle);
        t.start();
        insert.bindValue(0, staff);
        insert.bindValue(1, day);
        insert.bindValue(2, bundle);
        insert.bindValue(3, 1);
        insert.bindValue(4, 1.0);
        if (inTransaction && (!begin.exec(QStringLiteral("BEGIN")) || !id.exec() || !id.next()))
            state.SkipWithError("begin failed");
        if (!insert.exec())
            state.SkipWithError("insert failed");
        if (inTransaction && !commit.exec(QStringLiteral("COMMIT")))
            state.SkipWithError("commit failed");
        select.bindValue(0, staff);
        select.bindValue(1, day);
        if (!select.exec())
            state.SkipWithError("select failed");
        int rows = 0;
        while (select.next())
            ++rows;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(rows);
    }
    keepPercentiles((inTransaction ? "rawTx/" : "raw/") + backend.toStdString(), ms, state);
}

// The recording alone, and the same INSERT into a table shaped as piece work was before.
void insertCarried(benchmark::State &state, const QString &backend)
{
    const Db db = benchDb(backend);
    piecework::ScanDesk desk(Session{db, administratorLogin()});
    Stack stack(db);
    const QDate day = scanDay(20);
    std::vector<double> ms;
    QElapsedTimer t;
    for (auto _ : state) {
        int staff = 0, bundle = 0;
        const QString text = stack.ticket(staff, bundle);
        t.start();
        desk.record(staff, day, text, QStringLiteral("1.00"));
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    keepPercentiles("insertCarried/" + backend.toStdString(), ms, state);
}

void insertPlain(benchmark::State &state, const QString &backend)
{
    const Db db = benchDb(backend);
    static std::map<QString, bool> made;
    if (!made[backend]) {
        made[backend] = true;
        db.execDdl(QStringLiteral("CREATE TABLE plainScan (staffID integer NOT NULL, dateD date NOT NULL, bindID integer NOT NULL, "
                                  "PorderID integer NOT NULL, rate double precision NOT NULL, "
                                  "UNIQUE (dateD, staffID, bindID, PorderID))"));
        db.execDdl(QStringLiteral("CREATE INDEX plainStaff ON plainScan (staffID, dateD, bindID, PorderID, rate)"));
        db.execDdl(QStringLiteral("CREATE INDEX plainTicket ON plainScan (bindID, PorderID)"));
        db.run(QStringLiteral("INSERT INTO plainScan SELECT staffID, dateD, bindID, PorderID, rate FROM datScan"));
    }
    const bool server = db.dialect().engine() == DbEngine::Postgres;
    const QString p = server ? QStringLiteral("CAST(? AS integer)") : QStringLiteral("?");
    Statement insert(db, QStringLiteral("INSERT INTO plainScan (staffID, dateD, bindID, PorderID, rate) "
                                        "SELECT %1, %2, b.bindID, o.PorderID, %3 FROM datBind b JOIN objMake m ON m.MakeID = b.makeID "
                                        "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.PorderID = ? "
                                        "WHERE b.bindID = ? AND m.stopp = 0 AND o.printt = 1")
                             .arg(p, server ? QStringLiteral("CAST(? AS date)") : QStringLiteral("?"),
                                  server ? QStringLiteral("CAST(? AS double precision)") : QStringLiteral("?")));
    Stack stack(db);
    const QDate day = scanDay(21); // insertCarried wrote day 20 before the copy
    std::vector<double> ms;
    QElapsedTimer t;
    for (auto _ : state) {
        int staff = 0, bundle = 0;
        stack.ticket(staff, bundle);
        t.start();
        insert.run({staff, day, 1.0, 1, bundle});
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    keepPercentiles("insertPlain/" + backend.toStdString(), ms, state);
}

void sumQuery(benchmark::State &state, const QString &backend, const QString &sql, const QVariantList &binds)
{
    const Db db = benchDb(backend);
    for (auto _ : state) {
        QSqlQuery q = db.exec(sql, binds);
        int rows = 0;
        while (q.next())
            ++rows;
        benchmark::DoNotOptimize(rows);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QDate monthStart(2025, 6, 1), monthEnd(2025, 6, 30), yearEnd(2025, 12, 31);
    const QString workerMonth = QStringLiteral("SELECT dateD, sum(qty), sum(money) FROM vwUnionList WHERE staffID=? "
                                               "AND dateD BETWEEN ? AND ? GROUP BY dateD ORDER BY dateD");
    const QString monthByDay = QStringLiteral("SELECT dateD, makeID, PorderID, sum(qty), sum(money) FROM vwUnionList "
                                              "WHERE dateD BETWEEN ? AND ? GROUP BY dateD, makeID, PorderID");
    const QString yearFree = QStringLiteral("SELECT DeptCode, groupNo, sum(qty), sum(CAST(money AS numeric(19,4))) FROM vwFree "
                                            "WHERE dateD BETWEEN ? AND ? GROUP BY DeptCode, groupNo");
    // The same sums read from the carried columns first (the covering indexes alone), names joined after.
    const QString monthByDayDirect = QStringLiteral(
        "SELECT x.dateD, m.MakeCode, x.PorderID, sum(x.q), sum(x.m) FROM ("
        "SELECT dateD, makeID, PorderID, sum(qty) AS q, sum(money) AS m FROM datScan WHERE dateD BETWEEN ? AND ? "
        "GROUP BY dateD, makeID, PorderID UNION ALL "
        "SELECT dateD, MakeID, PorderID, sum(qty), sum(money) FROM datHand WHERE dateD BETWEEN ? AND ? "
        "GROUP BY dateD, MakeID, PorderID) x JOIN objMake m ON m.MakeID = x.makeID GROUP BY x.dateD, m.MakeCode, x.PorderID");
    const QString yearFreeDirect = QStringLiteral(
        "SELECT d.deptCode, st.GroupNo, sum(x.q), sum(x.m) FROM ("
        "SELECT staffID, sum(qty) AS q, sum(money) AS m FROM datScan WHERE dateD BETWEEN ? AND ? GROUP BY staffID "
        "UNION ALL SELECT staffID, sum(qty), sum(money) FROM datHand WHERE dateD BETWEEN ? AND ? GROUP BY staffID) x "
        "JOIN objStaff st ON st.StaffID = x.staffID LEFT JOIN objDept d ON d.deptID = st.DeptID GROUP BY d.deptCode, st.GroupNo");
    int offset = 0;
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        ++offset;
        benchmark::RegisterBenchmark(("scan/" + b).c_str(), scan, backend, offset)->Unit(benchmark::kMicrosecond)->Iterations(2000);
        benchmark::RegisterBenchmark(("raw/" + b).c_str(), raw, backend, offset + 10, false)->Unit(benchmark::kMicrosecond)->Iterations(2000);
        if (backend == QLatin1String("postgres")) {
            benchmark::RegisterBenchmark(("rawTx/" + b).c_str(), raw, backend, offset + 20, true)->Unit(benchmark::kMicrosecond)->Iterations(2000);
            benchmark::RegisterBenchmark(("scanNoMark/" + b).c_str(), scanWithoutMark, backend, offset + 30)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(2000);
            benchmark::RegisterBenchmark(("scanNoWait/" + b).c_str(), scanWithoutWait, backend, offset + 50)
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(2000);
            // Once more with the mark after it, so that neither has the machine's quieter minute to itself.
            benchmark::RegisterBenchmark(("scanAgain/" + b).c_str(), scanAgain, backend, offset + 40)->Unit(benchmark::kMicrosecond)->Iterations(2000);
        }
        benchmark::RegisterBenchmark(("insertCarried/" + b).c_str(), insertCarried, backend)->Unit(benchmark::kMicrosecond)->Iterations(2000);
        benchmark::RegisterBenchmark(("insertPlain/" + b).c_str(), insertPlain, backend)->Unit(benchmark::kMicrosecond)->Iterations(2000);
        benchmark::RegisterBenchmark(("workerMonth/" + b).c_str(), sumQuery, backend, workerMonth,
                                     QVariantList{7, monthStart, monthEnd})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark(("monthByDay/" + b).c_str(), sumQuery, backend, monthByDay, QVariantList{monthStart, monthEnd})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("monthByDayDirect/" + b).c_str(), sumQuery, backend, monthByDayDirect,
                                     QVariantList{monthStart, monthEnd, monthStart, monthEnd})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("yearFreeDirect/" + b).c_str(), sumQuery, backend, yearFreeDirect,
                                     QVariantList{QDate(2025, 1, 1), yearEnd, QDate(2025, 1, 1), yearEnd})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
        benchmark::RegisterBenchmark(("yearFree/" + b).c_str(), sumQuery, backend, yearFree, QVariantList{QDate(2025, 1, 1), yearEnd})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        const auto s = percentiles["scan/" + b], r = percentiles["raw/" + b];
        if (r.first > 0)
            std::printf("%s: scan + list median %.3f ms, p99 %.3f ms; raw insert + select median %.3f ms, p99 %.3f ms; "
                        "ratio %.2f\n",
                        b.c_str(), s.first, s.second, r.first, r.second, s.first / r.first);
        if (const auto x = percentiles["rawTx/" + b]; x.first > 0)
            std::printf("%s: raw insert in a transaction whose id is read + select median %.3f ms, p99 %.3f ms; "
                        "ratio %.2f / %.2f\n",
                        b.c_str(), x.first, x.second, s.first / x.first, s.second / x.second);
        if (const auto n = percentiles["scanNoMark/" + b]; n.first > 0) {
            const auto a = percentiles["scanAgain/" + b];
            std::printf("%s: scan + list without the commit mark median %.3f ms, p99 %.3f ms; with it (before, after) "
                        "median %.3f / %.3f ms, p99 %.3f / %.3f ms\n",
                        b.c_str(), n.first, n.second, s.first, a.first, s.second, a.second);
        }
        if (const auto n = percentiles["scanNoWait/" + b]; n.first > 0) {
            const auto a = percentiles["scanAgain/" + b];
            std::printf("%s: scan + list without the standby's receipt median %.3f ms, p99 %.3f ms; with it (before, after) "
                        "median %.3f / %.3f ms, p99 %.3f / %.3f ms\n",
                        b.c_str(), n.first, n.second, s.first, a.first, s.second, a.second);
        }
        const auto c = percentiles["insertCarried/" + b], p = percentiles["insertPlain/" + b];
        if (p.first > 0)
            std::printf("%s: recording with carried values median %.3f ms against %.3f ms without (%.2f×)\n", b.c_str(),
                        c.first, p.first, c.first / p.first);
    }
    benchmark::Shutdown();
    return 0;
}
