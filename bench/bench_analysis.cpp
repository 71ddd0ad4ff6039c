// The production analyses on the benchmarks' generated factory (bench/BenchFactory.h: 5,000,000 scans over
// 2025, about 411,000 a month, each ticket scanned once in bundle order by 672 sewers, a team of them for
// each step taking a bed of 25 bundles in turns, one in a thousand claimed again by another sewer, about 420 a month; the finishers' hand entries every working day; fewer
// scans with QORVEL_BENCH_SCANS), on each configured engine. Each analysis is timed against the bare query
// that reads the same piece-work rows (every row of the range, nothing grouped or named), and the ratio is
// printed. Staff 7 sews; 8 and 9 press and 10 packs (hand entries); order 7 is open.
#include "analysis/Analyses.h"
#include "bench/BenchFactory.h"
#include "data/export/CsvWriter.h"
#include "data/engine/Database.h"
#include "data/export/XlsxWriter.h"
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

using benchfactory::folder;

Db benchDb(const QString &backend) { return benchfactory::database(backend, QStringLiteral("benchanalysis")); }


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

// The same rows summed per order, step and day and named in one statement: what a worker's grid shows,
// done by the engine alone.
qint64 namedSums(const Db &db, const QString &where, const QVariantList &binds)
{
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT m.MakeCode, p.ProcessCode, o.price, w.dateD, w.staffID, SUM(w.qty), SUM(w.money) FROM "
                       "(SELECT makeID, PorderID, dateD, staffID, qty, money FROM datScan WHERE %1 UNION ALL "
                       "SELECT MakeID, PorderID, dateD, staffID, qty, money FROM datHand WHERE %1) w "
                       "JOIN objMake m ON m.MakeID = w.makeID JOIN objMakeOrder o ON o.MakeID = w.makeID "
                       "AND o.PorderID = w.PorderID LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID "
                       "GROUP BY m.MakeCode, p.ProcessCode, o.price, w.dateD, w.staffID")
            .arg(where),
        binds + binds);
    qint64 n = 0;
    while (q.next())
        n += q.value(5).toLongLong();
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
         // the day's rows and the running totals of the steps of the orders worked on the day
         [=](const Db &db) {
             const QDate day(2025, 6, 16);
             qint64 n = bareRows(db, QStringLiteral("dateD = ?"), {day});
             QSqlQuery q = db.exec(QStringLiteral("SELECT makeID, PorderID, qty FROM datStepDone WHERE makeID IN "
                                                  "(SELECT makeID FROM datScan WHERE dateD = ? UNION "
                                                  "SELECT MakeID FROM datHand WHERE dateD = ?)"),
                                   {day, day});
             while (q.next())
                 n += q.value(2).toLongLong();
             return n;
         }},
        {"monthDetail", [=](const Db &db) { return qint64(analysis::monthDetail(db, 7, 2025, 6).rowCount()); },
         [=](const Db &db) { return namedSums(db, QStringLiteral("staffID = ? AND ") + range, {7, from, to}); }},
        {"ability", [=](const Db &db) { return qint64(analysis::ability(db, from, to).rowCount()); }, month},
        {"compare", [=](const Db &db) {
             return qint64(analysis::compare(db, from, to, {7, 8, 9, 10}, {}).rowCount());
         },
         [=](const Db &db) { return namedSums(db, QStringLiteral("staffID IN (7, 8, 9, 10) AND ") + range, {from, to}); }},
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
                const Db db = benchDb(backend);
                timed(st, c.name + "/" + b, [&] { return c.analysis(db); });
            })->Unit(benchmark::kMillisecond)->Iterations(iterations);
            benchmark::RegisterBenchmark((c.name + "Bare/" + b).c_str(), [=](benchmark::State &st) {
                const Db db = benchDb(backend);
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
