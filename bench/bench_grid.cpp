// The order list's grid with 5,000 orders: sorting it by the computed 尚缺数 against sorting it by 制单号,
// on each configured engine.
#include "data/Database.h"
#include "production/Orders.h"
#include "tests/support/TestDb.h"
#include "widgets/GridProxy.h"
#include "widgets/TableModel.h"

#include <QCoreApplication>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

namespace {

constexpr int orderCount = 5000;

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
    for (int i = 0; i < orderCount; ++i)
        add.run({QStringLiteral("M%1").arg((i * 7919) % orderCount, 5, 10, QLatin1Char('0')), QStringLiteral("S"),
                 (i * 37) % 1000 + 100, (i * 13) % 100});
    tx.commit();
    return made.emplace(backend, db).first->second;
}

void sortBy(benchmark::State &state, const QString &backend, const char *field)
{
    TableModel model(factory(backend), QStringLiteral("objMake"));
    model.addComputedColumn(QStringLiteral("lackQty"), [](const QSqlRecord &r) { return orders::lackOf(r, "qty", "sendQty"); });
    model.select();
    GridProxy proxy;
    proxy.setSourceModel(&model);
    const int column = model.fieldIndex(QLatin1String(field));
    for (auto _ : state) {
        proxy.sort(-1);
        proxy.sortAscending(column);
        benchmark::DoNotOptimize(proxy.index(0, 0).data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        benchmark::RegisterBenchmark(("sortOrders/lackQty/" + b).c_str(), sortBy, backend, "lackQty")->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sortOrders/MakeCode/" + b).c_str(), sortBy, backend, "MakeCode")->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
