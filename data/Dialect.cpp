/*
 * Two engine-specific Dialect implementations, one for an embedded SQLite file and one for a
 * PostgreSQL server. Both sit in an anonymous namespace, and Dialect::forEngine hands out one
 * shared instance of each. A connection is first set up with configure and opened, then
 * openingStatements run on it. Schema creation runs schemaPreamble, then table definitions whose
 * column types come from columnType, then schemaPostamble. Money values pass through the shared
 * roundedMoney helper before binding, and SQLite logins are delegated to createEmbeddedLogin in
 * Login.cpp.
 */
#include "data/Dialect.h"

#include "data/Database.h"
#include "data/DbError.h"
#include "data/Schema.h"

#include <QProcess>
#include <QSqlDriver>
#include <libpq-fe.h>

// Defined in Login.cpp; the SQLite dialect uses it so that an embedded login is a sysLogin row
// with a password hash rather than an engine role.
void createEmbeddedLogin(const Db &db, const QString &name, const QString &password); // Login.cpp

namespace {

// Turns a money value into text with exactly four decimals, e.g. 12.34567 becomes "12.3457" and 3
// becomes "3.0000"; null, invalid and non-numeric values come back unchanged.
QVariant roundedMoney(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return value;
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        return value; // the engine refuses it with its own message
    return QString::number(v, 'f', 4);
}

class SqliteDialect final : public Dialect
{
public:
    Engine engine() const override { return Engine::Sqlite; }
    QString driverName() const override { return QStringLiteral("QSQLITE"); }

    void configure(QSqlDatabase &db, const ConnectionSpec &params) const override
    {
        // The busy timeout is in milliseconds: a connection waits up to ten seconds for another
        // connection's lock before failing as busy.
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
        // The login probe opens the file this way, only to read it.
        if (params.readOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
    }

    QStringList openingStatements(const ConnectionSpec &params) const override
    {
        QStringList setup;
        if (!params.readOnly) {
            // WAL lets readers continue while one connection writes, and DELETE keeps a separate
            // journal that is removed at each commit; FULL syncs to disk at every commit.
            setup << (params.wal ? QStringLiteral("PRAGMA journal_mode=WAL") : QStringLiteral("PRAGMA journal_mode=DELETE"))
                  << QStringLiteral("PRAGMA synchronous=FULL");
        }
        // A plain file that is no database is only noticed on the first read.
        setup << QStringLiteral("SELECT count(*) FROM sqlite_master");
        return setup;
    }

    // SQLite has no money or date types, so money is stored as REAL and dates as checked text; the
    // column name goes into each CHECK, e.g. a Bit column named paid gives "INTEGER CHECK (paid IN
    // (0, 1))".
    QString columnType(const ColumnDef &c) const override
    {
        const QString name = QString::fromLatin1(c.name);
        switch (c.type) {
        case ColType::Identity:
            // Never reuses a number: a printed ticket must not come to mean another bundle.
            return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        case ColType::Int:
            return QStringLiteral("INTEGER");
        case ColType::Varchar:
        case ColType::NVarchar:
        case ColType::Text:
            // Codes and names compare without regard to case, as users expect of them.
            return QStringLiteral("TEXT COLLATE NOCASE");
        case ColType::Bit:
            return QStringLiteral("INTEGER CHECK (%1 IN (0, 1))").arg(name);
        case ColType::Date:
            // Dates are ISO text; the check keeps anything else out.
            return QStringLiteral("TEXT CHECK (%1 IS date(%1))").arg(name);
        case ColType::Float:
        case ColType::SmallMoney:
        case ColType::Money:
            return QStringLiteral("REAL");
        }
        // Reached only for a ColType value outside the cases above, which gets an empty type.
        return {};
    }

    // SQLite keeps table names as they are written, so no folding is needed.
    QString catalogName(const QString &table) const override { return table; }
    QStringList schemaPreamble() const override { return {}; }
    QStringList schemaPostamble() const override { return {}; }
    // IMMEDIATE takes the write lock at BEGIN, so a transaction that reads before it writes cannot
    // later fail to upgrade its lock because another connection is writing.
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QVariant moneyValue(const QVariant &value) const override
    {
        const QVariant v = roundedMoney(value);
        // The rounding happens through text, then the value is bound as a double for the REAL
        // column, so 12.34567 is bound as the double 12.3457.
        return v.typeId() == QMetaType::QString ? QVariant(v.toDouble()) : v;
    }
    // The embedded engine has no server connection to lose, so it never reports a broken
    // connection.
    bool connectionBroken(const QSqlDatabase &) const override { return false; }
    void copyDatabase(const Db &db, const QString &file) const override
    {
        // VACUUM INTO writes a consistent copy of the whole database to the path while this
        // connection stays open; the path is bound as a parameter, not pasted into the SQL.
        db.exec(QStringLiteral("VACUUM INTO ?"), {file});
    }
    void createLogin(const Db &db, const QString &name, const QString &password) const override
    {
        createEmbeddedLogin(db, name, password);
    }
};

class PostgresDialect final : public Dialect
{
public:
    Engine engine() const override { return Engine::Postgres; }
    QString driverName() const override { return QStringLiteral("QPSQL"); }

    // Unlike SQLite, the server address and credentials come from the spec, and the spec's options
    // go to the driver unchanged.
    void configure(QSqlDatabase &db, const ConnectionSpec &params) const override
    {
        db.setHostName(params.host);
        db.setPort(params.port);
        db.setUserName(params.user);
        db.setPassword(params.password);
        db.setConnectOptions(params.options);
        // Money never passes through a double.
        db.setNumericalPrecisionPolicy(QSql::HighPrecision);
    }

    // The application role is not set here; Login.cpp adds SET ROLE through the spec's
    // afterConnect list when it is needed.
    QStringList openingStatements(const ConnectionSpec &) const override { return {}; }

    QString columnType(const ColumnDef &c) const override
    {
        const QString name = QString::fromLatin1(c.name);
        switch (c.type) {
        case ColType::Identity:
            // A sequence default rather than an identity: Qt's table model recognises it as numbered by
            // the server and reads the new number back after an insert.
            return QStringLiteral("serial PRIMARY KEY");
        case ColType::Int:
            return QStringLiteral("integer");
        case ColType::Varchar:
        case ColType::NVarchar:
            // Widths are checked in GBK bytes by the data layer; the collation compares without case.
            return QStringLiteral("text COLLATE ci");
        // Long text keeps the database's default collation, so it compares with case, unlike
        // Varchar and NVarchar.
        case ColType::Text:
            return QStringLiteral("text");
        case ColType::Bit:
            return QStringLiteral("smallint CHECK (%1 IN (0, 1))").arg(name);
        case ColType::Date:
            return QStringLiteral("date");
        case ColType::Float:
            return QStringLiteral("double precision");
        // numeric keeps exact decimals: (10,4) holds up to six digits before the point and (19,4)
        // up to fifteen, both with the four places roundedMoney produces.
        case ColType::SmallMoney:
            return QStringLiteral("numeric(10,4)");
        case ColType::Money:
            return QStringLiteral("numeric(19,4)");
        }
        return {};
    }

    // The server folds unquoted names to lower case, so e.g. "sysLogin" is found in the catalog as
    // "syslogin".
    QString catalogName(const QString &table) const override { return table.toLower(); }

    QStringList schemaPreamble() const override
    {
        // Run in list order. The roles are created only when absent, because roles belong to the
        // whole server. ICU strength level 2 makes the ci collation ignore case. anycompatible
        // makes both branches of iif resolve to one common type, as a CASE would. The round
        // overload lets round take a double precision value, which PostgreSQL otherwise rounds to
        // a given number of places only as numeric. NOINHERIT logins gain approle's rights only
        // after SET ROLE approle. The REVOKE is needed because functions are executable by PUBLIC
        // by default.
        return {
            // Tables belong to a role that cannot log in; users work through the application role.
            QStringLiteral("DO $$BEGIN "
                           "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qvsc_owner') THEN "
                           "CREATE ROLE qvsc_owner NOLOGIN; END IF; "
                           "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'approle') THEN "
                           "CREATE ROLE approle NOLOGIN; END IF; END$$"),
            QStringLiteral("CREATE COLLATION ci (provider = icu, locale = 'zh-u-ks-level2', deterministic = false)"),
            // So that salary formulas mean the same on both engines.
            QStringLiteral("CREATE FUNCTION iif(boolean, anycompatible, anycompatible) RETURNS anycompatible "
                           "LANGUAGE sql IMMUTABLE AS 'SELECT CASE WHEN $1 THEN $2 ELSE $3 END'"),
            QStringLiteral("CREATE FUNCTION round(double precision, integer) RETURNS numeric "
                           "LANGUAGE sql IMMUTABLE STRICT AS 'SELECT round($1::numeric, $2)'"),
            // Role names and passwords are quoted by the server, never pasted into SQL text by us.
            QStringLiteral("CREATE FUNCTION qv_create_login(name text, password text) RETURNS void "
                           "LANGUAGE plpgsql AS $$BEGIN "
                           "EXECUTE format('CREATE ROLE %I LOGIN NOINHERIT PASSWORD %L IN ROLE approle', name, "
                           "password); END$$"),
            QStringLiteral("REVOKE EXECUTE ON FUNCTION qv_create_login(text, text) FROM PUBLIC"),
        };
    }

    QStringList schemaPostamble() const override
    {
        // Needs every table and view to exist already: each one in the current schema is handed to
        // qvsc_owner, and approle gets data rights on the tables and on the sequences. The
        // sequence rights let approle's inserts draw serial numbers.
        return {QStringLiteral(
            "DO $$DECLARE r record; s text := current_schema(); BEGIN "
            "FOR r IN SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = s AND c.relkind IN ('r', 'v') LOOP "
            "EXECUTE format(CASE r.relkind WHEN 'v' THEN 'ALTER VIEW %I.%I OWNER TO qvsc_owner' "
            "ELSE 'ALTER TABLE %I.%I OWNER TO qvsc_owner' END, s, r.relname); END LOOP; "
            "EXECUTE format('GRANT USAGE ON SCHEMA %I TO approle', s); "
            "EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %I TO approle', s); "
            "EXECUTE format('GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA %I TO approle', s); "
            "END$$")};
    }

    // The server needs no early lock for a write transaction, so a plain BEGIN is enough.
    QString beginWrite() const override { return QStringLiteral("BEGIN"); }
    // The four-decimal text is bound as it is, so the numeric column receives the exact value with
    // no double in between.
    QVariant moneyValue(const QVariant &value) const override { return roundedMoney(value); }

    bool connectionBroken(const QSqlDatabase &db) const override
    {
        // With no driver there is no handle to inspect, and the connection is reported as not
        // broken.
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        // The driver hands out libpq's connection under the struct's own name.
        if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
            return false;
        // Reached only when the type name matched, so the variant holds a PGconn pointer; a null
        // pointer or any status other than CONNECTION_OK counts as broken.
        PGconn *conn = *static_cast<PGconn *const *>(h.constData());
        return !conn || PQstatus(conn) != CONNECTION_OK;
    }

    void copyDatabase(const Db &db, const QString &file) const override
    {
        const QSqlDatabase h = db.handle();
        // -Fc writes pg_dump's custom archive format, read back with pg_restore. Host, port and
        // user are passed only when the connection has them, so libpq's defaults apply otherwise.
        QStringList args{QStringLiteral("-Fc"), QStringLiteral("-f"), file};
        if (!h.hostName().isEmpty())
            args << QStringLiteral("-h") << h.hostName();
        if (h.port() > 0)
            args << QStringLiteral("-p") << QString::number(h.port());
        if (!h.userName().isEmpty())
            args << QStringLiteral("-U") << h.userName();
        args << h.databaseName();
        QProcess dump;
        dump.start(QStringLiteral("pg_dump"), args);
        // A timeout of -1 waits without limit. A crash, a nonzero exit code or a failure to start
        // all throw, with pg_dump's error output and QProcess's own error text appended.
        if (!dump.waitForFinished(-1) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0)
            throw DbError(QStringLiteral("数据库备份失败：") + QString::fromLocal8Bit(dump.readAllStandardError()) +
                          dump.errorString());
    }

    void createLogin(const Db &db, const QString &name, const QString &password) const override
    {
        // Name and password are bound parameters to the function that schemaPreamble creates.
        db.exec(QStringLiteral("SELECT qv_create_login(?, ?)"), {name, password});
    }
};

} // namespace

// Function-local statics are built once, on the first call, and shared by every caller; any engine
// other than Postgres gets the SQLite dialect. The cast gives both branches of the conditional the
// common base type.
const Dialect &Dialect::forEngine(Engine engine)
{
    static const SqliteDialect sqlite;
    static const PostgresDialect postgres;
    return engine == Engine::Postgres ? static_cast<const Dialect &>(postgres) : sqlite;
}
