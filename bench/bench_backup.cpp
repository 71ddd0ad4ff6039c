// Backup and restore of an embedded database holding the benchmarks' generated factory (bench/BenchFactory.h:
// 5 million scanned tickets, fewer with QORVEL_BENCH_SCANS) against the floor of a plain file copy flushed
// to disk; bytes per second tell how long a database of 1 GB takes.
#include "admin/Backup.h"
#include "admin/internal/BackupDb.h"
#include "bench/BenchFactory.h"
#include "data/store/Connections.h"
#include "data/engine/Database.h"
#include "data/schema/SchemaSetup.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The shop's connections, made by main() so that they close before the connection registry goes.
Connections *theShop = nullptr;

Connections &shop()
{
    Connections &dc = *theShop;
    if (dc.mainDb.isValid())
        return dc;
    ConnectionSpec params;
    params.database = folder().filePath(QStringLiteral("qvsc.db"));
    dc.mainDb = Db::open(params, QStringLiteral("bench-main"));
    schema::create(dc.mainDb);
    benchfactory::generate(dc.mainDb);
    dc.mainDb.execDdl(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return dc;
}

qint64 databaseBytes() { return QFileInfo(shop().mainDb.databaseFile()).size(); }

void backupDatabase(benchmark::State &state)
{
    Connections &dc = shop();
    const QString into = folder().filePath(QStringLiteral("backups"));
    for (auto _ : state) {
        backup::Progress p;
        if (!backup::backupDatabase(dc.mainDb, into, p).ok)
            state.SkipWithError("backup failed");
    }
    state.SetBytesProcessed(state.iterations() * databaseBytes());
}

void restoreDatabase(benchmark::State &state)
{
    Connections &dc = shop();
    const QString from = folder().filePath(QStringLiteral("backups"));
    for (auto _ : state) {
        backup::Progress p;
        if (!backup::restoreDatabase(dc, from, p).ok)
            state.SkipWithError("restore failed");
    }
    state.SetBytesProcessed(state.iterations() * databaseBytes());
}

void plainCopy(benchmark::State &state)
{
    const QString source = shop().mainDb.databaseFile();
    const QString target = folder().filePath(QStringLiteral("copy.db"));
    for (auto _ : state) {
        QFile::remove(target);
        QFile::copy(source, target);
        const int fd = ::open(QFile::encodeName(target).constData(), O_RDWR);
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * databaseBytes());
}

} // namespace

BENCHMARK(plainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(backupDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(restoreDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Connections dc;
    theShop = &dc;
    shop();
    std::printf("database: %lld MB\n", databaseBytes() >> 20);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
