#include "Startup.h"

#include "DataModule.h"
#include "DbError.h"
#include "IniFile.h"
#include "Routines.h"
#include "Schema.h"
#include "Texts.h"

#include <QDateTime>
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
    struct statfs fs{};
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return false;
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
    if (QFileInfo::exists(target))
        return false;
    const QString temp = target + QStringLiteral(".provisioning");
    const QString probe = QStringLiteral("qorvel-provision-check");
    try {
        CopyDataFile(image, temp);
        // A file that is no database of ours must not become one.
        ConnectionSpec spec;
        spec.database = temp;
        spec.readOnly = true;
        {
            Db db = Db::open(spec, probe);
            if (schema::version(db) <= 0)
                throw DbError(QStringLiteral("no version"));
        }
        Db::remove(probe);
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
            throw DbError(QStringLiteral("rename"));
    } catch (const DbError &) {
        Db::remove(probe);
        QFile::remove(temp);
        throw DbError(QString::fromUtf8(texts::initFailed));
    }
    return true;
}

void openTool(TdcFrm &dc, const QString &databaseFile)
{
    ConnectionSpec spec;
    spec.database = databaseFile;
    dc.cnTool = Db::open(spec, QLatin1String(TdcFrm::toolConnection));
    schema::upgrade(dc.cnTool, [&] {
        // The copy beside the database is what the user falls back on if the upgrade goes wrong.
        const QString copy = databaseFile + QStringLiteral(".v%1-%2.bak")
                                                .arg(schema::version(dc.cnTool))
                                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
        dc.cnTool.exec(QStringLiteral("VACUUM INTO ?"), {copy});
    });
}

bool osAccountIsAdministrator(const QString &folder)
{
    const uint uid = ::geteuid();
    return uid == 0 || QFileInfo(folder).ownerId() == uid;
}

} // namespace startup
