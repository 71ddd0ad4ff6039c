#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

struct ColumnDef;
struct ConnectionSpec;
class Db;

// Everything that differs between the database engines lives behind this interface, so that the rest of
// the program writes one statement for both.
class Dialect
{
public:
    enum class Engine { Sqlite, Postgres };

    virtual ~Dialect() = default;
    virtual Engine engine() const = 0;
    virtual QString driverName() const = 0;

    // Sets the connection up before it opens, and the statements that follow every opening.
    virtual void configure(QSqlDatabase &db, const ConnectionSpec &params) const = 0;
    virtual QStringList openingStatements(const ConnectionSpec &params) const = 0;

    // A table name as the catalog keeps it (the server folds unquoted names to lower case).
    virtual QString catalogName(const QString &table) const = 0;

    // Column definition for CREATE TABLE (type, collation, checks), without the column name.
    virtual QString columnType(const ColumnDef &column) const = 0;
    // Statements run before the tables are created (collations, functions, roles) and after everything
    // else (ownership and rights).
    virtual QStringList schemaPreamble() const = 0;
    virtual QStringList schemaPostamble() const = 0;
    // Statement that opens a write transaction.
    virtual QString beginWrite() const = 0;
    // A money value as it should be bound: rounded to 4 decimals, never through a lossy path.
    virtual QVariant moneyValue(const QVariant &value) const = 0;
    // True when the connection is gone (the server went away or ended the session).
    virtual bool connectionBroken(const QSqlDatabase &db) const = 0;
    // A complete copy of the database in `file` (taken before an upgrade).
    virtual void copyDatabase(const Db &db, const QString &file) const = 0;
    // A database login with a password, for the users that are not the administrator.
    virtual void createLogin(const Db &db, const QString &name, const QString &password) const = 0;

    static const Dialect &forEngine(Engine engine);
};
