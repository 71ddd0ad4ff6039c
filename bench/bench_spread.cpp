// A spread of 100,000 bundles through generateSpread against the floor of one prepared INSERT rebound in
// one transaction, on each configured engine; prints their ratio.
#include "data/engine/Database.h"
#include "production/internal/BundlesDb.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include "bench/Ratios.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

// The product of these two counts is also the item count that both benchmarks report per iteration
// through SetItemsProcessed.
constexpr int sizeCount = 100, colorRuns = 1000; // 100,000 bundles
const QDate day(2026, 12, 1);

// A single temporary folder is made on the first call and kept until the program exits, so the
// databases created in it last across all benchmarks.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Each backend's database is created on the first request and cached, so spread and onePrepared
// write into the same database on every iteration.
Db factory(const QString &backend)
{
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (it == made.end())
        it = made.emplace(backend, createTestDatabase(backend, folder().path(), QStringLiteral("bench"))).first;
    return it->second;
}

// Every iteration starts by emptying datBind, so each one inserts into an empty table.
void clear(const Db &db) { db.run(QStringLiteral("DELETE FROM datBind")); }

void spread(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    QList<bundles::SizeRow> sizes;
    for (int i = 1; i <= sizeCount; ++i)
        sizes.append({i, 2});
    const QList<bundles::ColorRun> colors(colorRuns, bundles::ColorRun{1, 10});
    for (auto _ : state) {
        // Pausing the timer keeps the DELETE out of the measured time, here and in onePrepared.
        state.PauseTiming();
        clear(db);
        state.ResumeTiming();
        bundles::generateSpread(db, 1, QStringLiteral("1"), sizes, colors, day);
    }
    state.SetItemsProcessed(state.iterations() * sizeCount * colorRuns);
}

void onePrepared(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    for (auto _ : state) {
        state.PauseTiming();
        clear(db);
        state.ResumeTiming();
        // All the rows go into one write transaction, opened by the dialect's begin statement and
        // ended by the COMMIT below, so the floor pays for a single commit rather than one per
        // row; the prepare is timed too.
        db.execDdl(db.dialect().beginWrite());
        QSqlQuery q(db.handle());
        q.prepare(QStringLiteral("INSERT INTO datBind (makeID, BedNo, ColorID, SizeID, Qty, dateD) VALUES (?, ?, ?, ?, ?, ?)"));
        for (int s = 1; s <= sizeCount; ++s)
            for (int c = 0; c < colorRuns; ++c) {
                q.bindValue(0, 1);
                q.bindValue(1, 1);
                q.bindValue(2, 1);
                q.bindValue(3, s);
                q.bindValue(4, qint64(20));
                q.bindValue(5, day);
                // A failed insert marks the benchmark skipped, but the loops still run to the end.
                if (!q.exec())
                    state.SkipWithError("insert failed");
            }
        db.execDdl(QStringLiteral("COMMIT"));
    }
    state.SetItemsProcessed(state.iterations() * sizeCount * colorRuns);
}


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        benchmark::RegisterBenchmark(("spread/" + b).c_str(), spread, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("onePrepared/" + b).c_str(), onePrepared, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    // The reporter keeps each benchmark's time by name, and main reads those times after the run.
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        const double spreadTime = reporter.time["spread/" + b], floor = reporter.time["onePrepared/" + b];
        // The ratio is printed only when the floor has a positive time, so it never divides by
        // zero.
        if (floor > 0)
            std::printf("%s: a 100k-bundle spread takes %.2f× one prepared statement (%.0f ms against %.0f ms)\n",
                        b.c_str(), spreadTime / floor, spreadTime, floor);
    }
    benchmark::Shutdown();
    return 0;
}
