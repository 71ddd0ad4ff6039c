#pragma once

#include "data/ConnectionSpec.h"
#include "data/Dialect.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A named Qt SQL connection with the project's rules: bound parameters only, every failure a DbError with
// the engine's own text, writes checked against the column widths.
class Db
{
public:
    Db() = default;
    // Refers to a connection opened before under that name.
    explicit Db(const QString &connectionName, Dialect::Engine engine);

    static Db open(const ConnectionSpec &params, const QString &connectionName);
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

    // Prepares, binds positionally and runs `sql`; throws DbError on failure. The query is forward-only.
    // When the server went away the statement is not retried: the caller is told (DbError with the
    // connection-lost text) and the next statement reconnects first, so no write is ever applied twice.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {}) const;
    // The program's own DDL and control statements (CREATE, DO blocks, SET ROLE, PRAGMA, BEGIN/COMMIT), run
    // unprepared: the server cannot prepare them. Never text that holds a user's value.
    void execDdl(const QString &sql) const;
    // First column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &binds = {}) const;
    QVariantList column(const QString &sql, const QVariantList &binds = {}) const;

    // Checked writes: the column widths are verified first, money values rounded; names come from the
    // program's own constants only.
    using Values = QList<QPair<QString, QVariant>>;
    QVariant insert(const QString &table, const Values &values) const; // returns the new identity, if any
    int update(const QString &table, const Values &values, const Values &where) const;

    // Reopens a connection that was lost; throws DbError when the server is still away.
    void reconnect() const;

private:
    void ensureConnected() const;
    [[noreturn]] void failed(const QSqlError &error) const;
    QString m_name;
    Dialect::Engine m_engine = Dialect::Engine::Sqlite;
};

// One write transaction: begun at construction, rolled back at destruction unless committed.
class Transaction
{
public:
    explicit Transaction(const Db &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    const Db &m_db;
    bool m_open = true;
};
