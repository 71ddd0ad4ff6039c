// The month generation of the salary sheet on a generated factory: 1,000 workers, 400,000 scans and 20,000
// hand records in the month (and 100,000 scans in the month before), 26 items of which 12 are formulas and
// the rest defaults, on each configured engine.
//
// generate: the whole generation as the form runs it (rows, piece pay, the formula and default pass, one
// transaction), on a sheet that already has its rows (the usual case: a month generated again after piece
// work was corrected). bare: the floor, the two aggregate queries of the month's scanned and hand-entered pay
// per worker, read to their end. Prints both medians and their ratio.
#include "data/engine/Database.h"
#include "payroll/Salary.h"
#include "payroll/internal/SalaryDb.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

// Bundles and steps combine so that scan i uses bundle i mod 20,000 and step (i / 20,000) mod 10 +
// 1.
constexpr int workers = 1000, bundles = 20000, orders = 100, steps = 10;
constexpr int monthScans = 400000, earlierScans = 100000, handRecords = 20000;
// March 2025 matches the month `generateMonth` builds, and `bare` sums over exactly these dates.
const QDate monthStart(2025, 3, 1), monthEnd(2025, 3, 31);

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Produces a row source of i = 0 … n−1: generate_series on Postgres, a recursive CTE otherwise.
// For example, n = 3 yields 0, 1, 2.
QString series(bool server, int n)
{
    return server ? QStringLiteral("SELECT g - 1 AS i FROM generate_series(1, %1) g").arg(n)
                  : QStringLiteral("WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i + 1 < %1) SELECT i FROM s")
                        .arg(n);
}

// SQL for the date `first` plus i / perDay days. For March's 400,000 scans, perDay is 400000 / 31
// + 1 = 12904. The last scan, i = 399999, falls on day 30, which is the 31st, so no scan leaves
// the month.
QString dayOf(bool server, const QString &first, int perDay)
{
    return server ? QStringLiteral("DATE '%1' + CAST(i / %2 AS integer)").arg(first).arg(perDay)
                  : QStringLiteral("date('%1', '+' || (i / %2) || ' days')").arg(first).arg(perDay);
}

// Inserts n scans in one INSERT … SELECT. Each chained arg fills the lowest remaining placeholder,
// and the two-argument call fills %3 and %4. With the offset added to i, the worker is (i +
// offset) mod 1000 + 1 and the bundle is (i + offset) mod 20000 + 1. For example, i = 20001 with
// offset 0 gives worker 2, bundle 2, step 2. Money is the bundle's quantity times the step's
// price, and * 1.0 keeps it fractional.
void scans(const Db &db, int n, int offset, const QString &first, int days)
{
    const bool server = db.dialect().engine() == DbEngine::Postgres;
    // Scan i: bundle i mod 20,000, step by the 20,000s, worker i mod 1,000, day by the day's share.
    db.run(QStringLiteral("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate, makeID, qty, money) "
                          "SELECT (x.i + %1) % %2 + 1, %3, b.bindID, o.PorderID, 1, b.makeID, b.Qty, b.Qty * o.price * 1.0 "
                          "FROM (%4) x JOIN datBind b ON b.bindID = (x.i + %1) % %5 + 1 "
                          "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.PorderID = ((x.i + %1) / %5) % %6 + 1")
               .arg(offset)
               .arg(workers)
               .arg(dayOf(server, first, n / days + 1), series(server, n))
               .arg(bundles)
               .arg(steps));
}

// Builds the whole factory in one transaction: two departments and 1,000 workers, of whom every
// 50th has Firedd set. It adds 100 orders with ten printed steps priced 0.05·k, then step 11 at
// 0.3, unprinted, which only the hand records use. Bundles 10 to 29 pieces each are spread
// round-robin over the orders.
void generate(const Db &db)
{
    const bool server = db.dialect().engine() == DbEngine::Postgres;
    std::fprintf(stderr, "generating the factory on %s...\n", server ? "postgres" : "sqlite");
    QElapsedTimer t;
    t.start();
    Transaction tx(db);
    db.run(QStringLiteral("INSERT INTO objDept (deptCode) VALUES ('车缝'), ('整烫')"));
    {
        Statement staff(db, QStringLiteral("INSERT INTO objStaff (StaffCode, DeptID, GroupNo, Firedd) VALUES (?, ?, ?, ?)"));
        for (int i = 1; i <= workers; ++i)
            staff.run({QStringLiteral("工人%1").arg(i, 4, 10, QLatin1Char('0')), i % 2 + 1, i % 10, i % 50 == 0 ? 1 : 0});
        Statement make(db, QStringLiteral("INSERT INTO objMake (MakeCode, qty) VALUES (?, 5000)"));
        Statement step(db, QStringLiteral("INSERT INTO objMakeOrder (MakeID, PorderID, price, printt) VALUES (?, ?, ?, ?)"));
        for (int m = 1; m <= orders; ++m) {
            make.run({QStringLiteral("M%1").arg(m, 5, 10, QLatin1Char('0'))});
            for (int k = 1; k <= steps; ++k)
                step.run({m, k, 0.05 * k, 1});
            step.run({m, steps + 1, 0.3, 0}); // by hand
        }
        Statement bundle(db, QStringLiteral("INSERT INTO datBind (makeID, BedNo, Qty, dateD) VALUES (?, 1, ?, ?)"));
        for (int b = 0; b < bundles; ++b)
            bundle.run({b % orders + 1, 10 + b % 20, monthStart});
    }
    scans(db, monthScans, 0, QStringLiteral("2025-03-01"), 31);
    scans(db, earlierScans, 7, QStringLiteral("2025-02-01"), 28);
    // Hand records cycle workers first, then orders: i = 1000 is worker 1 on order 2, all on step
    // 11 with quantity 5. 646 records share a day, so the last one falls on March 31.
    db.run(QStringLiteral("INSERT INTO datHand (staffID, dateD, MakeID, PorderID, qty, rate) "
                          "SELECT i % %1 + 1, %2, (i / %1) % %3 + 1, %4, 5, 1 FROM (%5) x")
               .arg(workers)
               .arg(dayOf(server, QStringLiteral("2025-03-01"), handRecords / 31 + 1))
               .arg(orders)
               .arg(steps + 1)
               .arg(series(server, handRecords)));
    // The month's 26 items: the base month's set with every code in use.
    const char *const items[][2] = {
        {"A01", "26"}, {"A02", "0"}, {"A03", "0"}, {"A04", "8"}, {"A05", "0"}, {"B00", ""},
        {"B01", "round(A03*8,2)"}, {"B02", "iif(A02=0,50,0)"}, {"B03", "100"}, {"B04", "0"},
        {"B05", "round(B00/A01,2)"}, {"B06", "iif(A01>=26,B05*2,0)"}, {"B07", "A04*A01/2"}, {"B08", "0"},
        {"B09", "B06+B07"}, {"B10", "B00+B01+B02+B03+B09"}, {"B11", "round(B10*0.08,2)"},
        {"B12", "iif(B10-B11>5000,round((B10-B11-5000)*0.03,2),0)"}, {"B13", "B11+B12+B04"}, {"B14", "0"},
        {"B15", "B10-B13"}, {"T01", "备注"}, {"T02", ""}, {"T03", ""}, {"T04", ""}, {"T05", ""}};
    // Clears any items already defined for March 2025, so the month uses exactly these 26.
    db.run(QStringLiteral("DELETE FROM defItem WHERE year=2025 AND month=3"));
    for (const auto &item : items)
        schema::insert(db, QStringLiteral("defItem"), {{QStringLiteral("year"), 2025},
                                              {QStringLiteral("month"), 3},
                                              {QStringLiteral("ItemCode"), QString::fromLatin1(item[0])},
                                              {QStringLiteral("ItemName"), QString::fromLatin1(item[0])},
                                              {QStringLiteral("expression"), QString::fromUtf8(item[1])},
                                              {QStringLiteral("printWidth"), 10}});
    tx.commit();
    // Runs after the commit so the planner has statistics on the freshly filled tables before any
    // timing.
    db.execDdl(QStringLiteral("ANALYZE"));
    // This first, untimed generation leaves the sheet's rows in place, so every timed run
    // regenerates an existing sheet.
    payroll::generateMonth(db, 2025, 3); // the sheet's rows exist, as after the month's first generation
    std::fprintf(stderr, "generated in %.1f s\n", double(t.elapsed()) / 1000.0);
}

// Creates and fills each backend's database only on its first request; later requests get the
// cached one.
Db factory(const QString &backend)
{
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (it == made.end()) {
        it = made.emplace(backend, createTestDatabase(backend, folder().path(), QStringLiteral("benchpay"))).first;
        generate(it->second);
    }
    return it->second;
}

// Filled by keepMedian during the runs and read by main afterwards. A name that never ran reads as
// 0.
std::map<std::string, double> medians; // name -> ms

// Needs at least one timing. With the 7 iterations used here, index 3 after sorting is the true
// middle value.
void keepMedian(const std::string &name, std::vector<double> &ms, benchmark::State &state)
{
    std::sort(ms.begin(), ms.end());
    medians[name] = ms[ms.size() / 2];
    state.counters["median_ms"] = ms[ms.size() / 2];
}

// Times each run with its own clock. The progress callback records the cumulative milliseconds at
// every step. stepMs is cleared each iteration, so only the last run's steps are printed.
void generation(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    std::vector<double> ms;
    QElapsedTimer t;
    std::vector<double> stepMs;
    for (auto _ : state) {
        t.start();
        stepMs.clear();
        payroll::generateMonth(db, 2025, 3, [&](int, int) { stepMs.push_back(double(t.nsecsElapsed()) / 1e6); });
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Where the last run spent its time: rows, piece pay, then each item of the pass.
    std::fprintf(stderr, "%s steps (ms, cumulative):", backend.toStdString().c_str());
    for (double v : stepMs)
        std::fprintf(stderr, " %.0f", v);
    std::fprintf(stderr, "\n");
    keepMedian("generate/" + backend.toStdString(), ms, state);
}

// This is the floor: one grouped sum of money per worker over the month, for scans and for hand
// records. Totals are accumulated so both results are read to their end.
void bare(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    std::vector<double> ms;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        double total = 0;
        for (const char *table : {"datScan", "datHand"}) {
            QSqlQuery q = db.exec(QStringLiteral("SELECT staffID, sum(money) FROM %1 WHERE dateD BETWEEN ? AND ? GROUP BY staffID")
                                      .arg(QLatin1String(table)),
                                  {monthStart, monthEnd});
            while (q.next())
                total += q.value(1).toDouble();
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(total);
    }
    keepMedian("bare/" + backend.toStdString(), ms, state);
}

} // namespace

// After both benchmarks per backend have run, prints the two medians and their ratio. It skips the
// printout when the bare median is 0, for example when that benchmark was filtered out.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        benchmark::RegisterBenchmark(("payrollGenerate/" + b).c_str(), generation, backend)->Unit(benchmark::kMillisecond)->Iterations(7);
        benchmark::RegisterBenchmark(("payrollBare/" + b).c_str(), bare, backend)->Unit(benchmark::kMillisecond)->Iterations(7);
    }
    benchmark::RunSpecifiedBenchmarks();
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        const double g = medians["generate/" + b], r = medians["bare/" + b];
        if (r > 0)
            std::printf("%s: month generation of %d workers, %d scans, 26 items: median %.1f ms; bare aggregate %.1f ms; "
                        "ratio %.2f\n",
                        b.c_str(), workers, monthScans, g, r, g / r);
    }
    benchmark::Shutdown();
    return 0;
}
