// Start-up to the login dialog on the embedded database, as main() does it (the data folder prepared, the
// database provided from the shipped image on a first start, the tool connection opened, the login dialog
// shown), against the floor of opening the database file and reading its version.
#include "app/AppStartup.h"
#include "app/TtataimaFrm.h"
#include "bench/Ratios.h"
#include "data/Database.h"
#include "data/IniFile.h"
#include "data/Login.h"
#include "data/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

QString imageFolder()
{
    return QFileInfo(QStringLiteral(QORVEL_IMAGE)).path();
}

void toLogin(benchmark::State &state, bool firstStart)
{
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = dir.filePath(QStringLiteral("data%1").arg(firstStart ? ++run : 0));
        IniFile ini(dir.filePath(QStringLiteral("Revudov.ini")));
        ini.setValue(QStringLiteral("DB"), QStringLiteral("Data Source"), folder);
        if (!firstStart && !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("qvsc.db")))) {
            Workspace warm;
            prepareDatabase(warm.dc, ini, imageFolder());
        }
        state.ResumeTiming();
        {
            Workspace ws;
            std::unique_ptr<LoginBackend> backend = prepareDatabase(ws.dc, ini, imageFolder());
            if (!backend) {
                state.SkipWithError("start-up failed");
                break;
            }
            LoginSession session(*backend, ws, ini);
            TtataimaFrm login(session);
            login.show();
            QApplication::processEvents();
            benchmark::DoNotOptimize(login.isVisible());
        }
        state.PauseTiming();
        QSqlDatabase::removeDatabase(QString::fromLatin1(TdcFrm::mainConnection));
        state.ResumeTiming();
    }
}

void openAndRead(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    {
        IniFile ini(dir.filePath(QStringLiteral("Revudov.ini")));
        ini.setValue(QStringLiteral("DB"), QStringLiteral("Data Source"), folder);
        Workspace warm;
        prepareDatabase(warm.dc, ini, imageFolder());
    }
    int n = 0;
    for (auto _ : state) {
        ConnectionSpec spec;
        spec.database = QDir(folder).filePath(QStringLiteral("qvsc.db"));
        const QString name = QStringLiteral("raw%1").arg(++n);
        {
            const Db db = Db::open(spec, name);
            benchmark::DoNotOptimize(db.scalar(QStringLiteral("SELECT max(version) FROM sysVersion")));
        }
        Db::remove(name);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("startToLogin/first", toLogin, true)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("startToLogin/again", toLogin, false)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("openAndRead", openAndRead)->Unit(benchmark::kMillisecond)->Iterations(10);
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double floor = reporter.time["openAndRead"];
    for (const char *name : {"startToLogin/first", "startToLogin/again"})
        if (floor > 0)
            std::printf("%s: %.1f ms to the login dialog, %.1f× opening the file and reading its version (%.1f ms)\n", name,
                        reporter.time[name], reporter.time[name] / floor, floor);
    benchmark::Shutdown();
    return 0;
}
