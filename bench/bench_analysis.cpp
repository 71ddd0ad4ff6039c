// The production analyses on a generated factory of QORVEL_BENCH_SCANS scans (default 5,000,000: a year of
// 500,000 bundles, 400 orders of 10 printed steps and 300 workers, about 411,000 scans a month, each ticket
// scanned once, its steps in order), plus a month of hand entry and 200 tickets of June recorded a second
// time for another worker, on each configured engine. Each analysis is timed against the bare query that reads
// the same piece-work rows (every row of the range, nothing grouped or named), and the ratio is printed.
#include "analysis/Analyses.h"
#include "data/CsvWriter.h"
#include "data/Database.h"
#include "data/XlsxWriter.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

const QDate firstDay(2025, 1, 1);
constexpr int bundles = 500000, orders = 400, steps = 10, workers = 300;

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
    // Scan i: bundle i mod 500,000, step by the 500,000s, worker i mod 300, day by the day's share. The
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
    // 200 double claims in June.
    db.run(QStringLiteral("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate, makeID, qty, money) "
                          "SELECT staffID %% %1 + 1, dateD, bindID, PorderID, rate, makeID, qty, money FROM datScan "
                          "WHERE dateD = ? ORDER BY bindID LIMIT 200").replace(QLatin1String("%%"), QLatin1String("%")).arg(workers),
           {QDate(2025, 6, 10)});
    // A month of hand entry: 300 workers × 22 days on step 10 of an order each.
    {
        Statement hand(db, QStringLiteral("INSERT INTO datHand (staffID, dateD, MakeID, PorderID, qty, rate) VALUES (?, ?, ?, 10, ?, 1)"));
        for (int d = 0; d < 22; ++d)
            for (int w = 1; w <= workers; ++w)
                hand.run({w, QDate(2025, 6, 2).addDays(d), (w * 7 + d) % orders + 1, 5 + w % 7});
    }
    tx.commit();
    db.execDdl(QStringLiteral("ANALYZE"));
    std::fprintf(stderr, "generated in %.1f s\n", double(t.elapsed()) / 1000.0);
}

Db factory(const QString &backend)
{
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (it == made.end()) {
        it = made.emplace(backend, createTestDatabase(backend, folder().path(), QStringLiteral("benchanalysis"))).first;
        generate(it->second);
    }
    return it->second;
}


std::map<std::string, double> medians; // name -> median ms

void timed(benchmark::State &state, const std::string &name, const std::function<qint64()> &work)
{
    std::vector<double> ms;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        benchmark::DoNotOptimize(work());
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    medians[name] = ms[ms.size() / 2];
    state.counters["median_ms"] = ms[ms.size() / 2];
}

// Every piece-work row of the range read through the driver: the floor of any analysis over it.
qint64 bareRows(const Db &db, const QString &where, const QVariantList &binds)
{
    qint64 n = 0;
    for (const char *table : {"datScan", "datHand"}) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT staffID, dateD, makeID, PorderID, qty, money FROM %1 WHERE %2")
                                  .arg(QLatin1String(table), where),
                              binds);
        while (q.next())
            n += q.value(4).toLongLong();
    }
    return n;
}

struct Case
{
    std::string name;
    std::function<qint64(const Db &)> analysis;
    std::function<qint64(const Db &)> bare;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QDate from(2025, 6, 1), to(2025, 6, 30), yearFrom(2025, 1, 1), yearTo(2025, 12, 31);
    const QString range = QStringLiteral("dateD BETWEEN ? AND ?");
    const auto month = [=](const Db &db) { return bareRows(db, range, {from, to}); };
    analysis::Dimensions deptGroup;
    deptGroup.dept = deptGroup.group = true;
    analysis::Dimensions dateStaff;
    dateStaff.date = dateStaff.staff = true;
    const std::vector<Case> cases{
        {"dailyOutput", [=](const Db &db) { return qint64(analysis::dailyOutput(db, QDate(2025, 6, 16)).rowCount()); },
         // the day's rows and every row of the orders worked on the day (their cumulative output)
         [=](const Db &db) {
             return bareRows(db, QStringLiteral("makeID IN (SELECT makeID FROM datScan WHERE dateD = ?)"), {QDate(2025, 6, 16)});
         }},
        {"monthDetail", [=](const Db &db) { return qint64(analysis::monthDetail(db, 7, 2025, 6).rowCount()); },
         [=](const Db &db) { return bareRows(db, QStringLiteral("staffID = ? AND ") + range, {7, from, to}); }},
        {"ability", [=](const Db &db) { return qint64(analysis::ability(db, from, to).rowCount()); }, month},
        {"compare", [=](const Db &db) {
             return qint64(analysis::compare(db, from, to, {7, 8, 9, 10}, {}).rowCount());
         },
         [=](const Db &db) { return bareRows(db, QStringLiteral("staffID IN (7, 8, 9, 10) AND ") + range, {from, to}); }},
        {"balanceWholeOrder", [=](const Db &db) { return qint64(analysis::balance(db, 7, std::nullopt).rowCount()); },
         [=](const Db &db) { return bareRows(db, QStringLiteral("makeID = ?"), {7}); }},
        {"freeMonthDateStaff", [=](const Db &db) { return qint64(analysis::freeStatistics(db, from, to, dateStaff).table.rowCount()); },
         month},
        {"freeYearDeptGroup", [=](const Db &db) {
             return qint64(analysis::freeStatistics(db, yearFrom, yearTo, deptGroup).table.rowCount());
         },
         [=](const Db &db) { return bareRows(db, range, {yearFrom, yearTo}); }},
        {"exceptionsMonth", [=](const Db &db) { return qint64(analysis::exceptions(db, from, to).rowCount()); }, month},
    };
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        for (const Case &c : cases) {
            const int iterations = c.name.find("Year") != std::string::npos ? 2 : 3;
            benchmark::RegisterBenchmark((c.name + "/" + b).c_str(), [=](benchmark::State &st) {
                const Db db = factory(backend);
                timed(st, c.name + "/" + b, [&] { return c.analysis(db); });
            })->Unit(benchmark::kMillisecond)->Iterations(iterations);
            benchmark::RegisterBenchmark((c.name + "Bare/" + b).c_str(), [=](benchmark::State &st) {
                const Db db = factory(backend);
                timed(st, c.name + "Bare/" + b, [&] { return c.bare(db); });
            })->Unit(benchmark::kMillisecond)->Iterations(iterations);
        }
    }
    // The spreadsheet export of a grid of 100,000 rows (text, numbers, money, a date), against the CSV file
    // of the same table.
    {
        ResultTable big({ResultColumn::text(QStringLiteral("makeCode"), QStringLiteral("order")),
                         ResultColumn::text(QStringLiteral("staff"), QStringLiteral("staff")),
                         ResultColumn::integer(QStringLiteral("qty"), QStringLiteral("qty")),
                         ResultColumn::money(QStringLiteral("money"), QStringLiteral("money"), 2),
                         ResultColumn::decimal(QStringLiteral("rate"), QStringLiteral("rate"), 2),
                         ResultColumn::date(QStringLiteral("dateD"), QStringLiteral("date")),
                         ResultColumn::integer(QStringLiteral("step"), QStringLiteral("step"))});
        for (int i = 0; i < 100000; ++i)
            big.addRow({QStringLiteral("M%1").arg(i % 400), QStringLiteral("工人%1").arg(i % 300), i % 50, i * 0.25,
                        (i % 7) / 7.0, QDate(2025, 6, 1).addDays(i % 30), i % 10 + 1});
        const auto bigTable = std::make_shared<ResultTable>(std::move(big));
        benchmark::RegisterBenchmark("xlsx100k", [bigTable](benchmark::State &st) {
            timed(st, "xlsx100k", [&] {
                xlsx::write(*bigTable, xlsx::wholeTable(*bigTable), folder().filePath(QStringLiteral("big.xlsx")));
                return qint64(1);
            });
        })->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark("csv100k", [bigTable](benchmark::State &st) {
            timed(st, "csv100k", [&] {
                csv::write(*bigTable, folder().filePath(QStringLiteral("big.csv")));
                return qint64(1);
            });
        })->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    if (medians["csv100k"] > 0)
        std::printf("xlsx export of 100,000 rows: %.1f ms, the CSV file of the same table %.1f ms, ratio %.2f\n",
                    medians["xlsx100k"], medians["csv100k"], medians["xlsx100k"] / medians["csv100k"]);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        for (const Case &c : cases) {
            const double a = medians[c.name + "/" + b], r = medians[c.name + "Bare/" + b];
            if (r > 0)
                std::printf("%s %s: %.1f ms, bare query over the same rows %.1f ms, ratio %.2f\n", b.c_str(),
                            c.name.c_str(), a, r, a / r);
        }
    }
    benchmark::Shutdown();
    return 0;
}
