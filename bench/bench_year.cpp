// A year of 自由统计 by department and group, as a user meets it, on the benchmarks' generated factory
// (bench/BenchFactory.h: 5,000,000 scans of 2025 and the finishers' hand entries; fewer with
// QORVEL_BENCH_SCANS), on each configured engine:
//
// cli/*     `qorvel-cli report free --from 2025-01-01 --to 2025-12-31 --by 部门 --by 班组` started as a
//           process of its own until it has ended (the database opened, the login, the sums, the CSV
//           written);
// window/*  a freshly opened 自由统计 window (a new main connection, the window made, 部门 and 班组 ticked, the
//           year picked, OK: the read in the background until the grid shows it), offscreen;
// bare/*    the same sums in one bare SQL statement over the records, on a fresh connection;
// windowAll/*  the same window with every dimension ticked: the largest grid, a row per worker, day, order
//           and step;
// every/DIMENSIONS/*  each of the 64 combinations of 日期, 订单, 工序, 部门, 班组 and 工号 (none to all six) over
//           the year, as `qorvel-cli report free … --sum-csv` started as a process of its own, once each (the
//           slowest read every row the database keeps for the year), and everyBare/DIMENSIONS/* its floor: the
//           bare aggregate over the year's records by the keys the dimensions come from, on a fresh
//           connection; a table of them is printed at the end (MISS: over 2 s or over 0.4× the floor).
//
// The server's database is `qvsc`, the name the program connects to: made on the test server for the run
// (refused when one is there already) and dropped after it.
#include "analysis/gui/AnalysisForms.h"
#include "bench/BenchFactory.h"
#include "bench/Ratios.h"
#include "data/store/Connections.h"
#include "data/store/EngineOps.h"
#include "data/schema/SchemaSetup.h"
#include "widgets/WindowWorkspace.h"
#include "tests/support/TestDb.h"
#include "widgets/ResultModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

const QDate yearStart(2025, 1, 1), yearEnd(2025, 12, 31);

struct Factory
{
    ConnectionSpec where;   // how the program reaches it
    QStringList cliTarget; // qorvel-cli's global options that open it
    bool made = false;
};

std::map<QString, Factory> factories;

ConnectionSpec serverAt(const QString &database)
{
    ConnectionSpec where;
    where.engine = DbEngine::Postgres;
    where.host = qEnvironmentVariable("QORVEL_PG_HOST");
    where.port = qEnvironmentVariableIntValue("QORVEL_PG_PORT");
    where.database = database;
    return where;
}

// The generated factory of `backend`, made once per run: an embedded file, or the server's `qvsc`.
const Factory &factory(const QString &backend)
{
    auto it = factories.find(backend);
    if (it != factories.end())
        return it->second;
    Factory f;
    if (backend == QLatin1String("postgres")) {
        f.where = serverAt(QStringLiteral("qvsc"));
        Db::withConnection(serverAt(QStringLiteral("postgres")), QStringLiteral("year-maintenance"), [&](Db &m) {
            if (!m.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = 'qvsc'")).isNull())
                throw DbError(QStringLiteral("the test server has a database qvsc already: not touched"));
            PostgresOps::createDatabase(m, QStringLiteral("qvsc"));
        });
        f.made = true;
        const QString ini = benchfactory::folder().filePath(QStringLiteral("Revudov.ini"));
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly))
            throw DbError(QStringLiteral("cannot write ") + ini);
        file.write(QStringLiteral("[DB]\nProvider=QPSQL\nData Source=%1\nPort=%2\n").arg(f.where.host).arg(f.where.port).toUtf8());
        f.cliTarget = {QStringLiteral("--ini"), ini};
    } else {
        f.where.database = benchfactory::folder().filePath(QStringLiteral("year.db"));
        f.cliTarget = {QStringLiteral("--db"), f.where.database};
    }
    Db::withConnection(f.where, QStringLiteral("year-generate"), [](Db &db) {
        schema::create(db);
        benchfactory::generate(db);
    });
    return factories.emplace(backend, f).first->second;
}

void dropMade()
{
    for (const auto &[backend, f] : factories)
        if (f.made)
            Db::withConnection(serverAt(QStringLiteral("postgres")), QStringLiteral("year-maintenance"), [](Db &m) {
                m.execDdl(QStringLiteral("DROP DATABASE IF EXISTS qvsc WITH (FORCE)"));
            });
}

void skip(benchmark::State &state, const QString &why)
{
    static std::string kept;
    kept = why.toStdString();
    state.SkipWithError(kept.c_str());
}

std::map<std::string, qint64> pieces; // the year's pieces each path read, to check they agree

void cli(benchmark::State &state, const QString &backend)
{
    const Factory &f = factory(backend);
    const QString csv = benchfactory::folder().filePath(QStringLiteral("year-%1.csv").arg(backend));
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qorvel-cli"));
    const QStringList args = f.cliTarget + QStringList{QStringLiteral("report"), QStringLiteral("free"), QStringLiteral("--from"),
                                                       yearStart.toString(Qt::ISODate), QStringLiteral("--to"),
                                                       yearEnd.toString(Qt::ISODate), QStringLiteral("--by"), QStringLiteral("部门"),
                                                       QStringLiteral("--by"), QStringLiteral("班组"), QStringLiteral("--sum-csv"), csv};
    for (auto _ : state) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            skip(state, QStringLiteral("qorvel-cli failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
            return;
        }
    }
    // The sums line: 条数, 数量, 金额.
    QFile sums(csv);
    if (sums.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(sums.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        pieces["cli/" + backend.toStdString()] = lines.value(1).section(QLatin1Char(','), 1, 1).toLongLong();
    }
}

// The six dimensions as the command line names them, in the window's order; a combination is a bit mask.
const char *const dimensionNames[] = {"日期", "订单", "工序", "部门", "班组", "工号"};

QString comboName(int mask)
{
    QStringList names;
    for (int d = 0; d < 6; ++d)
        if (mask & (1 << d))
            names << QString::fromUtf8(dimensionNames[d]);
    return names.isEmpty() ? QStringLiteral("(合计)") : names.join(QLatin1Char('+'));
}

std::map<std::string, QStringList> sumLines; // each combination's 条数, 数量, 金额 by benchmark name

void every(benchmark::State &state, const QString &backend, int mask)
{
    const Factory &f = factory(backend);
    const QString csv = benchfactory::folder().filePath(QStringLiteral("every-%1-%2.csv").arg(backend).arg(mask));
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qorvel-cli"));
    QStringList args = f.cliTarget + QStringList{QStringLiteral("report"), QStringLiteral("free"), QStringLiteral("--from"),
                                                 yearStart.toString(Qt::ISODate), QStringLiteral("--to"), yearEnd.toString(Qt::ISODate)};
    for (int d = 0; d < 6; ++d)
        if (mask & (1 << d))
            args << QStringLiteral("--by") << QString::fromUtf8(dimensionNames[d]);
    args << QStringLiteral("--sum-csv") << csv;
    for (auto _ : state) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            skip(state, QStringLiteral("qorvel-cli failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
            return;
        }
    }
    QFile sums(csv);
    if (sums.open(QIODevice::ReadOnly))
        sumLines["every/" + std::to_string(mask) + "/" + backend.toStdString()] =
            QString::fromUtf8(sums.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).value(1).split(QLatin1Char(','));
}

// `all`: every dimension ticked (the largest grid: a row per worker, day, order and step); otherwise 部门 and
// 班组.
void window(benchmark::State &state, const QString &backend, bool all)
{
    const Factory &f = factory(backend);
    qint64 qty = 0;
    for (auto _ : state) {
        {
            WindowWorkspace ws;
            ws.login = administratorLogin();
            ws.dc.mainDb = Db::open(f.where, QLatin1String(Connections::mainConnection));
            TrptFreeFrm form(ws);
            static_cast<QWidget &>(form).show();
            for (QCheckBox *box : {form.chkDate, form.chkPO, form.chkProcess, form.chkStaff})
                box->setChecked(all);
            form.chkWorkshop->setChecked(true);
            form.chkShopgroup->setChecked(true);
            form.cbbDateB->setDate(yearStart);
            form.cbbDateE->setDate(yearEnd);
            form.btnOKClick();
            qty = form.lblSumQty->text().toLongLong();
            benchmark::DoNotOptimize(form.result()->rowCount());
        }
        Db::remove(QLatin1String(Connections::mainConnection));
    }
    pieces[(all ? "windowAll/" : "window/") + backend.toStdString()] = qty;
}

// A combination's floor: the bare aggregate over the year's records by the keys its dimensions come from
// (the day, the order, the order's step, the worker), on a fresh connection, every row read.
void everyBare(benchmark::State &state, const QString &backend, int mask)
{
    const Factory &f = factory(backend);
    QStringList keys;
    if (mask & 1)
        keys << QStringLiteral("dateD");
    if (mask & (2 | 4))
        keys << QStringLiteral("makeID");
    if (mask & 4)
        keys << QStringLiteral("PorderID");
    if (mask & (8 | 16 | 32))
        keys << QStringLiteral("staffID");
    const QString k = keys.isEmpty() ? QStringLiteral("1 AS one") : keys.join(QStringLiteral(", "));
    const QString g = keys.isEmpty() ? QString() : QStringLiteral(" GROUP BY ") + keys.join(QStringLiteral(", "));
    const QString sql = QStringLiteral("SELECT %1, sum(qty), sum(money) FROM (SELECT %1, qty, money FROM datScan WHERE dateD BETWEEN ? AND ? "
                                       "UNION ALL SELECT %1, qty, money FROM datHand WHERE dateD BETWEEN ? AND ?) x%2")
                            .arg(k, g);
    const int sums = std::max<int>(1, int(keys.size()));
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("every-bare-%1-%2").arg(mask).arg(++n);
        benchmark::DoNotOptimize(Db::withConnection(f.where, name, [&](Db &db) {
            QSqlQuery q = db.exec(sql, {yearStart, yearEnd, yearStart, yearEnd});
            qint64 sum = 0;
            while (q.next())
                sum += q.value(sums).toLongLong();
            return sum;
        }));
    }
}

// The sums as one statement would read them from the records: each table's rows of the year through its
// worker-and-day index, grouped by worker, then by department and group.
const QString bareSql = QStringLiteral(
    "SELECT d.deptCode, st.GroupNo, sum(x.q), sum(x.m) FROM ("
    "SELECT staffID, sum(qty) AS q, sum(money) AS m FROM datScan WHERE dateD BETWEEN ? AND ? GROUP BY staffID "
    "UNION ALL SELECT staffID, sum(qty), sum(money) FROM datHand WHERE dateD BETWEEN ? AND ? GROUP BY staffID) x "
    "LEFT JOIN objStaff st ON st.StaffID = x.staffID LEFT JOIN objDept d ON d.deptID = st.DeptID "
    "GROUP BY d.deptCode, st.GroupNo");

void bare(benchmark::State &state, const QString &backend)
{
    const Factory &f = factory(backend);
    qint64 qty = 0;
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("year-bare-%1").arg(++n);
        qty = Db::withConnection(f.where, name, [](Db &db) {
            QSqlQuery q = db.exec(bareSql, {yearStart, yearEnd, yearStart, yearEnd});
            qint64 sum = 0;
            while (q.next())
                sum += q.value(2).toLongLong();
            return sum;
        });
    }
    pieces["bare/" + backend.toStdString()] = qty;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        benchmark::RegisterBenchmark(("bare/" + b).c_str(), bare, backend)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("cli/" + b).c_str(), cli, backend)->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("window/" + b).c_str(), window, backend, false)->Unit(benchmark::kMillisecond)->Iterations(5);
        benchmark::RegisterBenchmark(("windowAll/" + b).c_str(), window, backend, true)->Unit(benchmark::kMillisecond)->Iterations(3);
        for (int mask = 0; mask < 64; ++mask) {
            benchmark::RegisterBenchmark(("every/" + std::to_string(mask) + "/" + b).c_str(), every, backend, mask)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("everyBare/" + std::to_string(mask) + "/" + b).c_str(), everyBare, backend, mask)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    Ratios reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        dropMade();
        return 1;
    }
    dropMade();
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        const double floor = reporter.time["bare/" + b];
        if (floor <= 0)
            continue;
        for (const char *path : {"cli", "window", "windowAll"}) {
            if (!reporter.time.count(std::string(path) + "/" + b))
                continue;
            const std::string name = std::string(path) + "/" + b;
            std::printf("%s: a year by %s %.0f ms, %.2f× the bare SQL by department and group (%.0f ms)%s\n", name.c_str(),
                        std::string(path) == "windowAll" ? "every dimension" : "department and group", reporter.time[name],
                        reporter.time[name] / floor, floor, reporter.time[name] <= 2000 ? "" : " — over the 2 s target");
            if (std::string(path) != "windowAll" && pieces[name] != pieces["bare/" + b])
                std::printf("%s: %lld pieces, the bare SQL %lld: they differ\n", name.c_str(), static_cast<long long>(pieces[name]),
                            static_cast<long long>(pieces["bare/" + b]));
        }
    }
    // Every combination: its rows and its time on each engine, and whether its pieces are the year's.
    const QStringList backends = configuredBackends();
    bool anyCombination = false;
    for (int mask = 0; mask < 64; ++mask)
        for (const QString &backend : backends)
            anyCombination = anyCombination || reporter.time.count("every/" + std::to_string(mask) + "/" + backend.toStdString());
    if (anyCombination) {
        std::printf("\n| Dimensions | Rows |");
        for (const QString &backend : backends)
            std::printf(" %s |", qPrintable(backend));
        std::printf("\n|---|---|");
        for (qsizetype i = 0; i < backends.size(); ++i)
            std::printf("---|");
        std::printf("\n");
        for (int mask = 0; mask < 64; ++mask) {
            QString rows;
            QString cells;
            for (const QString &backend : backends) {
                const std::string name = "every/" + std::to_string(mask) + "/" + backend.toStdString();
                const auto at = reporter.time.find(name);
                if (at == reporter.time.end()) {
                    cells += QStringLiteral(" |");
                    continue;
                }
                const QStringList line = sumLines[name];
                if (rows.isEmpty())
                    rows = line.value(0);
                const bool same = line.value(1).toLongLong() == pieces["bare/" + backend.toStdString()];
                const double floor = reporter.time["everyBare/" + std::to_string(mask) + "/" + backend.toStdString()];
                const bool within = at->second <= 2000 && (floor <= 0 || at->second <= 0.4 * floor);
                cells += QStringLiteral(" %1 ms%4%2%3 |")
                             .arg(at->second, 0, 'f', 0)
                             .arg(within ? QString() : QStringLiteral(" **MISS**"))
                             .arg(same || !pieces.count("bare/" + backend.toStdString()) ? QString() : QStringLiteral(" (pieces differ)"))
                             .arg(floor > 0 ? QStringLiteral(" (%1×)").arg(at->second / floor, 0, 'f', 2) : QString());
            }
            std::printf("| %s | %s |%s\n", qPrintable(comboName(mask)), qPrintable(rows), qPrintable(cells));
        }
    }
    benchmark::Shutdown();
    return 0;
}
