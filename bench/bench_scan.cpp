// Scanning at barcode-reader speed and the month's sums of piece work, on a generated factory of
// QORVEL_BENCH_SCANS scans (default 5,000,000: a year of 200,000 bundles, 400 orders of 10 printed steps and
// 300 workers, about 411,000 scans a month), on each configured engine.
//
// scan: one ticket recorded through the scanning logic plus the worker's list of the day read again, as the
// form does after every Enter; raw: the floor, one prepared INSERT of the scan and one prepared SELECT of the
// list straight through the driver. Prints the median and 99th percentile of each and their ratio.
// insertCarried / insertPlain: the recording alone, against the same INSERT into a table shaped as piece work
// was before it carried its order, pieces and amount (no triggers, the old indexes): what carrying costs.
// workerMonth, monthByDay, yearFree: sums of the payroll and the analyses through the views; the *Direct ones
// read the carried columns of the piece-work tables first and join the names after.
#include "data/Database.h"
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

const QDate firstDay(2025, 1, 1);
constexpr int bundles = 200000, orders = 400, steps = 10, workers = 300;

qint64 scanCount()
{
    const qint64 n = qEnvironmentVariableIntValue("QORVEL_BENCH_SCANS");
    return n > 0 ? n : 5000000;
}

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void generate(const Db &db)
{
    const bool server = db.dialect().engine() == DbEngine::Postgres;
    const qint64 n = scanCount();
    const qint64 perDay = std::max<qint64>(1, n / 365);
    std::fprintf(stderr, "generating %lld scans on %s...\n", static_cast<long long>(n), server ? "postgres" : "sqlite");
    QElapsedTimer t;
    t.start();
    Transaction tx(db);
    db.run(QStringLiteral("INSERT INTO objDept (deptCode) VALUES ('车缝'), ('整烫'), ('包装')"));
    db.run(QStringLiteral("INSERT INTO objProcess (ProcessCode) VALUES ('上领')"));
    {
        Statement staff(db, QStringLiteral("INSERT INTO objStaff (StaffCode, DeptID, GroupNo) VALUES (?, ?, ?)"));
        for (int i = 1; i <= workers; ++i)
            staff.run({QStringLiteral("工人%1").arg(i), i % 3 + 1, i % 10});
        Statement make(db, QStringLiteral("INSERT INTO objMake (MakeCode, qty, stopp) VALUES (?, 5000, ?)"));
        Statement step(db, QStringLiteral("INSERT INTO objMakeOrder (MakeID, PorderID, ProcessID, price, printt) VALUES (?, ?, 1, ?, 1)"));
        for (int m = 1; m <= orders; ++m) {
            make.run({QStringLiteral("M%1").arg(m, 5, 10, QLatin1Char('0')), m % 5 == 0 ? 1 : 0});
            for (int k = 1; k <= steps; ++k)
                step.run({m, k, 0.05 * k});
        }
        Statement bundle(db, QStringLiteral("INSERT INTO datBind (makeID, BedNo, ColorID, SizeID, Qty, dateD) VALUES (?, 1, 1, 1, ?, ?)"));
        for (int b = 0; b < bundles; ++b)
            bundle.run({b % orders + 1, 10 + b % 20, firstDay});
    }
    // Scan i: bundle i mod 200,000, step by the 200,000s, worker i mod 300, day by the day's share. The
    // carried values are given as the scan path gives them.
    const QString series = server ? QStringLiteral("SELECT g - 1 AS i FROM generate_series(1, %1) g").arg(n)
                                  : QStringLiteral("WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s "
                                                   "WHERE i + 1 < %1) SELECT i FROM s")
                                        .arg(n);
    const QString day = server ? QStringLiteral("DATE '2025-01-01' + CAST(i / %1 AS integer)").arg(perDay)
                               : QStringLiteral("date('2025-01-01', '+' || (i / %1) || ' days')").arg(perDay);
    db.run(QStringLiteral("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate, makeID, qty, money) "
                          "SELECT x.i %% %1 + 1, %2, b.bindID, o.PorderID, 1, b.makeID, b.Qty, b.Qty * o.price * 1.0 "
                          "FROM (%3) x JOIN datBind b ON b.bindID = x.i %% %4 + 1 "
                          "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.PorderID = (x.i / %4) %% %5 + 1")
               .replace(QLatin1String("%%"), QLatin1String("%"))
               .arg(workers)
               .arg(day, series)
               .arg(bundles)
               .arg(steps));
    tx.commit();
    db.execDdl(QStringLiteral("ANALYZE"));
    std::fprintf(stderr, "generated in %.1f s\n", double(t.elapsed()) / 1000.0);
}

Db factory(const QString &backend)
{
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (it == made.end()) {
        it = made.emplace(backend, createTestDatabase(backend, folder().path(), QStringLiteral("benchscan"))).first;
        generate(it->second);
    }
    return it->second;
}

// The tickets a clerk scans: bundles of open orders (order numbers not a multiple of 5), step 1, on a day
// after the generated year, 100 tickets per worker.
struct Stack
{
    int next = 0;
    QString ticket(int &staff, int &bundle)
    {
        do
            bundle = next++ % bundles + 1;
        while (((bundle - 1) % orders + 1) % 5 == 0);
        staff = (next / 100) % workers + 1;
        return QStringLiteral("001%1").arg(bundle, 7, 10, QLatin1Char('0'));
    }
};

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

void scan(benchmark::State &state, const QString &backend, int dayOffset)
{
    const Db db = factory(backend);
    piecework::ScanDesk desk(db);
    Stack stack;
    const QDate day = firstDay.addDays(400 + dayOffset);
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
    keepPercentiles("scan/" + backend.toStdString(), ms, state);
}

void raw(benchmark::State &state, const QString &backend, int dayOffset)
{
    const Db db = factory(backend);
    QSqlQuery insert(db.handle()), select(db.handle());
    insert.prepare(QStringLiteral("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) VALUES (?, ?, ?, ?, ?)"));
    select.prepare(QStringLiteral("SELECT MakeCode, StyleCode, PorderID, ProcessCode, BedNo, bindID, ColorCode, sizeCode, "
                                  "Qty, price, rate, money FROM vwList WHERE staffID=? AND dateD=? ORDER BY MakeCode, PorderID"));
    Stack stack;
    const QDate day = firstDay.addDays(400 + dayOffset);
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
        if (!insert.exec())
            state.SkipWithError("insert failed");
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
    keepPercentiles("raw/" + backend.toStdString(), ms, state);
}

// The recording alone, and the same INSERT into a table shaped as piece work was before.
void insertCarried(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    piecework::ScanDesk desk(db);
    Stack stack;
    const QDate day = firstDay.addDays(420);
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
    const Db db = factory(backend);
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
    Stack stack;
    const QDate day = firstDay.addDays(421); // insertCarried wrote day 420 before the copy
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
    const Db db = factory(backend);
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
        benchmark::RegisterBenchmark(("raw/" + b).c_str(), raw, backend, offset + 10)->Unit(benchmark::kMicrosecond)->Iterations(2000);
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
        const auto c = percentiles["insertCarried/" + b], p = percentiles["insertPlain/" + b];
        if (p.first > 0)
            std::printf("%s: recording with carried values median %.3f ms against %.3f ms without (%.2f×)\n", b.c_str(),
                        c.first, p.first, c.first / p.first);
    }
    benchmark::Shutdown();
    return 0;
}
