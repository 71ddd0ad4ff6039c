// Start-up to the login dialog on the embedded database, as main() does it (the data folder prepared, the
// database provided from the shipped image on a first start, the tool connection opened, the login dialog
// shown), against the floor of opening the database file and reading its version.
//
// launch/*: the real program started as a process (QT_QPA_PLATFORM=offscreen, QORVEL_QUIT_AT_LOGIN=1: it
// leaves once its login dialog is on screen) until it has ended, against the floor of starting a trivial
// Qt program (startup_floor) that shows a dialog and leaves the same way: loading Qt and the process
// itself are in both.
#include "app/AppStartup.h"
#include "app/LoginDialog.h"
#include "bench/Ratios.h"
#include "data/engine/Database.h"
#include "data/session/IniFile.h"
#include "data/session/Login.h"
#include "data/session/Workspace.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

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
            LoginDialog login(session);
            login.show();
            QApplication::processEvents();
            benchmark::DoNotOptimize(login.isVisible());
        }
        state.PauseTiming();
        QSqlDatabase::removeDatabase(QString::fromLatin1(Connections::mainConnection));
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
        ConnectionSpec target;
        target.database = QDir(folder).filePath(QStringLiteral("qvsc.db"));
        const QString name = QStringLiteral("raw%1").arg(++n);
        {
            const Db db = Db::open(target, name);
            benchmark::DoNotOptimize(db.scalar(QStringLiteral("SELECT max(version) FROM sysVersion")));
        }
        Db::remove(name);
    }
}

// Skips the benchmark with `why` (kept alive for the reporter).
void skip(benchmark::State &state, const QString &why)
{
    static std::string kept;
    kept = why.toStdString();
    state.SkipWithError(kept.c_str());
}

// Starts `program` with `args` and waits for its end; false (the benchmark skipped) when it failed.
bool launch(benchmark::State &state, const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QORVEL_QUIT_AT_LOGIN"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        skip(state, program + QStringLiteral(" did not start and leave: ") + QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

QString binary(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// The program launched to its login dialog: on a first start (a new data folder each time, the database
// copied from the image) or on a later one.
void launchToLogin(benchmark::State &state, bool firstStart)
{
    QTemporaryDir dir;
    int run = 0;
    const QString ini = dir.filePath(QStringLiteral("Revudov.ini"));
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = dir.filePath(QStringLiteral("data%1").arg(firstStart ? ++run : 0));
        {
            IniFile file(ini);
            file.setValue(QStringLiteral("DB"), QStringLiteral("Data Source"), folder);
        }
        if (!firstStart && !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("qvsc.db"))) &&
            !launch(state, binary("qorvel"), {QStringLiteral("--ini"), ini}))
            break;
        state.ResumeTiming();
        if (!launch(state, binary("qorvel"), {QStringLiteral("--ini"), ini}))
            break;
        state.PauseTiming();
        if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("qvsc.db")))) {
            state.SkipWithError("the program left without a database: it never reached the login");
            break;
        }
        state.ResumeTiming();
    }
}

void launchFloor(benchmark::State &state)
{
    for (auto _ : state)
        if (!launch(state, binary("startup_floor"), {}))
            break;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("startToLogin/first", toLogin, true)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("startToLogin/again", toLogin, false)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("openAndRead", openAndRead)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("launch/first", launchToLogin, true)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("launch/again", launchToLogin, false)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("launchFloor", launchFloor)->Unit(benchmark::kMillisecond)->Iterations(10);
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double floor = reporter.time["openAndRead"];
    for (const char *name : {"startToLogin/first", "startToLogin/again"})
        if (floor > 0)
            std::printf("%s: %.1f ms to the login dialog, %.1f× opening the file and reading its version (%.1f ms)\n", name,
                        reporter.time[name], reporter.time[name] / floor, floor);
    const double launchFloor = reporter.time["launchFloor"];
    for (const char *name : {"launch/first", "launch/again"})
        if (launchFloor > 0)
            std::printf("%s: %.1f ms launching the program to its login dialog, %.2f× launching a trivial Qt program to "
                        "a dialog (%.1f ms)\n",
                        name, reporter.time[name], reporter.time[name] / launchFloor, launchFloor);
    benchmark::Shutdown();
    return 0;
}
