#pragma once

#include "data/engine/ConnectionSpec.h"
#include "data/engine/Dialect.h"

#include "data/engine/DbError.h"
#include "data/engine/Work.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <sys/types.h>

class Db;
class Connections;

// What an engine does beyond the text of its statements: provisioning, logins and their rights, copies
// of the whole database, other sessions, and who is the administrator. One object per engine; the
// statements they share are the Dialect's.
class EngineOps
{
public:
    virtual ~EngineOps() = default;
    virtual Dialect::Engine engine() const = 0;

    // A complete copy of the database in `file`: written beside it first and renamed into place, so
    // that `file` is always a whole copy (an earlier one of that name is replaced only by a whole one).
    virtual void copyDatabase(const Db &db, const QString &file) const = 0;
    // A database login with a password, for the users that are not the administrator.
    virtual void createLogin(const Db &db, const QString &name, const QString &password) const = 0;
    // Ends every other connection to the database (before a restore); the embedded engine has none to
    // end.
    virtual void endOtherSessions(const Db &db) const = 0;

    static const EngineOps &forEngine(Dialect::Engine engine);

    // --- users, passwords, backup and restore (the administration) ---

    // The users of the database (logins with access), never the administrator, by name.
    virtual QStringList databaseUsers(const Db &db) const = 0;
    // A login without access to the database; throws when the name is taken (its password then stays).
    virtual void addLogin(const Db &db, const QString &name, const QString &password) const = 0;
    // Makes the login a user of the database; throws when it is one already, or is no login.
    virtual void grantAccess(const Db &db, const QString &name) const = 0;
    virtual void revokeAccess(const Db &db, const QString &name) const = 0;
    virtual void dropLogin(const Db &db, const QString &name) const = 0;
    // Proves the password of `user` on a connection of its own to the database `main` reaches; throws
    // DbError with the engine's text when it is refused.
    virtual void proveLogin(const ConnectionSpec &main, const QString &user, const QString &password) const = 0;
    // On a connection of its own as `user` (proven by `oldPassword`) the login's password becomes
    // `newPassword`, by the engine's own mechanism, in one transaction with `alsoWithin` (run on that
    // connection, as the application role where the engine has one). Throws DbError.
    virtual void changePassword(const ConnectionSpec &main, const QString &user, const QString &oldPassword,
                                const QString &newPassword, const std::function<void(const Db &)> &alsoWithin = {}) const = 0;
    // How the main connection logs in after its password changed.
    virtual ConnectionSpec withPassword(ConnectionSpec main, const QString &password) const = 0;

    // What a backup or restore has done, read while it runs (from another thread), and the user's request
    // to stop it: a backup stops until its file takes its place, a restore until the new database replaces
    // the old one.
    using Progress = WorkProgress;
    // Runs work that touches none of the program's connections: the program runs it on a thread of its
    // own while its window stays live, tests run it in place. Rethrows what `work` throws.
    using OffThread = std::function<void(const std::function<void()> &work)>;
    static void inPlace(const std::function<void()> &work) { work(); }

    // Writes a complete backup of the database of `main` to `file` (through a temporary file, checked,
    // flushed to disk and renamed into place). Throws DbError. Returns what the user is told besides the
    // backup's success (a server's backup meant for the standby taken from the primary), else empty text.
    virtual QString writeBackup(const Db &main, const QString &file, Progress &progress,
                             const OffThread &offThread) const = 0;
    // Puts the database of `dc`'s connections back from `file` in one step. `file` is checked first: one
    // that is not a backup of this program, is damaged or truncated, or is newer than the program is
    // refused (BackupRefused) and nothing changes. Other sessions are ended (server) or the restore is
    // refused while another program holds the database (embedded). The current database stays aside
    // until the new one is in place; the main and tool connections are reopened afterwards, also after a
    // failure. Throws DbError.
    // `beforeReplacing` runs on the restored database, after its checks and upgrade, before it takes the
    // current one's place: what it writes is in the restored database, or the restore fails with it.
    using BeforeReplacing = std::function<void(const Db &restored)>;
    virtual void restoreBackup(Connections &dc, const QString &file, Progress &progress, const OffThread &offThread,
                               const BeforeReplacing &beforeReplacing = {}) const = 0;
};

// A backup file refused before anything changed: `text()` says why.
class BackupRefused : public DbError
{
public:
    using DbError::DbError;
};

// The embedded engine: one SQLite file.
class SqliteOps final : public EngineOps
{
public:
    Dialect::Engine engine() const override { return Dialect::Engine::Sqlite; }
    void copyDatabase(const Db &db, const QString &file) const override;
    void createLogin(const Db &db, const QString &name, const QString &password) const override;
    void endOtherSessions(const Db &) const override {}

    QStringList databaseUsers(const Db &db) const override;
    void addLogin(const Db &db, const QString &name, const QString &password) const override;
    void grantAccess(const Db &db, const QString &name) const override;
    void revokeAccess(const Db &db, const QString &name) const override;
    void dropLogin(const Db &db, const QString &name) const override;
    void proveLogin(const ConnectionSpec &main, const QString &user, const QString &password) const override;
    void changePassword(const ConnectionSpec &main, const QString &user, const QString &oldPassword,
                        const QString &newPassword, const std::function<void(const Db &)> &alsoWithin) const override;
    ConnectionSpec withPassword(ConnectionSpec main, const QString &password) const override;
    QString writeBackup(const Db &main, const QString &file, Progress &progress, const OffThread &offThread) const override;
    void restoreBackup(Connections &dc, const QString &file, Progress &progress, const OffThread &offThread,
                       const BeforeReplacing &beforeReplacing) const override;

    // What lies at a path where the database is expected. Empty: a file of no bytes with no write-ahead
    // log beside it, which holds nothing. Checked by reading only.
    enum class FileKind { Missing, Empty, NotSqlite, Sqlite };
    static FileKind inspect(const QString &file);

    // A program stopped in the middle of a write leaves the file's pages half changed and their earlier
    // contents in a journal beside it: a connection that only reads cannot put them back, and sees a damaged
    // file. This plays such a journal back (the file becomes what it was before that write), as any program
    // that writes to the file would on opening it. True when there was a journal and the engine read the
    // file afterwards; nothing else is written.
    static bool rollBackJournal(const QString &file);
    // The version of the database a backup file holds, once the file proved to be a whole, sound database
    // of this program that is not newer than it; BackupRefused with the reason otherwise. Reads only.
    static int checkBackupFile(const QString &file);
    // True when the file holds the tables of this program (opened read-only, nothing written); false when
    // it does not, or the engine finds no sound database in it. Throws DbError with the user's message when
    // the file cannot be read now (a full disk, a disk error, another program's lock): that is no finding
    // about the file.
    static bool holdsOurSchema(const QString &file);
    // The engine's full check of every page; empty text when the file is sound, else the engine's
    // findings.
    static QString integrityProblems(const QString &file);
    // Whether the file, and its folder for the journal files, can be written: tried, not guessed from
    // permission bits. Throws DbError with the user's message naming the file.
    static void checkWritable(const QString &file);
    // The folder part of that check, for a database yet to be made.
    static void checkFolderWritable(const QString &file);

    // The operating-system account `uid` is the administrator when it owns the database file itself,
    // links resolved (root always is).
    static bool isAdministrator(const QString &file, uid_t uid);
    static bool isAdministrator(const QString &file);

    // The login name of `user` when the password is right; empty text otherwise. An unknown name costs
    // the same time as a wrong password.
    static QString verifyLogin(const Db &db, const QString &user, const QString &password);
};

// A PostgreSQL server.
class PostgresOps final : public EngineOps
{
public:
    Dialect::Engine engine() const override { return Dialect::Engine::Postgres; }
    void copyDatabase(const Db &db, const QString &file) const override;
    void createLogin(const Db &db, const QString &name, const QString &password) const override;
    void endOtherSessions(const Db &db) const override;

    QStringList databaseUsers(const Db &db) const override;
    void addLogin(const Db &db, const QString &name, const QString &password) const override;
    void grantAccess(const Db &db, const QString &name) const override;
    void revokeAccess(const Db &db, const QString &name) const override;
    void dropLogin(const Db &db, const QString &name) const override;
    void proveLogin(const ConnectionSpec &main, const QString &user, const QString &password) const override;
    void changePassword(const ConnectionSpec &main, const QString &user, const QString &oldPassword,
                        const QString &newPassword, const std::function<void(const Db &)> &alsoWithin) const override;
    ConnectionSpec withPassword(ConnectionSpec main, const QString &password) const override;
    QString writeBackup(const Db &main, const QString &file, Progress &progress, const OffThread &offThread) const override;
    void restoreBackup(Connections &dc, const QString &file, Progress &progress, const OffThread &offThread,
                       const BeforeReplacing &beforeReplacing) const override;

    // On the maintenance connection `tool`.
    static bool databaseExists(const Db &tool, const QString &name);
    // Made from the empty template with the "C" character type, so that case folding is the ASCII
    // letters' only, as on the embedded engine.
    static void createDatabase(const Db &tool, const QString &name);
    static void dropDatabase(const Db &tool, const QString &name);

    // The database user of the session; "dbo" for a superuser or the owner of the database.
    static QString sessionUser(const Db &db);
};
