#pragma once

#include "data/engine/ConnectionSpec.h"
#include "data/engine/Dialect.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A named Qt SQL connection with the project's rules: bound parameters only, every failure a DbError with
// a message a clerk can read (and the engine's own text), writes checked against the column widths, every
// statement run to completion, repeated statements prepared once per connection.
class Db
{
public:
    Db() = default;
    // Refers to a connection opened before under that name.
    explicit Db(const QString &connectionName, Dialect::Engine engine);

    static Db open(const ConnectionSpec &params, const QString &connectionName);
    // Names a connection by `params` without opening it, as one that was lost: its first use opens it (and
    // says the server is away when it still is). For the program's own connections after a server went
    // out of reach once their work was done.
    static Db openLater(const ConnectionSpec &params, const QString &connectionName);
    // Closes and forgets the named connection (no-op when there is none).
    static void remove(const QString &connectionName);

    // Runs `work` on a connection of its own that is closed again afterwards, whatever happens.
    template <class F> static auto withConnection(const ConnectionSpec &params, const QString &name, F &&work)
    {
        struct Closer
        {
            const QString &name;
            ~Closer() { remove(name); }
        } closer{name};
        Db db = open(params, name);
        return work(db);
    }

    bool isValid() const { return !m_name.isEmpty(); }
    QString connectionName() const { return m_name; }
    QSqlDatabase handle() const;
    const Dialect &dialect() const { return Dialect::forEngine(m_engine); }
    // The embedded database's file (named in messages about it); empty on a server.
    QString databaseFile() const;

    // Prepares, binds positionally and runs a query whose rows the caller reads; throws DbError on failure.
    // The query is forward-only and prepared anew: for one-off reads. When the server went away the
    // statement is not retried: the caller is told (DbError with the connection-lost text) and the next
    // statement reconnects first.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {}) const;
    // The same for a read of many rows: on the server the whole result comes in one reply rather than a row
    // at a time (which costs the driver more per row than the row itself); its rows are held until the query
    // is done with.
    QSqlQuery execMany(const QString &sql, const QVariantList &binds = {}) const;
    // The program's own DDL and control statements (CREATE, DO blocks, SET ROLE, PRAGMA, BEGIN/COMMIT), run
    // unprepared: the server cannot prepare them. Never text that holds a user's value.
    void execDdl(const QString &sql) const;

    // Through statements kept prepared on the connection, each run to its end:
    // first column of the first row (a null QVariant when there is no row),
    QVariant scalar(const QString &sql, const QVariantList &binds = {}) const;
    // the first column of every row,
    QVariantList column(const QString &sql, const QVariantList &binds = {}) const;
    // the first row's `columns` values (empty when there is no row),
    QVariantList firstRow(const QString &sql, int columns, const QVariantList &binds = {}) const;
    // a write; returns the number of rows it affected.
    int run(const QString &sql, const QVariantList &binds = {}) const;

    // A row's values written as given, each bound; names come from the program's own constants only.
    // What the catalogue checks first (text widths, money) is schema::insert's and schema::update's: the
    // program writes through those.
    using Values = QList<QPair<QString, QVariant>>;
    // Returns the new row's `returning` column (its identity); throws when that comes back empty.
    QVariant insertValues(const QString &table, const Values &values, const QString &returning = {}) const;
    int updateValues(const QString &table, const Values &values, const Values &where) const;

    // Where the connection goes and how it logs in, as it was opened.
    ConnectionSpec params() const;

    // Reopens a connection that was lost; throws DbError when the server is still away.
    void reconnect() const;
    // Whether the server refuses this connection's login now (a new connection tried beside it): the user
    // was deleted or his password changed. False on the embedded engine.
    bool loginRefusedNow() const;

    // The server the connection reached as host:port (of several: whichever was the primary then); empty
    // on the embedded engine.
    QString serverAddress() const;
    // Whether the connection was found broken and not opened again yet; markLost() says it was (its next
    // use opens it anew).
    bool isLost() const;
    void markLost() const;

    // Bumped whenever the connection is (re)opened: statements prepared before are gone then.
    quint64 generation() const;
    bool inTransaction() const;

private:
    friend class Transaction;
    friend class Statement;
    QSqlQuery execQuery(const QString &sql, const QVariantList &binds, bool forwardOnly) const;
    void ensureConnected() const;
    [[noreturn]] void failed(const QSqlError &error) const;
    // The statement kept for `sql`, prepared on first use; finished (reset) by the caller after use.
    QSqlQuery &kept(const QString &sql) const;
    QSqlQuery &runKept(const QString &sql, const QVariantList &binds) const;
    template <class F> auto asWrite(F &&work) const;
    QString m_name;
    Dialect::Engine m_engine = Dialect::Engine::Sqlite;
};

// One statement prepared once and run many times with new values (the hot paths). Prepared again by itself
// after the connection was reopened; what it had prepared on the old connection is let go before that one
// closes (the server's client would otherwise free it on the new connection, inside the next transaction,
// and fail that transaction).
class Statement
{
public:
    Statement(const Db &db, QString sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    // Runs a query whose rows the caller reads from the returned query (until the next run).
    QSqlQuery &exec(const QVariantList &binds);
    // Runs a write to its end, in a transaction of its own on the server when none is open (a lost reply
    // is then looked up, as for every write); returns the number of rows it affected.
    int run(const QVariantList &binds);
    // Lets go of the prepared statement: the connection `connectionName` is about to close.
    static void releaseAll(const QString &connectionName);

private:
    Db m_db;
    QString m_sql;
    QSqlQuery m_query;
    quint64 m_generation = 0;
};

// One write transaction: begun at construction, rolled back at destruction unless committed. A transaction
// begun inside another is a savepoint of it. On the server, a commit whose reply was lost is looked up after
// reconnecting: it returns normally when the work was stored, and throws "not done" when it was not, or
// "unknown" when the server cannot be asked; it is never repeated behind the user's back. On a primary whose
// standby streams asynchronously, commit() returns only once a standby has received the commit, and throws
// "unknown" (DbError::Kind::OutcomeUnknown) when none has within two seconds: the work is on the primary, but
// would be lost with it.
class Transaction
{
public:
    explicit Transaction(const Db &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    // Returns normally when the work is stored: true when it was found on the server the transaction ran
    // on, false on a standby promoted since.
    bool confirmLostCommit();
    void awaitStandby();
    Db m_db;
    int m_level = 0;
    quint64 m_generation = 0;
    QString m_xid;  // the server's transaction id of an outermost transaction
    QString m_mark; // its commit mark, where the database keeps them
    QString m_line; // the server's history line when it began
    bool m_awaitStandby = false; // an asynchronous standby streamed when it began: its commit waits for it
    bool m_open = true;
};
