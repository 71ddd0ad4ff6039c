#pragma once

#include "data/ConnectionSpec.h"
#include "data/Dialect.h"

#include <QString>
#include <sys/types.h>

class Db;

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
};

// The embedded engine: one SQLite file.
class SqliteOps final : public EngineOps
{
public:
    Dialect::Engine engine() const override { return Dialect::Engine::Sqlite; }
    void copyDatabase(const Db &db, const QString &file) const override;
    void createLogin(const Db &db, const QString &name, const QString &password) const override;
    void endOtherSessions(const Db &) const override {}

    // What lies at a path where the database is expected. Empty: a file of no bytes with no write-ahead
    // log beside it, which holds nothing. Checked by reading only.
    enum class FileKind { Missing, Empty, NotSqlite, Sqlite };
    static FileKind inspect(const QString &file);

    // True when the file holds the tables of this program (opened read-only, nothing written).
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

    // On the maintenance connection `tool`.
    static bool databaseExists(const Db &tool, const QString &name);
    // Made from the empty template with the "C" character type, so that case folding is the ASCII
    // letters' only, as on the embedded engine.
    static void createDatabase(const Db &tool, const QString &name);
    static void dropDatabase(const Db &tool, const QString &name);

    // The database user of the session; "dbo" for a superuser or the owner of the database.
    static QString sessionUser(const Db &db);
};
