#pragma once

#include "data/engine/Database.h"
#include "data/session/Session.h"
#include "demo/Factory.h"
#include "tests/support/TestDb.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <map>

// The generated factory the benchmarks over piece work share: factory::bench(), a year of work up to the
// last day of 2025 (the benchmarks read June 2025 and the whole year). QORVEL_BENCH_SCANS makes it smaller
// for a quick run: that many scans, and the bundles cut down in proportion.
namespace benchfactory {

inline const QDate lastDay(2025, 12, 31);

inline factory::Scale scale()
{
    factory::Scale s = factory::bench();
    const qint64 scans = qEnvironmentVariableIntValue("QORVEL_BENCH_SCANS");
    if (scans > 0 && scans < s.scans) {
        s.bundles = int(std::max<qint64>(2000, qint64(s.bundles) * scans / s.scans + 1));
        s.scans = scans;
    }
    return s;
}

// Fills `db` (fresh) and updates the planner's statistics, saying on stderr what it made and how long it took.
inline factory::Summary generate(const Db &db)
{
    const factory::Scale s = scale();
    std::fprintf(stderr, "generating %lld scans over %d bundles on %s...\n", static_cast<long long>(s.scans), s.bundles,
                 db.dialect().engine() == DbEngine::Postgres ? "postgres" : "sqlite");
    QElapsedTimer t;
    t.start();
    const factory::Summary done = factory::generate(Session{db, administratorLogin()}, s, lastDay);
    db.execDdl(QStringLiteral("ANALYZE"));
    // The one large transaction leaves a write-ahead log as large as the data: fold it in, as the many
    // small commits of a year of work would have, so that the next commits do not meet it.
    if (db.dialect().engine() == DbEngine::Sqlite)
        db.execDdl(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    std::fprintf(stderr, "generated %lld scans and %lld hand records in %.1f s\n", static_cast<long long>(done.scans),
                 static_cast<long long>(done.handRecords), double(t.elapsed()) / 1000.0);
    return done;
}

// A folder of the benchmark's own for the databases and files it writes, gone when it ends.
inline QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The benchmark's database `name` on `backend`, made and filled once per run. QORVEL_BENCH_FACTORY_FILE names an
// embedded database already holding the factory at this scale (`qorvel-cli bench-data --scale bench
// --last-day 2025-12-31` makes one): the embedded runs use it as it is, changes and all, and skip generating.
inline Db database(const QString &backend, const QString &name)
{
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (const QString file = qEnvironmentVariable("QORVEL_BENCH_FACTORY_FILE"); it == made.end() && !file.isEmpty() &&
        backend == QLatin1String("sqlite")) {
        ConnectionSpec where;
        where.database = file;
        it = made.emplace(backend, Db::open(where, QStringLiteral("bench-factory"))).first;
    }
    if (it == made.end()) {
        it = made.emplace(backend, createTestDatabase(backend, folder().path(), name)).first;
        generate(it->second);
    }
    return it->second;
}

} // namespace benchfactory
