// The order list's grid with 5,000 orders: sorting it by the computed 尚缺数 against sorting it by 制单号,
// on each configured engine.
#include "data/engine/Database.h"
#include "production/Orders.h"
#include "tests/support/TestDb.h"
#include "widgets/GridProxy.h"
#include "widgets/TableModel.h"

#include "bench/Ratios.h"
#include "widgets/TMyDBGrid.h"

#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

namespace {

// Each order's code is built from (i * 7919) % 5000. Because 7919 and 5000 share no factor, this
// visits every value 0 to 4999 exactly once, so the codes are all distinct but inserted out of
// order. For example, i = 1 gives "M02919".
constexpr int orderCount = 5000;

// Builds one database per backend name on the first call and caches it in the static map, so later
// benchmarks for that backend reuse it. The static temporary folder keeps the files alive until
// the program exits.
Db factory(const QString &backend)
{
    static QTemporaryDir dir;
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (it != made.end())
        return it->second;
    Db db = createTestDatabase(backend, dir.path(), QStringLiteral("benchgrid"));
    Transaction tx(db);
    Statement add(db, QStringLiteral("INSERT INTO objMake (MakeCode, StyleCode, qty, sendQty) VALUES (?, ?, ?, ?)"));
    // qty is (i * 37) % 1000 + 100, so it lies in 100 to 1099. sendQty is (i * 13) % 100, so it
    // lies in 0 to 99 and is always below qty. For example, i = 3 gives qty 211 and sendQty 39.
    for (int i = 0; i < orderCount; ++i)
        add.run({QStringLiteral("M%1").arg((i * 7919) % orderCount, 5, 10, QLatin1Char('0')), QStringLiteral("S"),
                 (i * 37) % 1000 + 100, (i * 13) % 100});
    tx.commit();
    return made.emplace(backend, db).first->second;
}

void sortBy(benchmark::State &state, const QString &backend, const char *field)
{
    TableModel model(RowStore(factory(backend), QStringLiteral("objMake")));
    model.addComputedColumn(QStringLiteral("lackQty"), [](const QSqlRecord &r) { return orders::lackOf(r, "qty", "sendQty"); });
    model.select();
    GridProxy proxy;
    proxy.setSourceModel(&model);
    const int column = model.fieldIndex(QLatin1String(field));
    for (auto _ : state) {
        // Asking for column -1 first returns the proxy to its unsorted order. Each iteration then
        // sorts from scratch instead of re-sorting rows that are already in order.
        proxy.sort(-1);
        proxy.sortAscending(column);
        // Reading the first cell consumes the sorted result, so the sort cannot be skipped.
        benchmark::DoNotOptimize(proxy.index(0, 0).data());
    }
}

// The largest editable grid: the bundle register of one order with `bundleRows` bundles, opened and shown,
// and one bundle's pieces changed and saved as leaving the row saves it; the resident memory after
// opening is kept as a counter. Against the floor: reading the same rows with one query, and one UPDATE.
constexpr int bundleRows = 50000;

// Returns this process's resident set in kB, taken from Linux's /proc/self/status. A line such as
// "VmRSS:   123456 kB" loses its "VmRSS:" prefix, is trimmed to "123456 kB", and its first
// space-separated word becomes 123456. If the file cannot be opened or has no such line, the
// result is 0.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Returns the id of the order coded 'BIG', creating it with 50,000 bundles only when it is not
// there yet. Every benchmark on the same backend therefore shares one big order.
int bundleOrder(const Db &db)
{
    const QVariant have = db.scalar(QStringLiteral("SELECT MakeID FROM objMake WHERE MakeCode = 'BIG'"));
    if (!have.isNull())
        return have.toInt();
    Transaction tx(db);
    const int make = schema::insert(db, QStringLiteral("objMake"), {{QStringLiteral("MakeCode"), QStringLiteral("BIG")}}).toInt();
    Statement add(db, QStringLiteral("INSERT INTO datBind (makeID, BedNo, ColorID, SizeID, Qty, dateD) VALUES (?, ?, 1, 1, 20, '2026-12-01')"));
    // Puts 100 bundles on each bed: i = 12345 lands on bed 124, and the last bundle on bed 500.
    // Every bundle has colour 1, size 1 and quantity 20.
    for (int i = 0; i < bundleRows; ++i)
        add.run({make, 1 + i / 100});
    tx.commit();
    return make;
}

// Each iteration builds a fresh model and grid over the big order's bundles. processEvents lets
// the shown grid lay itself out and paint inside the timed section. The largest resident size seen
// is reported in MB, so 524,288 kB becomes 512.
void openBundleGrid(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    const int make = bundleOrder(db);
    long rss = 0;
    for (auto _ : state) {
        TableModel model(RowStore(db, QStringLiteral("datBind")));
        model.setScope(RowScope{{{QStringLiteral("makeID"), make}}, {}});
        model.select();
        TMyDBGrid grid;
        grid.setTableModel(&model);
        grid.resize(1000, 700);
        grid.show();
        QApplication::processEvents();
        rss = std::max(rss, residentKb());
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["residentMB"] = double(rss) / 1024.0;
}

// This is the floor for opening the grid: one query over the same order's bundles, with every
// column of every row read.
void readBundles(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    const int make = bundleOrder(db);
    for (auto _ : state) {
        // Every value of every row, as the grid must hold them (a floor that took one column of seven
        // would time a seventh of the reading).
        QSqlQuery q = db.exec(QStringLiteral("SELECT * FROM datBind WHERE makeID = ? ORDER BY bindID"), {make});
        // The column count is read once from the result's record, not per row.
        const int columns = q.record().count();
        int n = 0;
        while (q.next()) {
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(q.value(c));
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
}

// Changes Qty on model row 123 and posts it, as leaving an edited row would. `++value % 50 + 1`
// runs 22, 23, … up to 50, then wraps to 1. Each post therefore writes a value that differs from
// the previous one.
void saveBundle(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    const int make = bundleOrder(db);
    TableModel model(RowStore(db, QStringLiteral("datBind")));
    model.setScope(RowScope{{{QStringLiteral("makeID"), make}}, {}});
    model.select();
    const int qty = model.fieldIndex(QStringLiteral("Qty"));
    int value = 20;
    for (auto _ : state) {
        model.setData(model.index(123, qty), ++value % 50 + 1);
        if (!model.post())
            state.SkipWithError("save refused");
    }
}

void updateBundle(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    const int make = bundleOrder(db);
    // Picks the bundle whose id is 123 above the order's lowest bundle id. It is computed once,
    // before the loop.
    const int bundle = db.scalar(QStringLiteral("SELECT min(bindID) + 123 FROM datBind WHERE makeID = ?"), {make}).toInt();
    int value = 20;
    for (auto _ : state)
        db.run(QStringLiteral("UPDATE datBind SET Qty = ? WHERE bindID = ?"), {++value % 50 + 1, bundle});
}

} // namespace

// Registers six benchmarks for each configured backend; opening and reading the grid run only 3
// iterations each. The Ratios reporter collects times and counters by benchmark name. Afterwards,
// the printout compares opening against reading and saving against one UPDATE. It is guarded
// against a zero read or update time.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        benchmark::RegisterBenchmark(("sortOrders/lackQty/" + b).c_str(), sortBy, backend, "lackQty")->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sortOrders/MakeCode/" + b).c_str(), sortBy, backend, "MakeCode")->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("openBundleGrid/" + b).c_str(), openBundleGrid, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("readBundles/" + b).c_str(), readBundles, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("saveBundle/" + b).c_str(), saveBundle, backend)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("updateBundle/" + b).c_str(), updateBundle, backend)->Unit(benchmark::kMillisecond);
    }
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        const double open = reporter.time["openBundleGrid/" + b], read = reporter.time["readBundles/" + b];
        const double save = reporter.time["saveBundle/" + b], update = reporter.time["updateBundle/" + b];
        if (read > 0 && update > 0)
            std::printf("%s: the %d-bundle grid opens in %.0f ms (%.2f× reading its rows, %.0f ms) with %.0f MB resident; "
                        "a row saves in %.2f ms (%.2f× one UPDATE, %.2f ms)\n",
                        b.c_str(), bundleRows, open, open / read, read, reporter.counters["openBundleGrid/" + b]["residentMB"],
                        save, save / update, update);
    }
    benchmark::Shutdown();
    return 0;
}
