// Backup and restore of the whole database, per engine: the embedded engine through SQLite's online
// backup and a rename (here), a server through pg_dump / pg_restore and a rename of databases
// (EngineBackupServer.cpp). What may run on a
// thread of its own uses no connection of the program (the data layer's registry belongs to the thread
// of the window): the embedded engine's copies go through SQLite's own connections, made and closed on
// that thread.

#include "data/store/EngineOps.h"

#include "data/store/Connections.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/engine/Texts.h"
#include "data/store/BackupKit.h"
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

using namespace backupkit;

namespace {

// Removes a database file with the journal files the engine keeps beside it. A journal left behind
// would be played into the next file of that name as if it were its own.
void removeWithJournals(const QString &file)
{
    QFile::remove(file);
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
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

QString SqliteOps::writeBackup(const Db &main, const QString &file, Progress &progress, const OffThread &offThread) const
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
    return {};
}


void SqliteOps::restoreBackup(Connections &dc, const QString &file, Progress &progress, const OffThread &offThread,
                              const BeforeReplacing &beforeReplacing) const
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
            if (version < schema::currentVersion || beforeReplacing) {
                ConnectionSpec params;
                params.database = incoming;
                params.wal = false;
                Db::withConnection(params, QStringLiteral("qorvel-restore"), [&](Db &db) {
                    schema::upgrade(db, {});
                    if (beforeReplacing)
                        beforeReplacing(db);
                });
            }
            // What the upgrade wrote is checked in full before it can replace anything.
            if (version < schema::currentVersion) {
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

