/*
 * Prepares the data before the login: reads the provider and data folder from the ini file, checks
 * that the folder is local and usable, then either provides the embedded database file from the
 * shipped image or creates the server database, and opens the tool connection. Either path ends in
 * schema::upgrade. Before upgrading, it copies the database aside, as a file copy beside the
 * embedded file or as a dump for the server. It refuses a database newer than this program.
 */
#include "data/Startup.h"

#include "data/DataModule.h"
#include "data/DbError.h"
#include "data/IniFile.h"
#include "data/Routines.h"
#include "data/Schema.h"
#include "data/Texts.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cstdio>
#include <sys/vfs.h>
#include <unistd.h>

namespace startup {

Provider providerOf(const IniFile &ini)
{
    // An empty Provider, QSQLITE or one other accepted name all mean the embedded engine; anything
    // else that is not QPSQL is Unknown. Every name is compared without regard to case.
    const QString p = ini.value(QStringLiteral("DB"), QStringLiteral("Provider"));
    if (p.isEmpty() || p.compare(QLatin1String("SQLOLEDB.1"), Qt::CaseInsensitive) == 0 ||
        p.compare(QLatin1String("QSQLITE"), Qt::CaseInsensitive) == 0)
        return Provider::Embedded;
    if (p.compare(QLatin1String("QPSQL"), Qt::CaseInsensitive) == 0)
        return Provider::Postgres;
    return Provider::Unknown;
}

QString dataFolder(const IniFile &ini)
{
    const QString configured = ini.value(QStringLiteral("DB"), QStringLiteral("Data Source"));
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool isNetworkFileSystem(const QString &path)
{
    // When statfs fails, for example on a path that does not exist, the answer is false, so such a
    // path is not refused as a network one.
    struct statfs fs{};
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return false;
    // f_type is compared as unsigned long so that values with the high bit set match whether or
    // not the field is signed on the platform.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE (sshfs and kin)
    case 0x01021997UL: // 9P
    case 0x5346414FUL: // AFS
    case 0x00C36400UL: // Ceph
        return true;
    default:
        return false;
    }
}

void prepareDataFolder(const QString &folder)
{
    // mkpath also succeeds when the folder already exists, so only a failure to create it reaches
    // the first error; the permission checks then catch a folder that exists but cannot be used.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw DbError(QString::fromUtf8(texts::noDataFolder));
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isWritable() || !info.isExecutable())
        throw DbError(QString::fromUtf8(texts::noDataFolder));
    if (isNetworkFileSystem(folder))
        throw DbError(QString::fromUtf8(texts::networkFolder));
}

bool provisionDatabase(const QString &image, const QString &target)
{
    // An existing target is never overwritten, even when it is not a valid database.
    if (QFileInfo::exists(target))
        return false;
    const QString temp = target + QStringLiteral(".provisioning");
    const QString probe = QStringLiteral("qorvel-provision-check");
    try {
        CopyDataFile(image, temp);
        // A file that is no database of ours must not become one.
        ConnectionSpec params;
        params.database = temp;
        params.readOnly = true;
        Db::withConnection(params, probe, [](Db &db) {
            // A copy is accepted only if sysVersion gives a version of 1 or more; opening it
            // read-only keeps the check from changing the copy.
            if (schema::version(db) <= 0)
                throw DbError(QStringLiteral("no version"));
        });
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
            throw DbError(QStringLiteral("rename"));
    } catch (const DbError &) {
        // Each DbError inside the try, whether from the copy, the version check or the rename,
        // deletes the temporary file and becomes the initFailed message.
        QFile::remove(temp);
        throw DbError(QString::fromUtf8(texts::initFailed));
    }
    return true;
}

namespace {
// Upgrades `db` after taking a copy named after `base` with the old version and the time.
void upgradeWithCopy(Db &db, const QString &base)
{
    // The backup lambda runs only when upgrade decides an upgrade is needed. The copy is named
    // after base, the version before the upgrade and a yyyyMMddHHmmss time, so a version 1
    // database gives "<base>.v1-<time>.bak".
    schema::upgrade(db, [&] {
        const QString copy = base + QStringLiteral(".v%1-%2.bak")
                                        .arg(schema::version(db))
                                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
        db.dialect().copyDatabase(db, copy);
    });
}
} // namespace

void openTool(TdcFrm &dc, const QString &databaseFile)
{
    ConnectionSpec params;
    params.database = databaseFile;
    dc.cnTool = Db::open(params, QLatin1String(TdcFrm::toolConnection));
    // The copy beside the database is what the user falls back on if the upgrade goes wrong.
    upgradeWithCopy(dc.cnTool, databaseFile);
}

ConnectionSpec serverLocation(const IniFile &ini)
{
    ConnectionSpec params;
    params.engine = Dialect::Engine::Postgres;
    params.database = QStringLiteral("qvsc");
    params.host = ini.value(QStringLiteral("DB"), QStringLiteral("Data Source"));
    bool ok = false;
    const int port = ini.value(QStringLiteral("DB"), QStringLiteral("Port")).toInt(&ok);
    // A Port that is missing, not a number, or zero or below becomes -1.
    params.port = ok && port > 0 ? port : -1;
    return params;
}

// An empty host, or one beginning with "/", is a socket folder on this machine.
bool isLocalServer(const ConnectionSpec &server) { return server.host.isEmpty() || server.host.startsWith(QLatin1Char('/')); }

namespace {
constexpr const char *provisionConnection = "qorvel-provision";

ConnectionSpec asOsAccount(ConnectionSpec params, const QString &database)
{
    // Clearing user, password and afterConnect keeps only where the server is and points the spec
    // at the given database.
    params.user.clear();
    params.password.clear();
    params.afterConnect.clear();
    params.database = database;
    return params;
}
} // namespace

void openServerTool(TdcFrm &dc, const ConnectionSpec &server)
{
    try {
        dc.cnTool = Db::open(asOsAccount(server, QStringLiteral("postgres")), QLatin1String(TdcFrm::toolConnection));
    } catch (const DbError &) {
        throw DbError(QString::fromUtf8(texts::noServer));
    }
}

bool provisionServerDatabase(TdcFrm &dc, const ConnectionSpec &server, const QString &dumpFolder)
{
    const QString name = QLatin1String(provisionConnection);
    // pg_database is queried by name with a bound value; the name is then quoted as an identifier,
    // because CREATE DATABASE takes no bound parameter.
    const bool exists =
        !dc.cnTool.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {server.database}).isNull();
    const QString quoted = dc.cnTool.handle().driver()->escapeIdentifier(server.database, QSqlDriver::TableName);
    if (!exists) {
        try {
            dc.cnTool.execDdl(QStringLiteral("CREATE DATABASE ") + quoted);
        } catch (const DbError &) {
            throw DbError(QString::fromUtf8(texts::initFailed));
        }
        try {
            // The schema is built over a separate connection to the new database; if that fails,
            // the new database is dropped so that a later start does not find a half-built one.
            Db::withConnection(asOsAccount(server, server.database), name, [](Db &db) { schema::create(db); });
        } catch (const DbError &) {
            try {
                dc.cnTool.execDdl(QStringLiteral("DROP DATABASE IF EXISTS ") + quoted);
            } catch (const DbError &) {
                // nothing more can be done; the next start finds no usable database and tries again
            }
            throw DbError(QString::fromUtf8(texts::initFailed));
        }
        return true;
    }
    // An existing database is upgraded on its own connection, with the backup named after
    // "<dumpFolder>/<database>.dump".
    Db::withConnection(asOsAccount(server, server.database), name, [&](Db &db) {
        upgradeWithCopy(db, QDir(dumpFolder).filePath(server.database + QStringLiteral(".dump")));
    });
    return false;
}

void checkVersion(const Db &db)
{
    // The copy gives a non-const handle, which schema::version takes.
    Db handle = db;
    const int v = schema::version(handle);
    if (v > schema::currentVersion)
        throw DbError(QStringLiteral("数据库的版本（%1）比本程序（%2）新，请先升级本程序。").arg(v).arg(schema::currentVersion));
    if (v < schema::currentVersion)
        throw DbError(QStringLiteral("数据库的版本（%1）比本程序（%2）旧，请先在服务器上运行新版本的程序升级数据库。")
                          .arg(v)
                          .arg(schema::currentVersion));
}

bool osAccountIsAdministrator(const QString &folder)
{
    const uint uid = ::geteuid();
    return uid == 0 || QFileInfo(folder).ownerId() == uid;
}

} // namespace startup
