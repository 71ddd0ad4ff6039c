// Backup and restore of the whole database, per engine: the embedded engine through SQLite's online
// backup and a rename, a server through pg_dump / pg_restore and a rename of databases. What may run on a
// thread of its own uses no connection of the program (the data layer's registry belongs to the thread
// of the window): the embedded engine's copies go through SQLite's own connections, made and closed on
// that thread.

#include "data/engine/EngineOps.h"

#include "data/engine/Connections.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/engine/Texts.h"
#include "data/schema/Schema.h"
#include "data/schema/SchemaSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDriver>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

QString native(const QString &file) { return QDir::toNativeSeparators(file); }

QString notOurBackup(const QString &file)
{
    return QStringLiteral("文件%1不是本程序的备份文件，没有恢复任何数据。").arg(native(file));
}
QString damagedBackup(const QString &file, const QString &detail)
{
    return QStringLiteral("备份文件%1已损坏或不完整，没有恢复任何数据。\n%2").arg(native(file), detail);
}
// A client tool of the server that failed because its connection broke (the file itself is not at fault).
bool connectionBroke(const QString &failure)
{
    for (const char *sign : {"server closed the connection unexpectedly", "could not connect to server",
                             "connection to server", "no connection to the server", "terminating connection"})
        if (failure.contains(QLatin1String(sign)))
            return true;
    return false;
}
// The databases' swap was sent and the server could not be asked whether it took place.
constexpr const char *restoreOutcomeUnknown =
    "与数据库服务器的连接在恢复的最后一步断开，暂时无法确定数据库是否已经换成备份中的数据。\n"
    "请不要马上重新恢复：等服务器能连上后重新登录查看数据，确认没有恢复再重做。";

QString restoreCut(const QString &detail)
{
    return QStringLiteral("与数据库服务器的连接在恢复途中断开，数据库没有改动。请检查网络和服务器后重新恢复。\n%1").arg(detail);
}
QString newerBackup(const QString &file, int version)
{
    return QStringLiteral("备份文件%1来自较新版本的程序（数据库版本%2，本程序%3），没有恢复任何数据。请先升级本程序。")
        .arg(native(file))
        .arg(version)
        .arg(schema::currentVersion);
}

// Flushes a file, or a folder's entries, to the disk.
void syncPath(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        throw DbError(QStringLiteral("无法写入文件%1").arg(native(path)));
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0 && !folder)
        throw DbError(QStringLiteral("无法写入文件%1").arg(native(path)));
}

// Removes a database file with the journal files the engine keeps beside it. A journal left behind
// would be played into the next file of that name as if it were its own.
void removeWithJournals(const QString &file)
{
    QFile::remove(file);
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

void renameSynced(const QString &from, const QString &to)
{
    syncPath(from, false);
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(from);
        throw DbError(QStringLiteral("无法写入文件%1").arg(native(to)));
    }
    syncPath(QFileInfo(to).absolutePath(), true);
}

// --- SQLite's own connections, for work off the window's thread ---

// The engine's refusal with its extended result code and the system's error number behind it.
class SqliteFailure : public DbError
{
public:
    SqliteFailure(const QString &text, int code, int systemError) : DbError(text), m_code(code), m_systemError(systemError) {}
    int code() const { return m_code; }
    int systemError() const { return m_systemError; }

private:
    int m_code;
    int m_systemError;
};

class RawSqlite
{
public:
    // `immutable`: a file nobody writes while we read it (a backup): no locks, no journal files beside it.
    RawSqlite(const QString &file, bool write, bool immutable = false)
    {
        int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
        flags |= write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
        QString uri = QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(file).absoluteFilePath(), "/"));
        if (immutable)
            uri += QStringLiteral("?immutable=1");
        const int rc = sqlite3_open_v2(uri.toUtf8().constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const SqliteFailure failure = this->failure();
            sqlite3_close_v2(m_db); // the destructor does not run for an object never made
            throw failure;
        }
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~RawSqlite() { sqlite3_close_v2(m_db); }
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    sqlite3 *handle() const { return m_db; }
    QString error() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory"); }
    SqliteFailure failure() const
    {
        return m_db ? SqliteFailure(error(), sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db))
                    : SqliteFailure(error(), SQLITE_NOMEM, 0);
    }

    // The first column of every row, as text; throws SqliteFailure with the engine's text.
    QStringList column(const char *sql) const
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            const SqliteFailure failure = this->failure();
            sqlite3_finalize(st);
            throw failure;
        }
        QStringList out;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        if (rc != SQLITE_DONE) {
            const SqliteFailure failure = this->failure();
            sqlite3_finalize(st);
            throw failure;
        }
        sqlite3_finalize(st);
        return out;
    }
    void run(const char *sql) const { column(sql); }

private:
    sqlite3 *m_db = nullptr;
};

// Copies every page of `from` into `to`, counting pages as it goes.
void copyPages(const RawSqlite &from, const RawSqlite &to, EngineOps::Progress &progress)
{
    sqlite3_backup *b = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!b)
        throw DbError(to.error());
    int rc;
    while ((rc = sqlite3_backup_step(b, 1024)) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        progress.total = sqlite3_backup_pagecount(b);
        progress.done = sqlite3_backup_pagecount(b) - sqlite3_backup_remaining(b);
        if (progress.cancelRequested()) {
            sqlite3_backup_finish(b);
            throw WorkCancelled();
        }
        if (rc != SQLITE_OK)
            QThread::msleep(20);
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw DbError(to.error());
}

// The version of the database a backup file holds, after the file proved to be a whole, sound database of
// this program that is not newer than it. Throws BackupRefused.
// With `progress`, a request to stop interrupts the check (WorkCancelled).
int checkSqliteBackup(const QString &file, WorkProgress *progress = nullptr)
{
    if (SqliteOps::inspect(file) != SqliteOps::FileKind::Sqlite)
        throw BackupRefused(notOurBackup(file));
    try {
        RawSqlite db(file, false, true);
        std::optional<StopperScope> stop;
        if (progress)
            stop.emplace(*progress, [handle = db.handle()] { sqlite3_interrupt(handle); });
        const QStringList tables = db.column("SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                             "name IN ('sysVersion','objMake','datBind','datScan','sysRight')");
        if (tables != QStringList{QStringLiteral("5")})
            throw BackupRefused(notOurBackup(file));
        // Every page and every tree of the file, read once: what a cut-off or damaged copy fails. (The full
        // integrity check compares each index with its table as well, which a page-exact copy of a sound
        // database cannot break, at several times the cost on a large file.)
        const QStringList found = db.column("PRAGMA quick_check");
        if (found != QStringList{QStringLiteral("ok")})
            throw BackupRefused(damagedBackup(file, found.mid(0, 5).join(QLatin1Char('\n'))));
        const int version = db.column("SELECT max(version) FROM sysVersion").value(0).toInt();
        if (version <= 0)
            throw BackupRefused(damagedBackup(file, QStringLiteral("数据库中没有版本记录。")));
        if (version > schema::currentVersion)
            throw BackupRefused(newerBackup(file, version));
        return version;
    } catch (const BackupRefused &) {
        throw;
    } catch (const WorkCancelled &) {
        throw;
    } catch (const DbError &e) {
        if (progress && progress->cancelRequested())
            throw WorkCancelled();
        throw BackupRefused(damagedBackup(file, e.text()));
    }
}

// A byte copy of `from` as `to`, flushed to the disk, counting bytes.
void copyFile(const QString &from, const QString &to, EngineOps::Progress &progress)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取文件%1").arg(native(from)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DbError(QStringLiteral("无法写入文件%1").arg(native(to)));
    progress.total = in.size();
    progress.done = 0;
    QByteArray buffer;
    while (!(buffer = in.read(4 << 20)).isEmpty()) {
        if (out.write(buffer) != buffer.size() || !out.flush())
            throw DbError(QStringLiteral("无法写入文件%1（磁盘可能已满）：%2\n数据库没有改动。").arg(native(to), out.errorString()));
        progress.done += buffer.size();
        progress.check();
    }
    if (in.error() != QFile::NoError || !out.flush())
        throw DbError(QStringLiteral("无法复制文件%1").arg(native(from)));
    out.close();
    syncPath(to, false);
}

} // namespace

int SqliteOps::checkBackupFile(const QString &file) { return checkSqliteBackup(file); }

bool SqliteOps::holdsOurSchema(const QString &file)
{
    try {
        RawSqlite db(file, false);
        sqlite3_busy_timeout(db.handle(), 10000); // as long as the program's own connections wait
        // The tables every version of this program has had.
        return db.column("SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                         "name IN ('sysVersion','objMake','datBind','datScan','sysRight')") == QStringList{QStringLiteral("5")};
    } catch (const SqliteFailure &e) {
        // Only the engine's reading of the file's content answers the question. A read that could not be
        // made says nothing about the file: a write-ahead-log database is read through a shared-memory
        // file beside it, which a full disk has no room for.
        const int primary = e.code() & 0xff;
        if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
            return false;
        const QString name = native(file);
        const int sys = e.systemError();
        if (primary == SQLITE_FULL || e.code() == SQLITE_IOERR_SHMSIZE ||
            (primary == SQLITE_IOERR && (sys == ENOSPC || sys == EFBIG || sys == EDQUOT)))
            throw DbError(QString::fromUtf8(texts::fullDiskAtRead).arg(name, native(QFileInfo(file).absolutePath())) + e.text());
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            throw DbError(QString::fromUtf8(texts::busyAtRead).arg(name) + e.text());
        throw DbError(QString::fromUtf8(texts::unreadableFile).arg(name) + e.text());
    }
}

bool SqliteOps::rollBackJournal(const QString &file)
{
    const QString real = QFileInfo(file).canonicalFilePath();
    if (real.isEmpty() || inspect(real) != FileKind::Sqlite)
        return false;
    const QFileInfo journal(real + QStringLiteral("-journal"));
    if (!journal.isFile() || journal.size() == 0)
        return false;
    try {
        // The first read of a connection that may write plays a hot journal back, under the engine's own
        // locks (a journal of a transaction still running is left to its program).
        RawSqlite db(real, true);
        db.run("SELECT count(*) FROM sqlite_master");
    } catch (const DbError &) {
        return false;
    }
    return true;
}

void SqliteOps::writeBackup(const Db &main, const QString &file, Progress &progress, const OffThread &offThread) const
{
    const QString source = main.databaseFile();
    const QString temp = file + QStringLiteral(".part");
    offThread([&] {
        QFile::remove(temp);
        try {
            {
                RawSqlite from(source, false);
                // One read transaction: the copy is the database as it was at this moment, whatever other
                // users write meanwhile.
                from.run("BEGIN");
                from.run("SELECT count(*) FROM sqlite_master");
                RawSqlite to(temp, true);
                copyPages(from, to, progress);
                // A backup is one self-contained file.
                to.run("PRAGMA journal_mode=DELETE");
            }
            checkSqliteBackup(temp, &progress);
            // Once the file takes its place the backup goes to its end.
            progress.commit();
            renameSynced(temp, file);
        } catch (const WorkCancelled &) {
            QFile::remove(temp);
            throw;
        } catch (const DbError &e) {
            QFile::remove(temp);
            throw DbError(QStringLiteral("备份文件%1没有写成：\n%2").arg(native(file), e.text()));
        }
    });
}

namespace {
// Every connection of the program to the database closed, and opened again as they were at the end.
struct ReopenAfter
{
    Connections &dc;
    ConnectionSpec mainSpec, toolSpec;
    QString mainName, toolName;
    explicit ReopenAfter(Connections &d)
        : dc(d), mainSpec(d.mainDb.spec()), toolSpec(d.toolDb.spec()), mainName(d.mainDb.connectionName()),
          toolName(d.toolDb.connectionName())
    {
    }
    void close() const
    {
        if (!mainName.isEmpty())
            Db::remove(mainName);
        if (!toolName.isEmpty())
            Db::remove(toolName);
    }
    // Throws DbError when the main connection cannot be opened again.
    void reopen() const
    {
        if (!toolName.isEmpty())
            dc.toolDb = Db::open(toolSpec, toolName);
        if (!mainName.isEmpty())
            dc.mainDb = Db::open(mainSpec, mainName);
    }
    // After the work is done: a server out of reach now leaves the connections to be opened at their
    // next use, which tells the user then.
    void reopenLater() const
    {
        try {
            reopen();
        } catch (const DbError &) {
            if (!toolName.isEmpty())
                dc.toolDb = Db::openLater(toolSpec, toolName);
            if (!mainName.isEmpty())
                dc.mainDb = Db::openLater(mainSpec, mainName);
        }
    }
};
} // namespace

void SqliteOps::restoreBackup(Connections &dc, const QString &file, Progress &progress, const OffThread &offThread) const
{
    const QString named = dc.mainDb.isValid() ? dc.mainDb.databaseFile() : dc.toolDb.databaseFile();
    // A database reached through a link is restored where the link leads: the link stays, and so does
    // what the folder's other users see through it.
    const QString real = QFileInfo(named).isSymLink() ? QFileInfo(named).canonicalFilePath() : QString();
    const QString target = real.isEmpty() ? named : real;
    const QString incoming = target + QStringLiteral(".restore");
    const QString aside = target + QStringLiteral(".before-restore");
    // Left by a restore that was cut off: the database itself is always whole, old or new.
    removeWithJournals(incoming);
    removeWithJournals(aside);
    int version = 0;
    offThread([&] {
        try {
            copyFile(file, incoming, progress);
        } catch (const DbError &) {
            QFile::remove(incoming); // a part copy (a full disk) helps nobody
            throw;
        }
        try {
            version = checkSqliteBackup(incoming, &progress);
        } catch (const WorkCancelled &) {
            QFile::remove(incoming);
            throw;
        } catch (const BackupRefused &e) {
            QFile::remove(incoming);
            // The message names the file the user chose, not our copy of it.
            throw BackupRefused(e.text().replace(native(incoming), native(file)));
        }
        try {
            progress.check();
            if (version < schema::currentVersion) {
                ConnectionSpec params;
                params.database = incoming;
                params.wal = false;
                Db::withConnection(params, QStringLiteral("qorvel-restore"), [](Db &db) { schema::upgrade(db, {}); });
                // What the upgrade wrote is checked in full before it can replace anything.
                const QString problems = integrityProblems(incoming);
                if (!problems.isEmpty())
                    throw DbError(QStringLiteral("升级后的备份数据未通过数据库检查，没有恢复任何数据。\n") + problems);
            }
            // From here the new database replaces the old one.
            progress.commit();
        } catch (const DbError &) {
            removeWithJournals(incoming);
            throw;
        }
    });

    ReopenAfter connections(dc);
    connections.close();
    try {
        RawSqlite lock(target, true);
        // Leaving the write-ahead log needs the database to itself: it fails while another program (or
        // another window of this one) has it open. The exclusive lock then keeps newcomers out until the
        // new file is in place.
        bool alone = false;
        try {
            alone = lock.column("PRAGMA journal_mode=DELETE") == QStringList{QStringLiteral("delete")};
            if (alone)
                lock.run("BEGIN EXCLUSIVE");
        } catch (const DbError &) {
            alone = false;
        }
        if (!alone)
            throw DbError(QStringLiteral("数据库%1正被其他程序使用，无法恢复。请关闭其他使用本数据库的程序后再试。")
                              .arg(native(target)));
        // The current database stays aside until the new one is in place.
        if (::link(QFile::encodeName(target).constData(), QFile::encodeName(aside).constData()) != 0 &&
            !QFile::copy(target, aside))
            throw DbError(QStringLiteral("无法写入文件%1").arg(native(aside)));
        if (std::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(target).constData()) != 0)
            throw DbError(QStringLiteral("无法写入文件%1").arg(native(target)));
        syncPath(QFileInfo(target).absolutePath(), true);
    } catch (const DbError &) {
        removeWithJournals(incoming);
        removeWithJournals(aside);
        connections.reopen();
        throw;
    }
    removeWithJournals(aside);
    connections.reopen();
}

// --- a PostgreSQL server ---

namespace {

QStringList serverArgs(const ConnectionSpec &spec)
{
    QStringList args;
    if (!spec.host.isEmpty())
        args << QStringLiteral("-h") << spec.host;
    if (spec.port > 0)
        args << QStringLiteral("-p") << QString::number(spec.port);
    if (!spec.user.isEmpty())
        args << QStringLiteral("-U") << spec.user;
    return args;
}

// Runs a client tool of the server to its end; returns its error output when it failed, else empty text.
// Asked to stop, it ends the tool and throws WorkCancelled.
QString runTool(const QString &program, const QStringList &args, const ConnectionSpec &spec, const WorkProgress &progress)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!spec.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), spec.password);
    p.setProcessEnvironment(env);
    p.start(program, args);
    const bool started = p.waitForStarted(-1);
    while (started && p.state() != QProcess::NotRunning) {
        if (progress.cancelRequested()) {
            p.kill();
            p.waitForFinished(-1);
            throw WorkCancelled();
        }
        p.waitForFinished(100);
    }
    if (!started || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return err.isEmpty() ? p.errorString() : err;
    }
    return {};
}

QString quotedDatabase(const Db &db, const QString &name)
{
    return db.handle().driver()->escapeIdentifier(name, QSqlDriver::TableName);
}

void dropDatabaseForced(const Db &m, const QString &name)
{
    m.execDdl(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(quotedDatabase(m, name)));
}

ConnectionSpec onDatabase(ConnectionSpec spec, const QString &database)
{
    spec.database = database;
    spec.afterConnect.clear();
    spec.options.clear();
    return spec;
}

} // namespace

void PostgresOps::writeBackup(const Db &main, const QString &file, Progress &progress, const OffThread &offThread) const
{
    const ConnectionSpec spec = main.spec();
    const QString temp = file + QStringLiteral(".part");
    progress.total = 0;
    offThread([&] {
        QFile::remove(temp);
        QStringList args{QStringLiteral("-Fc"), QStringLiteral("-f"), temp};
        args << serverArgs(spec) << spec.database;
        QString failure;
        try {
            failure = runTool(QStringLiteral("pg_dump"), args, spec, progress);
            // The archive must read back as one before it replaces anything.
            if (failure.isEmpty())
                failure = runTool(QStringLiteral("pg_restore"), {QStringLiteral("-l"), temp}, spec, progress);
            if (failure.isEmpty())
                progress.commit(); // once the file takes its place the backup goes to its end
        } catch (const WorkCancelled &) {
            QFile::remove(temp);
            throw;
        }
        if (!failure.isEmpty()) {
            QFile::remove(temp);
            throw DbError(QStringLiteral("备份文件%1没有写成：\n%2").arg(native(file), failure));
        }
        progress.done = QFileInfo(temp).size();
        renameSynced(temp, file);
    });
}

void PostgresOps::restoreBackup(Connections &dc, const QString &file, Progress &progress, const OffThread &offThread) const
{
    const ConnectionSpec spec = dc.mainDb.spec();
    const QString name = spec.database;
    const QString incoming = name + QStringLiteral("_restoring");
    const QString aside = name + QStringLiteral("_before_restore");
    progress.total = 0;
    if (!QFileInfo(file).isFile())
        throw BackupRefused(notOurBackup(file));
    offThread([&] {
        const QString failure = runTool(QStringLiteral("pg_restore"), {QStringLiteral("-l"), file}, spec, progress);
        if (failure.contains(QLatin1String("not appear to be a valid archive")))
            throw BackupRefused(notOurBackup(file));
        if (!failure.isEmpty())
            throw BackupRefused(damagedBackup(file, failure));
    });
    const ConnectionSpec maintenance = onDatabase(spec, QStringLiteral("postgres"));
    Db::withConnection(maintenance, QStringLiteral("qorvel-restore-admin"), [&](Db &m) {
        // Left by a restore that was cut off; the database itself is always whole.
        dropDatabaseForced(m, incoming);
        dropDatabaseForced(m, aside);
        // The roles the tables belong to and users work through, for a server that lacks them.
        m.execDdl(Dialect::forEngine(Dialect::Engine::Postgres).schemaPreamble().constFirst());
        try {
            // (Made in here: a creation whose reply was lost may have made it.)
            try {
                createDatabase(m, incoming);
            } catch (const DbError &e) {
                // A restore cut off while the server was still making this database (its program gone, so
                // nobody waited for it) finished making it after the drop above: it is that restore's
                // leftover, and goes as the others did.
                if (e.kind() != DbError::Kind::Refused || !databaseExists(m, incoming))
                    throw;
                dropDatabaseForced(m, incoming);
                createDatabase(m, incoming);
            }
            offThread([&] {
                QStringList args{QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                                 QStringLiteral("-d"), incoming};
                args << serverArgs(spec) << file;
                const QString failure = runTool(QStringLiteral("pg_restore"), args, spec, progress);
                if (connectionBroke(failure))
                    throw DbError(restoreCut(failure), DbError::Kind::ConnectionLost);
                if (!failure.isEmpty())
                    throw BackupRefused(damagedBackup(file, failure));
                progress.check();
                Db::withConnection(onDatabase(spec, incoming), QStringLiteral("qorvel-restore"), [&](Db &db) {
                    int version = 0;
                    try {
                        version = schema::version(db);
                    } catch (const DbError &) {
                        throw BackupRefused(notOurBackup(file));
                    }
                    if (version > schema::currentVersion)
                        throw BackupRefused(newerBackup(file, version));
                    if (version <= 0)
                        throw BackupRefused(damagedBackup(file, QStringLiteral("数据库中没有版本记录。")));
                    schema::upgrade(db, {});
                });
                // From here the new database replaces the old one.
                progress.commit();
            });
        } catch (const DbError &) {
            try {
                dropDatabaseForced(m, incoming);
            } catch (const DbError &) {
                // the server is out of reach: the next restore removes it; the first failure is told
            }
            throw;
        }

        ReopenAfter connections(dc);
        connections.toolName.clear(); // the tool connection is on the maintenance database
        connections.close();
        // Other sessions are ended and the two names swapped in one transaction: the database is the old
        // one or the new one, never neither. A newcomer between the two steps makes the rename fail, so
        // it is tried again a few times.
        QString lastError;
        bool swapped = false;
        for (int attempt = 0; attempt < 5 && !swapped; ++attempt) {
            m.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = ? "
                                  "AND pid <> pg_backend_pid() ORDER BY pid"),
                   {name});
            try {
                Transaction tx(m);
                m.execDdl(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(quotedDatabase(m, name), quotedDatabase(m, aside)));
                m.execDdl(QStringLiteral("ALTER DATABASE %1 RENAME TO %2").arg(quotedDatabase(m, incoming), quotedDatabase(m, name)));
                tx.commit();
                swapped = true;
            } catch (const DbError &e) {
                // The swap's commit was sent and the server could not be asked: perhaps restored. Trying
                // again would meet the names swapped, and nothing may be dropped now.
                if (e.kind() == DbError::Kind::OutcomeUnknown) {
                    connections.reopenLater();
                    throw DbError(QString::fromUtf8(restoreOutcomeUnknown), DbError::Kind::OutcomeUnknown);
                }
                lastError = e.text();
                QThread::msleep(200);
            }
        }
        if (!swapped) {
            dropDatabaseForced(m, incoming);
            connections.reopen();
            throw DbError(QStringLiteral("其他用户仍在连接数据库，无法恢复。\n") + lastError);
        }
        try {
            dropDatabaseForced(m, aside);
        } catch (const DbError &) {
            // The connection broke after the swap: once more on a new one. Failing that too, the old copy
            // stays under its own name and the next restore removes it.
            try {
                Db::withConnection(maintenance, QStringLiteral("qorvel-restore-tidy"), [&](Db &again) { dropDatabaseForced(again, aside); });
            } catch (const DbError &) {
            }
        }
        // Restored: a server gone out of reach since does not make it a failure.
        connections.reopenLater();
    });
}
