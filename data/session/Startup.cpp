#include "data/session/Startup.h"

#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "data/store/EngineOps.h"
#include "data/session/IniFile.h"
#include "data/rules/Routines.h"
#include "data/engine/Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace startup {

namespace {
QString text(const char *utf8) { return QString::fromUtf8(utf8); }
QString native(const QString &path) { return QDir::toNativeSeparators(path); }
} // namespace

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

namespace {
// A leading ~ is the home folder, as a shell reads it.
QString expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}
} // namespace

QString dataFolder(const IniFile &ini)
{
    const QString configured = expandHome(ini.value(QStringLiteral("DB"), QStringLiteral("Data Source")));
    if (configured.isEmpty())
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Wherever the program was started from, a relative folder means the same place.
    return QDir::cleanPath(QDir(QFileInfo(ini.path()).absolutePath()).absoluteFilePath(configured));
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
        throw StartupError(FailureKind::NoDataFolder, text(texts::noDataFolder));
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        throw StartupError(FailureKind::NoDataFolder, text(texts::noDataFolder));
    if (isNetworkFileSystem(folder))
        throw StartupError(FailureKind::NetworkFolder, text(texts::networkFolder));
    // In a folder every account may write to, anyone could put his own qvsc.db in place of ours and be
    // its administrator on the next login; the sticky bit (as on /tmp) keeps others' files out of reach.
    struct stat st{};
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0 && (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
        throw StartupError(FailureKind::OpenFolder, text(texts::openFolder).arg(folder));
}

bool provisionDatabase(const QString &image, const QString &target)
{
    // The copies of starts that were killed (their program is gone) are of no use to anyone.
    const QFileInfo targetInfo(target);
    const QString stem = targetInfo.fileName() + QStringLiteral(".provisioning-");
    for (const QString &name : QDir(targetInfo.absolutePath()).entryList({stem + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        bool ok = false;
        const qint64 pid = QStringView(name).mid(stem.size()).toLongLong(&ok);
        if (ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(targetInfo.absoluteDir().filePath(name));
    }
    const SqliteOps::FileKind kind = SqliteOps::inspect(target);
    if (kind != SqliteOps::FileKind::Missing && kind != SqliteOps::FileKind::Empty)
        return false;
    // A name of this start's own: two programs starting at once never write into one copy.
    const QString temp = target + QStringLiteral(".provisioning-%1").arg(QCoreApplication::applicationPid());
    try {
        try {
            copyDatabaseFile(image, temp);
        } catch (const DbError &e) {
            // A copy that cannot be written (a full disk, most likely) says so; the image's own failures
            // below are the program's, not the user's to mend.
            if (!e.text().startsWith(QStringLiteral("无法写入文件")))
                throw;
            QFile::remove(temp);
            throw StartupError(FailureKind::InitFailed,
                               text(texts::initFailed) +
                                   QStringLiteral("\n无法在数据文件夹“%1”写入新的数据库（磁盘可能已满）。请腾出磁盘空间后重试。\n%2")
                                       .arg(QDir::toNativeSeparators(targetInfo.absolutePath()), e.text()));
        }
        // A file that is no sound database of ours must not become one.
        if (!SqliteOps::holdsOurSchema(temp) || !SqliteOps::integrityProblems(temp).isEmpty())
            throw DbError(QStringLiteral("image"));
        ConnectionSpec shipped;
        shipped.database = temp;
        shipped.readOnly = true;
        Db::withConnection(shipped, QStringLiteral("qorvel-image-check"), [](Db &db) { schema::checkUpgradable(db); });
        // What a missing or empty database left beside it holds nothing either (a journal there would be
        // played into the new copy as if it were its own). It goes only while the database is still
        // missing or empty: another program starting at the same time may have put its copy in place
        // meanwhile.
        const SqliteOps::FileKind now = SqliteOps::inspect(target);
        if (now == SqliteOps::FileKind::Missing || now == SqliteOps::FileKind::Empty) {
            for (const char *suffix : {"-journal", "-wal", "-shm"})
                QFile::remove(target + QLatin1String(suffix));
            if (now == SqliteOps::FileKind::Empty)
                QFile::remove(target);
        }
        // Put in place only where nothing is yet (a hard link never replaces a file): when another program
        // was quicker, its database stays and this copy goes.
        if (::link(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
            const int error = errno;
            QFile::remove(temp);
            if (error == EEXIST)
                return false;
            throw DbError(QStringLiteral("link"));
        }
        QFile::remove(temp);
    } catch (const StartupError &) {
        throw;
    } catch (const DbError &) {
        QFile::remove(temp);
        throw StartupError(FailureKind::InitFailed, text(texts::initFailed));
    }
    return true;
}

void upgradeWithCopy(Db &db, const QString &base, const QList<schema::Migration> &steps, int target)
{
    schema::upgrade(
        db,
        [&] {
            const QString copy = base + QStringLiteral(".v%1.bak").arg(schema::version(db));
            // A server's copy goes to the per-user data folder, which a first run may not have made yet.
            const QString folder = QFileInfo(copy).absolutePath();
            if (!QDir().mkpath(folder))
                throw DbError(QStringLiteral("无法建立文件夹%1").arg(native(folder)));
            EngineOps::forEngine(db.dialect().engine()).copyDatabase(db, copy);
        },
        steps, target);
}

namespace {
// A refusal of the version as start-up reports it; `name` is the database's file or name.
void checkUpgradable(Db &db, const QString &name)
{
    try {
        schema::checkUpgradable(db);
    } catch (const DbError &e) {
        if (e.text() == text(texts::noVersionRow))
            throw StartupError(FailureKind::Damaged, text(texts::damagedFile).arg(name) + e.text());
        throw StartupError(FailureKind::Version, QStringLiteral("数据库%1：").arg(name) + e.text());
    }
}
} // namespace

void openTool(Connections &dc, const QString &databaseFile)
{
    const QString file = native(databaseFile);
    switch (SqliteOps::inspect(databaseFile)) {
    case SqliteOps::FileKind::Missing:
    case SqliteOps::FileKind::Empty:
        throw StartupError(FailureKind::InitFailed, text(texts::initFailed));
    case SqliteOps::FileKind::NotSqlite:
        throw StartupError(FailureKind::ForeignFile, text(texts::foreignFile).arg(file));
    case SqliteOps::FileKind::Sqlite:
        break;
    }
    try {
        SqliteOps::checkWritable(databaseFile);
    } catch (const DbError &e) {
        throw StartupError(FailureKind::NotWritable, e.text());
    }
    // The checks below only read: a write cut off by a crash is undone first, or the file would look
    // damaged (or not ours) to them.
    SqliteOps::rollBackJournal(databaseFile);
    bool ours = false;
    try {
        ours = SqliteOps::holdsOurSchema(databaseFile);
    } catch (const DbError &e) {
        throw StartupError(FailureKind::Unreadable, e.text());
    }
    if (!ours) {
        // A journal still there belongs to a write going on now: the file must never be moved without it.
        const QString journal = QFileInfo(databaseFile).canonicalFilePath() + QStringLiteral("-journal");
        if (QFileInfo(journal).size() > 0)
            throw StartupError(FailureKind::ForeignFile, text(texts::foreignFileInUse).arg(file, native(journal)));
        throw StartupError(FailureKind::ForeignFile, text(texts::foreignFile).arg(file));
    }
    {
        ConnectionSpec readOnly;
        readOnly.database = databaseFile;
        readOnly.readOnly = true;
        Db::withConnection(readOnly, QStringLiteral("qorvel-version-check"), [&](Db &db) { checkUpgradable(db, file); });
    }
    ConnectionSpec params;
    params.database = databaseFile;
    dc.toolDb = Db::open(params, QLatin1String(Connections::toolConnection));
    // The copy beside the database is what the user falls back on if the upgrade goes wrong.
    upgradeWithCopy(dc.toolDb, databaseFile);
}

namespace {
// Home folder and relative paths as in dataFolder; a host name stays as it is.
QString serverHost(const IniFile &ini)
{
    const QString host = expandHome(ini.value(QStringLiteral("DB"), QStringLiteral("Data Source")));
    if (host.startsWith(QLatin1String("./")) || host.startsWith(QLatin1String("../")))
        return QDir::cleanPath(QDir(QFileInfo(ini.path()).absolutePath()).absoluteFilePath(host));
    return host;
}
} // namespace

ConnectionSpec serverLocation(const IniFile &ini)
{
    const QString dataSource = ini.value(QStringLiteral("DB"), QStringLiteral("Data Source"));
    // A single host keeps what it always meant: a home folder or a folder relative to the ini.
    ConnectionSpec params = serverLocation(dataSource.contains(QLatin1Char(',')) ? dataSource : serverHost(ini),
                                           ini.value(QStringLiteral("DB"), QStringLiteral("Port")));
    // Which server the analyses and the backup read: the primary unless told.
    const auto standby = [&](const QString &key) {
        const QString value = ini.value(QStringLiteral("DB"), key).trimmed();
        if (value.isEmpty() || value.compare(QLatin1String("primary"), Qt::CaseInsensitive) == 0)
            return false;
        if (value.compare(QLatin1String("standby"), Qt::CaseInsensitive) == 0)
            return true;
        throw StartupError(FailureKind::Settings, QStringLiteral("Revudov.ini 的数据库服务器设置有误：%1=%2 只能是 primary 或 standby。\n"
                                                                 "没有连接任何服务器。").arg(key, value));
    };
    params.analysesFromStandby = standby(QStringLiteral("ReadFrom"));
    params.backupFromStandby = standby(QStringLiteral("BackupFrom"));
    return params;
}

ConnectionSpec serverLocation(const QString &dataSource, const QString &portText)
{
    ConnectionSpec params;
    params.engine = Dialect::Engine::Postgres;
    params.database = QStringLiteral("qvsc");
    const auto bad = [](const QString &what) {
        throw StartupError(FailureKind::Settings, QStringLiteral("Revudov.ini 的数据库服务器设置有误：%1\n没有连接任何服务器。").arg(what));
    };
    QStringList hosts;
    if (dataSource.contains(QLatin1Char(','))) {
        for (const QString &h : dataSource.split(QLatin1Char(',')))
            hosts << h.trimmed();
        if (hosts.contains(QString()))
            bad(QStringLiteral("Data Source=%1 中有空的服务器名（两个逗号之间或开头、结尾没有名字）。").arg(dataSource));
        for (const QString &h : hosts)
            if (h.contains(QRegularExpression(QStringLiteral("[\\s'\\\\]"))))
                bad(QStringLiteral("服务器名“%1”中有空格、引号或反斜杠。").arg(h));
        if (hosts.removeDuplicates() > 0)
            bad(QStringLiteral("Data Source=%1 把同一个服务器写了两次。").arg(dataSource));
    } else {
        hosts << dataSource.trimmed();
    }
    QList<int> ports;
    if (!portText.trimmed().isEmpty()) {
        for (const QString &p : portText.split(QLatin1Char(','))) {
            bool ok = false;
            const int port = p.trimmed().toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                bad(QStringLiteral("Port=%1 中的“%2”不是 1 到 65535 之间的端口号。").arg(portText, p.trimmed()));
            ports << port;
        }
    }
    if (ports.size() > 1 && hosts.size() == 1) {
        // One machine with a server at each port.
        while (hosts.size() < ports.size())
            hosts << hosts.constFirst();
    } else if (ports.size() > 1 && ports.size() != hosts.size()) {
        bad(QStringLiteral("Data Source 有 %1 个服务器，Port 却有 %2 个端口：端口要么只写一个（各服务器相同），要么每个服务器一个，"
                           "次序与服务器相同。").arg(hosts.size()).arg(ports.size()));
    }
    if (ports.size() > 1) {
        QStringList pairs;
        for (qsizetype i = 0; i < hosts.size(); ++i)
            pairs << hosts[i] + QLatin1Char(':') + QString::number(ports[i]);
        if (pairs.removeDuplicates() > 0)
            bad(QStringLiteral("同一个服务器和端口写了两次（%1）。").arg(pairs.join(QLatin1Char(','))));
    }
    params.host = hosts.join(QLatin1Char(','));
    if (ports.size() > 1) {
        QStringList list;
        for (int p : ports)
            list << QString::number(p);
        params.ports = list.join(QLatin1Char(','));
    } else {
        params.port = ports.isEmpty() ? -1 : ports.constFirst();
    }
    return params;
}

QList<ConnectionSpec> eachServer(const ConnectionSpec &server)
{
    const QStringList hosts = server.host.split(QLatin1Char(','));
    const QStringList ports = server.ports.isEmpty() ? QStringList() : server.ports.split(QLatin1Char(','));
    QList<ConnectionSpec> out;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        ConnectionSpec one = server;
        one.host = hosts[i];
        one.ports.clear();
        one.targetSession.clear();
        if (!ports.isEmpty())
            one.port = ports.value(i).toInt();
        out << one;
    }
    return out;
}

bool isLocalServer(const ConnectionSpec &server) { return server.host.isEmpty() || server.host.startsWith(QLatin1Char('/')); }

namespace {
constexpr const char *provisionConnection = "qorvel-provision";

ConnectionSpec asOsAccount(ConnectionSpec params, const QString &database)
{
    params.user.clear();
    params.password.clear();
    params.afterConnect.clear();
    params.database = database;
    return params;
}
} // namespace

void openServerTool(Connections &dc, const ConnectionSpec &server)
{
    try {
        dc.toolDb = Db::open(asOsAccount(server, QStringLiteral("postgres")), QLatin1String(Connections::toolConnection));
    } catch (const DbError &) {
        throw StartupError(FailureKind::NoServer, text(texts::noServer));
    }
}

bool provisionServerDatabase(Connections &dc, const ConnectionSpec &server, const QString &dumpFolder)
{
    const QString name = QLatin1String(provisionConnection);
    if (!PostgresOps::databaseExists(dc.toolDb, server.database)) {
        try {
            PostgresOps::createDatabase(dc.toolDb, server.database);
        } catch (const DbError &) {
            throw StartupError(FailureKind::InitFailed, text(texts::initFailed));
        }
        try {
            Db::withConnection(asOsAccount(server, server.database), name, [](Db &db) { schema::create(db); });
        } catch (const DbError &) {
            try {
                PostgresOps::dropDatabase(dc.toolDb, server.database);
            } catch (const DbError &) {
                // nothing more can be done; the next start finds no usable database and tries again
            }
            throw StartupError(FailureKind::InitFailed, text(texts::initFailed));
        }
        return true;
    }
    Db::withConnection(asOsAccount(server, server.database), name, [&](Db &db) {
        checkUpgradable(db, server.database);
        upgradeWithCopy(db, QDir(dumpFolder).filePath(server.database + QStringLiteral(".dump")));
    });
    return false;
}

void checkVersion(const Db &db)
{
    Db handle = db;
    const int v = schema::version(handle);
    if (v > schema::currentVersion)
        throw DbError(QStringLiteral("数据库的版本（%1）比本程序（%2）新，请先升级本程序。").arg(v).arg(schema::currentVersion));
    if (v < schema::currentVersion)
        throw DbError(QStringLiteral("数据库的版本（%1）比本程序（%2）旧，请先在服务器上运行新版本的程序升级数据库。")
                          .arg(v)
                          .arg(schema::currentVersion));
}

namespace {

struct BusyScope
{
    const BusyHook &hook;
    explicit BusyScope(const BusyHook &h) : hook(h)
    {
        if (hook)
            hook(true);
    }
    ~BusyScope()
    {
        if (hook)
            hook(false);
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
};

std::unique_ptr<LoginBackend> prepareEmbedded(Connections &dc, const IniFile &ini, const QString &appDir,
                                              const BusyHook &busy)
{
    const QString folder = dataFolder(ini);
    prepareDataFolder(folder);
    const QString file = QDir(folder).filePath(QLatin1String(databaseFileName));
    try {
        // Nothing is copied into a folder that cannot take the database's journal files.
        SqliteOps::checkFolderWritable(file);
    } catch (const DbError &e) {
        throw StartupError(FailureKind::NotWritable, e.text());
    }
    BusyScope scope(busy);
    provisionDatabase(QDir(appDir).filePath(QLatin1String(imageFileName)), file);
    openTool(dc, file);
    return std::make_unique<EmbeddedLoginBackend>(file);
}

std::unique_ptr<LoginBackend> prepareServer(Connections &dc, const IniFile &ini, const BusyHook &busy)
{
    const ConnectionSpec server = serverLocation(ini);
    try {
        openServerTool(dc, server);
    } catch (const StartupError &) {
        // A workstation of a remote server cannot reach it as its own account; the database is provided
        // and upgraded from the server's machine, and the login tells whether it can be reached.
        if (isLocalServer(server))
            throw;
        return std::make_unique<ServerLoginBackend>(server);
    }
    BusyScope scope(busy);
    provisionServerDatabase(dc, server, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return std::make_unique<ServerLoginBackend>(server);
}

} // namespace

Prepared prepareDatabase(Connections &dc, const IniFile &ini, const QString &appDir, const BusyHook &busy)
{
    Prepared out;
    try {
        switch (providerOf(ini)) {
        case Provider::Embedded:
            out.backend = prepareEmbedded(dc, ini, appDir, busy);
            return out;
        case Provider::Postgres:
            out.backend = prepareServer(dc, ini, busy);
            return out;
        case Provider::Unknown:
            break;
        }
        out.failure = {FailureKind::UnknownProvider,
                       text(texts::unknownProvider) + ini.value(QStringLiteral("DB"), QStringLiteral("Provider"))};
    } catch (const StartupError &e) {
        out.failure = {e.kind(), e.text()};
    } catch (const DbError &e) {
        out.failure = {FailureKind::Database, e.text()};
    }
    // Nothing of a failed start stays open.
    Db::remove(QLatin1String(Connections::toolConnection));
    dc.toolDb = Db();
    return out;
}

void quietenRuntimeFolderWarning()
{
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &where, const QString &text) {
        if (!text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
            previous(type, where, text);
    });
}

} // namespace startup
