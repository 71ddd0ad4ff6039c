// Printing the tickets of 25,000 bundles with 4 printed steps each (100,000 tickets): staging them four to
// a row and laying out every page of the shipped ticket project; on each configured engine.
//
// The staging alone is compared with its raw SQL: the same statements (clearing the user's earlier print,
// the new print id, the numbering INSERT…SELECT, the read-back of every row and column), written out here
// and run straight through QSqlQuery in one transaction, so that the ratio is what our layer adds. The
// bare copy of the view's rows (no numbering, no read-back) is printed as well, for what the numbering
// itself costs.
#include "data/schema/Schema.h"
#include "data/engine/Database.h"
#include "output/Report.h"
#include "production/internal/TicketPrintDb.h"
#include "tests/support/TestDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include "bench/Ratios.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <map>

namespace {

// 25,000 bundles with four printed steps each make 100,000 tickets. At four to a row that is one
// staged row per bundle, which the row-count checks below expect.
constexpr int bundleCount = 25000, printedSteps = 4;

// The static folder lives as long as the program, so each backend's database built in it outlasts
// every benchmark that uses it.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Builds each backend's factory once and caches it in the static map, so every benchmark for that
// backend shares the same data. The data is one colour, size and process, one make with six steps,
// and 25,000 bundles, all inserted in one transaction. It also adds the bareTickets table that
// bareInsertSelect copies into.
Db factory(const QString &backend)
{
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (it != made.end())
        return it->second;
    Db db = createTestDatabase(backend, folder().path(), QStringLiteral("benchtickets"));
    Transaction tx(db);
    schema::insert(db, QStringLiteral("objColor"), {{QStringLiteral("ColorCode"), QStringLiteral("藏青")}});
    schema::insert(db, QStringLiteral("objSize"), {{QStringLiteral("sizeCode"), QStringLiteral("XXL")}});
    schema::insert(db, QStringLiteral("objProcess"), {{QStringLiteral("ProcessCode"), QStringLiteral("上领子")}});
    const int make = schema::insert(db, QStringLiteral("objMake"), {{QStringLiteral("MakeCode"), QStringLiteral("M2026-001")}}).toInt();
    // Steps 1 to 4 get printt 1 and steps 5 and 6 get 0, so the make also has steps that are not
    // printed.
    for (int step = 1; step <= printedSteps + 2; ++step)
        schema::insert(db, QStringLiteral("objMakeOrder"), {{QStringLiteral("MakeID"), make}, {QStringLiteral("PorderID"), step},
                                                   {QStringLiteral("ProcessID"), 1}, {QStringLiteral("printt"), step <= printedSteps ? 1 : 0}});
    // Prepared once and run per bundle. The bed number rises by one every hundred bundles: bundles
    // 1 to 99 get bed 1, bundle 100 gets bed 2.
    Statement bundle(db, QStringLiteral("INSERT INTO datBind (makeID, BedNo, ColorID, SizeID, Qty) VALUES (?, ?, 1, 1, 20)"));
    for (int b = 1; b <= bundleCount; ++b)
        bundle.run({make, 1 + b / 100});
    tx.commit();
    db.execDdl(QStringLiteral("CREATE TABLE bareTickets (bindID integer, PorderID integer, makeCode varchar(20), "
                              "sizeCode varchar(10), BedNo integer, qty integer, ProcessCode varchar(30), colorCode varchar(10))"));
    return made.emplace(backend, db).first->second;
}

// Opens the shipped ticket.rav from beside the binary on the first call. The same open project
// serves stageAndLayOut and layoutOnly afterwards.
ReportProject &ticketProject()
{
    static ReportProject project;
    if (!project.isOpen()) {
        project.setProjectFile(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ticket.rav")));
        project.open();
    }
    return project;
}

// Each iteration stages the whole range and lays out every page. firstPageMs keeps the last
// iteration's time from the start of staging until page 0 is ready, which is what a preview waits
// for.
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
        // Read before the remaining pages, so it covers staging plus exactly one page.
        firstPage = double(timer.nsecsElapsed()) / 1e6;
        for (int i = 1; i < layout->pageCount(); ++i)
            benchmark::DoNotOptimize(layout->page(i));
        // Four tickets per row means the row count must equal the bundle count; any other count
        // marks the run as failed.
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

// Stages once outside the loop, so only the layout of every page is timed.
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

// Copies the view's rows as they are, with no numbering and no read-back. The earlier copy is
// deleted inside the same transaction, so each iteration starts from an empty table.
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

// The staging statements as raw SQL text, per engine. The ticket number: the step in 3 digits and the
// bundle in 7, zero-filled, none when either does not fit.
const char *const ticketNumber =
    "CASE WHEN PorderID BETWEEN 0 AND 999 AND bindID BETWEEN 0 AND 9999999 THEN "
    "substr('000' || CAST(PorderID AS TEXT), length(CAST(PorderID AS TEXT)) + 1) || "
    "substr('0000000' || CAST(bindID AS TEXT), length(CAST(bindID AS TEXT)) + 1) END";
// Pairs a temprint column prefix with its source column. The barcode takes the ticket expression
// above: step 2 and bundle 345 give '002' followed by '0000345', that is 0020000345.
const char *const fields[][2] = {{"BindID", "bindID"},     {"ProcessID", "PorderID"}, {"barcode", "ticket"},
                                 {"makeCode", "makeCode"}, {"SizeCode", "sizeCode"},  {"BedNo", "BedNo"},
                                 {"Qty", "qty"},           {"ProcessCode", "ProcessCode"}};

// Builds the numbering INSERT…SELECT into temprint: printID, ColorCode, and eight fields for each
// of four positions, 34 columns in all. Both forms number each bundle's tickets by step with
// row_number. The server form pivots rows into positions with GROUP BY; the other form self-joins
// the numbered rows.
QString rawStaging(bool server)
{
    QStringList targets{QStringLiteral("printID"), QStringLiteral("ColorCode")};
    QStringList values;
    QStringList joins;
    // The first placeholder is the print id. The colour comes from the row's first position.
    if (server)
        values << QStringLiteral("CAST(? AS INTEGER)") << QStringLiteral("max(CASE WHEN pos = 0 THEN colorCode END)");
    else
        values << QStringLiteral("CAST(? AS INTEGER)") << QStringLiteral("p1.colorCode");
    for (int position = 1; position <= 4; ++position) {
        for (const auto &f : fields) {
            targets << QLatin1String(f[0]) + QString::number(position);
            values << (server ? QStringLiteral("max(CASE WHEN pos = %1 THEN %2 END)").arg(position - 1).arg(QLatin1String(f[1]))
                              : QStringLiteral("p%1.%2").arg(position).arg(QLatin1String(f[1])));
        }
        // p1 is the ticket that starts a row. Positions 2 to 4 are LEFT JOINed to the tickets
        // numbered one to three after it, so a bundle whose ticket count is not a multiple of four
        // leaves the last columns empty.
        if (position > 1)
            joins << QStringLiteral("LEFT JOIN numbered p%1 ON p%1.bindID = p1.bindID AND p%1.n = p1.n + %2").arg(position).arg(position - 1);
    }
    // Here n becomes a row and a position: n = 6 gives row (6-1)/4 = 1 and position (6-1)%4 = 1.
    // max(CASE …) then gathers each position's value into that row's columns. The print id
    // placeholder comes first in the text, before the range.
    if (server)
        return QStringLiteral("INSERT INTO temprint (%1) SELECT %2 FROM ("
                              "SELECT bindID, PorderID, makeCode, sizeCode, BedNo, qty, ProcessCode, colorCode, ticket, "
                              "(n - 1) / 4 AS rowNo, (n - 1) % 4 AS pos FROM ("
                              "SELECT bindID, PorderID, makeCode, sizeCode, BedNo, qty, ProcessCode, colorCode, %3 AS ticket, "
                              "row_number() OVER (PARTITION BY bindID ORDER BY PorderID) AS n "
                              "FROM vwTicket WHERE bindID BETWEEN ? AND ?) numbered) placed GROUP BY bindID, rowNo")
            .arg(targets.join(QLatin1Char(',')), values.join(QLatin1Char(',')), QLatin1String(ticketNumber));
    // In this form the range placeholders sit in the WITH clause, before the print id in the
    // SELECT list, which is why the bind order differs in rawStage.
    return QStringLiteral("WITH numbered AS (SELECT bindID, PorderID, makeCode, sizeCode, BedNo, qty, ProcessCode, colorCode, "
                          "%4 AS ticket, row_number() OVER (PARTITION BY bindID ORDER BY PorderID) AS n "
                          "FROM vwTicket WHERE bindID BETWEEN ? AND ?) "
                          "INSERT INTO temprint (%1) SELECT %2 FROM numbered p1 %3 WHERE (p1.n - 1) % 4 = 0")
        .arg(targets.join(QLatin1Char(',')), values.join(QLatin1Char(',')), joins.join(QLatin1Char(' ')),
             QLatin1String(ticketNumber));
}

// Reads back every staged column, field by field across the four positions, then ColorCode, in
// order of each row's first bundle and step.
QString rawReading()
{
    QStringList names;
    for (const auto &f : fields)
        for (int position = 1; position <= 4; ++position)
            names << QLatin1String(f[0]) + QString::number(position);
    names << QStringLiteral("ColorCode");
    return QStringLiteral("SELECT %1 FROM temprint WHERE printID = ? ORDER BY BindID1, ProcessID1").arg(names.join(QLatin1Char(',')));
}

// Skips the benchmark with `why` (kept alive for the reporter).
void skip(benchmark::State &state, const QString &why)
{
    // One static string serves every skip, so only the latest message survives; a later skip
    // replaces it.
    static std::string kept;
    kept = why.toStdString();
    state.SkipWithError(kept.c_str());
}

// Prepares, binds by position and executes. On failure it skips the benchmark with the driver's
// error and returns false, so callers can chain calls with || and stop at the first failure.
bool run(benchmark::State &state, QSqlQuery &q, const QString &sql, const QVariantList &binds = {})
{
    if (!q.prepare(sql)) {
        skip(state, q.lastError().text());
        return false;
    }
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!q.exec()) {
        skip(state, q.lastError().text());
        return false;
    }
    return true;
}

// The staging's own statements straight through the driver, in one transaction, every row and column of
// the print read back into memory.
void rawStage(benchmark::State &state, const QString &backend)
{
    const Db db = factory(backend);
    // Chooses the pivoting form of the staging for Postgres and the self-join form for the other
    // engines.
    const bool server = db.dialect().engine() == DbEngine::Postgres;
    const QString staging = rawStaging(server), reading = rawReading();
    const QString user = QStringLiteral("raw");
    for (auto _ : state) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Stamps are ISO date-times cut to 19 characters, to the second. dayAgo also clears any
        // print staged more than a day ago, not only this user's earlier one.
        const QString stamp = now.toString(Qt::ISODate).left(19), dayAgo = now.addDays(-1).toString(Qt::ISODate).left(19);
        QSqlQuery q(db.handle());
        // BEGIN IMMEDIATE makes SQLite take its write lock at the start rather than at the first
        // write.
        if (!q.exec(server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
            return skip(state, q.lastError().text());
        if (!run(state, q, QStringLiteral("DELETE FROM temprint WHERE printID IN (SELECT printID FROM datPrintJob WHERE ldbUser = ? "
                                          "OR stagedAt < ?)"), {user, dayAgo}) ||
            !run(state, q, QStringLiteral("DELETE FROM datPrintJob WHERE ldbUser = ? OR stagedAt < ?"), {user, dayAgo}) ||
            !run(state, q, QStringLiteral("INSERT INTO datPrintJob (ldbUser, stagedAt) VALUES (?, ?) RETURNING printID"), {user, stamp}))
            return;
        // RETURNING yields the new print id; 0 if no row came back. The empty loop drains the
        // result before the query object is reused.
        const qint64 printId = q.next() ? q.value(0).toLongLong() : 0;
        while (q.next()) {
        }
        // Binds match each form's placeholder order: the server text has the print id first, the
        // other text has the range first.
        if (!run(state, q, staging, server ? QVariantList{printId, 1, bundleCount} : QVariantList{1, bundleCount, printId}) ||
            !run(state, q, reading, {printId}))
            return;
        QList<QVariantList> rows;
        const int columns = q.record().count();
        while (q.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i)
                row << q.value(i);
            rows << row;
        }
        // Releases the read's result set before COMMIT is sent on the same connection.
        q.finish();
        if (!q.exec(QStringLiteral("COMMIT")))
            return skip(state, q.lastError().text());
        if (rows.size() != bundleCount)
            return state.SkipWithError("wrong number of ticket rows");
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetItemsProcessed(state.iterations() * bundleCount * printedSteps);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Registers five benchmarks per configured backend, each fixed at three iterations, so a run's
    // time stays bounded.
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        benchmark::RegisterBenchmark(("ticketPrint/" + b).c_str(), stageAndLayOut, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("stageOnly/" + b).c_str(), stageOnly, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("layoutOnly/" + b).c_str(), layoutOnly, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("rawStage/" + b).c_str(), rawStage, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("bareInsertSelect/" + b).c_str(), bareInsertSelect, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    // The reporter keeps each benchmark's time and counters by name, for the summary lines printed
    // after the run.
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        const double print = reporter.time["ticketPrint/" + b], stage = reporter.time["stageOnly/" + b],
                     raw = reporter.time["rawStage/" + b], bare = reporter.time["bareInsertSelect/" + b];
        // The ratio is printed only when the raw run yielded a time, so a skipped raw run never
        // causes a division by zero.
        if (raw > 0)
            std::printf("%s: staging 100k tickets takes %.0f ms, %.2f× the same statements in raw SQL (%.0f ms); "
                        "the bare copy of the view's rows, unnumbered and not read back, takes %.0f ms\n",
                        b.c_str(), stage, stage / raw, raw, bare);
        // firstPageMs is read from the ticketPrint benchmark's counters, reported alongside the
        // full staging and layout time.
        std::printf("%s: staging and laying out 100k tickets takes %.0f ms; the preview's first page is ready after %.0f ms\n",
                    b.c_str(), print, reporter.counters["ticketPrint/" + b]["firstPageMs"]);
    }
    benchmark::Shutdown();
    return 0;
}
