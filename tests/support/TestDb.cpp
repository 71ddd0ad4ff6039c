/*
 * Makes the test databases on either engine and the QTest rows that choose one. On the server,
 * every process shares one database, made once through the postgres maintenance database; each
 * test database is a schema named from the connection name and the process id, reached by a
 * search_path option. The embedded engine uses a fresh file in the given folder. copyMidWrite and
 * FileSizeLimit give tests a crash in the middle of a write and a full disk.
 */
#include "tests/support/TestDb.h"

#include "data/engine/DbError.h"
#include "data/schema/SchemaSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// Shared by all test processes; each one's databases are schemas inside it.
constexpr const char *testDatabase = "qorvel_test";

ConnectionSpec serverBase()
{
    ConnectionSpec params;
    params.engine = Dialect::Engine::Postgres;
    // Unset variables give an empty host and port 0; configuredBackends checks only the host.
    params.host = qEnvironmentVariable("QORVEL_PG_HOST");
    params.port = qEnvironmentVariableIntValue("QORVEL_PG_PORT");
    params.database = QLatin1String(testDatabase);
    return params;
}

QString schemaName(const QString &name)
{
    // Example: "Shop1" in process 4242 gives "shop1_4242"; the process id keeps parallel test
    // processes apart.
    return QStringLiteral("%1_%2").arg(name.toLower()).arg(QCoreApplication::applicationPid());
}

// The administrator's connection to the test database, made once per process.
Db serverAdmin()
{
    // Static, so the connection lasts the whole process and later calls return it while it is
    // valid.
    static Db admin;
    if (admin.isValid())
        return admin;
    ConnectionSpec maintenance = serverBase();
    maintenance.database = QStringLiteral("postgres");
    {
        Db db = Db::open(maintenance, QStringLiteral("test-maintenance"));
        if (db.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {QLatin1String(testDatabase)}).isNull()) {
            try {
                db.execDdl(QStringLiteral("CREATE DATABASE ") + QLatin1String(testDatabase));
            } catch (const DbError &) {
                // another test process made it meanwhile
            }
        }
    }
    // The inner block ends first, so no Db still holds this connection when it is removed.
    Db::remove(QStringLiteral("test-maintenance"));
    // The administrator is connected to the test database itself, where makeTestDatabase runs
    // CREATE SCHEMA.
    admin = Db::open(serverBase(), QStringLiteral("test-admin"));
    return admin;
}

} // namespace

QStringList configuredBackends()
{
    QStringList b{QStringLiteral("sqlite")};
    if (!qEnvironmentVariableIsEmpty("QORVEL_PG_HOST"))
        b << QStringLiteral("postgres");
    return b;
}

void addBackendRows()
{
    QTest::addColumn<QString>("backend");
    for (const QString &b : configuredBackends())
        QTest::newRow(b.toUtf8().constData()) << b;
}

void addBackendAndRightRows()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("rightType");
    for (const QString &b : configuredBackends())
        for (int r : {-1, 0, 1, 2})
            QTest::newRow(qPrintable(QStringLiteral("%1 right %2").arg(b).arg(r))) << b << r;
}

void addServerRows()
{
    QTest::addColumn<QString>("backend");
    // Without a configured server the row says so and the test skips: plain ctest runs the embedded
    // engine only, README's test command always configures the server.
    QTest::newRow("postgres") << (configuredBackends().contains(QStringLiteral("postgres")) ? QStringLiteral("postgres")
                                                                                            : QString());
}

ConnectionSpec testServerSpec(const QString &name)
{
    ConnectionSpec params = serverBase();
    // Unqualified names then resolve into this test's schema, for schema::create and for any other
    // login given this spec.
    params.options = QStringLiteral("options='-c search_path=%1'").arg(schemaName(name));
    return params;
}

namespace {
Db makeTestDatabase(const QString &backend, const QString &folder, const QString &name);
}

Db createTestDatabase(const QString &backend, const QString &folder, const QString &name)
{
    try {
        return makeTestDatabase(backend, folder, name);
    } catch (const DbError &e) {
        qWarning("%s: cannot make the test database: %s", qPrintable(backend), e.what());
        throw;
    }
}

namespace {
Db makeTestDatabase(const QString &backend, const QString &folder, const QString &name)
{
    if (backend == QLatin1String("postgres")) {
        const Db admin = serverAdmin();
        const QString schemaId = schemaName(name);
        // A name used twice in one process gives the same schema, and CREATE SCHEMA then fails.
        admin.execDdl(QStringLiteral("CREATE SCHEMA %1").arg(schemaId));
        Db db = Db::open(testServerSpec(name), name);
        schema::create(db);
        return db;
    }
    ConnectionSpec params;
    params.database = QDir(folder).filePath(name + QStringLiteral(".db"));
    // Removing the file first makes each call start empty, even when the folder is reused.
    QFile::remove(params.database);
    Db db = Db::open(params, name);
    schema::create(db);
    return db;
}
} // namespace

void copyMidWrite(const QString &file, const QString &fileCopy, const QString &journalCopy)
{
    ConnectionSpec params;
    params.database = file;
    // Without WAL the engine keeps a rollback journal, the "-journal" file copied below.
    params.wal = false;
    Db::withConnection(params, QStringLiteral("mid-write"), [&](Db &db) {
        // A cache of 10 pages forces the insert below to spill pages before the transaction ends.
        db.exec(QStringLiteral("PRAGMA cache_size=10"));
        Transaction tx(db);
        // More changed pages than the cache holds: the engine flushes the journal and writes some of them
        // into the file before the end of the transaction.
        db.run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                              "INSERT INTO objColor (ColorCode) SELECT 'mid' || i FROM n"));
        // A non-empty journal proves the spill happened while the transaction is still open.
        QVERIFY(QFileInfo(file + QStringLiteral("-journal")).size() > 0);
        if (!journalCopy.isEmpty())
            QVERIFY(QFile::copy(file + QStringLiteral("-journal"), journalCopy));
        // Both copies are taken inside the open transaction, the journal first.
        if (!fileCopy.isEmpty())
            QVERIFY(QFile::copy(file, fileCopy));
    });
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        qFatal("getrlimit: %s", std::strerror(errno));
    // Only the soft limit changes; the hard limit stays, and `bytes` above it makes setrlimit fail
    // and the test abort.
    m_before = limit.rlim_cur;
    // SIGXFSZ would end the process by default; ignored, a write past the limit fails with EFBIG.
    // The old handler is kept for the destructor.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        qFatal("setrlimit: %s", std::strerror(errno));
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The old soft limit comes back before the old handler.
    limit.rlim_cur = rlim_t(m_before);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_handler);
}
