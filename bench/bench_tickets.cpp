// Printing the tickets of 25,000 bundles with 4 printed steps each (100,000 tickets): staging them four to
// a row and laying out every page of the shipped ticket project, against the bare INSERT…SELECT of the
// same rows; on each configured engine. Prints the ratio.
#include "data/Database.h"
#include "output/Report.h"
#include "production/TicketPrint.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include "bench/Ratios.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

constexpr int bundleCount = 25000, printedSteps = 4;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

Db factory(const QString &backend)
{
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (it != made.end())
        return it->second;
    Db db = createTestDatabase(backend, folder().path(), QStringLiteral("benchtickets"));
    Transaction tx(db);
    db.insert(QStringLiteral("objColor"), {{QStringLiteral("ColorCode"), QStringLiteral("藏青")}});
    db.insert(QStringLiteral("objSize"), {{QStringLiteral("sizeCode"), QStringLiteral("XXL")}});
    db.insert(QStringLiteral("objProcess"), {{QStringLiteral("ProcessCode"), QStringLiteral("上领子")}});
    const int make = db.insert(QStringLiteral("objMake"), {{QStringLiteral("MakeCode"), QStringLiteral("M2026-001")}}).toInt();
    for (int step = 1; step <= printedSteps + 2; ++step)
        db.insert(QStringLiteral("objMakeOrder"), {{QStringLiteral("MakeID"), make}, {QStringLiteral("PorderID"), step},
                                                   {QStringLiteral("ProcessID"), 1}, {QStringLiteral("printt"), step <= printedSteps ? 1 : 0}});
    Statement bundle(db, QStringLiteral("INSERT INTO datBind (makeID, BedNo, ColorID, SizeID, Qty) VALUES (?, ?, 1, 1, 20)"));
    for (int b = 1; b <= bundleCount; ++b)
        bundle.run({make, 1 + b / 100});
    tx.commit();
    db.execDdl(QStringLiteral("CREATE TABLE bareTickets (bindID integer, PorderID integer, makeCode varchar(20), "
                              "sizeCode varchar(10), BedNo integer, qty integer, ProcessCode varchar(30), colorCode varchar(10))"));
    return made.emplace(backend, db).first->second;
}

ReportProject &ticketProject()
{
    static ReportProject project;
    if (!project.isOpen()) {
        project.setProjectFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ticket.rav")));
        project.open();
    }
    return project;
}

void stageAndLayOut(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    double firstPage = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const tickets::StagedPrint print = tickets::stage(db, QStringLiteral("bench"), 1, bundleCount);
        const std::unique_ptr<ReportLayout> layout = ticketProject().layout(QStringLiteral("report1"), print.rows);
        benchmark::DoNotOptimize(layout->page(0));
        firstPage = double(timer.nsecsElapsed()) / 1e6;
        for (int i = 1; i < layout->pageCount(); ++i)
            benchmark::DoNotOptimize(layout->page(i));
        if (print.rows.rowCount() != bundleCount)
            state.SkipWithError("wrong number of ticket rows");
    }
    state.counters["firstPageMs"] = firstPage;
    state.SetItemsProcessed(state.iterations() * bundleCount * printedSteps);
}

// The two halves apart: the staging transaction, and the layout of every page of its rows.
void stageOnly(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    for (auto _ : state)
        benchmark::DoNotOptimize(tickets::stage(db, QStringLiteral("bench"), 1, bundleCount));
}

void layoutOnly(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    const tickets::StagedPrint print = tickets::stage(db, QStringLiteral("bench"), 1, bundleCount);
    for (auto _ : state) {
        const std::unique_ptr<ReportLayout> layout = ticketProject().layout(QStringLiteral("report1"), print.rows);
        for (int i = 0; i < layout->pageCount(); ++i)
            benchmark::DoNotOptimize(layout->page(i));
    }
}

void bareInsertSelect(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    for (auto _ : state) {
        Transaction tx(db);
        db.run(QStringLiteral("DELETE FROM bareTickets"));
        db.run(QStringLiteral("INSERT INTO bareTickets SELECT bindID, PorderID, makeCode, sizeCode, BedNo, qty, ProcessCode, "
                              "colorCode FROM vwTicket WHERE bindID BETWEEN ? AND ?"),
               {1, bundleCount});
        tx.commit();
    }
    state.SetItemsProcessed(state.iterations() * bundleCount * printedSteps);
}


} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        benchmark::RegisterBenchmark(("ticketPrint/" + b).c_str(), stageAndLayOut, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("stageOnly/" + b).c_str(), stageOnly, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("layoutOnly/" + b).c_str(), layoutOnly, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("bareInsertSelect/" + b).c_str(), bareInsertSelect, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        const double print = reporter.time["ticketPrint/" + b], bare = reporter.time["bareInsertSelect/" + b];
        if (bare > 0)
            std::printf("%s: staging and laying out 100k tickets takes %.0f ms, %.2f× the bare INSERT…SELECT (%.0f ms); "
                        "the preview's first page is ready after %.0f ms\n",
                        b.c_str(), print, print / bare, bare, reporter.counters["ticketPrint/" + b]["firstPageMs"]);
    }
    benchmark::Shutdown();
    return 0;
}
