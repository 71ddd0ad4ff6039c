#include "data/engine/Dialect.h"

#include "data/engine/ConnectionSpec.h"
#include "data/engine/Columns.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <poll.h>

namespace {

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
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
        if (params.readOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
    }

    QStringList openingStatements(const ConnectionSpec &params) const override
    {
        QStringList setup;
        if (!params.readOnly) {
            setup << (params.wal ? QStringLiteral("PRAGMA journal_mode=WAL") : QStringLiteral("PRAGMA journal_mode=DELETE"))
                  << QStringLiteral("PRAGMA synchronous=FULL");
        }
        // A plain file that is no database is only noticed on the first read.
        setup << QStringLiteral("SELECT count(*) FROM sqlite_master");
        return setup;
    }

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
        return {};
    }

    QString exactTextMatch(const QString &column) const override { return column + QStringLiteral(" = ? COLLATE BINARY"); }
    QString catalogName(const QString &table) const override { return table; }
    QStringList schemaPreamble() const override { return {}; }
    QStringList schemaPostamble(const QStringList &, const QStringList &) const override { return {}; }
    // The embedded engine has no application role to activate.
    QStringList afterLogin(bool) const override { return {}; }
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString claimWork() const override { return {}; }
    QVariant moneyValue(const QVariant &value) const override
    {
        const QVariant v = roundedMoney(value);
        return v.typeId() == QMetaType::QString ? QVariant(v.toDouble()) : v;
    }
    QString transactionIdQuery() const override { return {}; }
    QString transactionStatusQuery() const override { return {}; }
    QString sessionIdQuery() const override { return {}; }
    QString sessionBusyQuery() const override { return {}; }
    QString serverLineQuery() const override { return {}; }
    QString markTransaction(bool) const override { return {}; }
    QString markPresentQuery() const override { return {}; }
    QString forgetOldMarks() const override { return {}; }
    QString standbyReceiptQuery() const override { return {}; }
    QString serverAddress(const QSqlDatabase &) const override { return {}; }
    bool closedByServer(const QSqlDatabase &) const override { return false; }
    bool connectionBroken(const QSqlDatabase &, const QSqlError &) const override { return false; }
    // NOCASE is the embedded engine's own: it folds the 26 ASCII letters and compares the rest byte by byte.
    QStringList textTypeSetup() const override { return {}; }
    QStringList retypeTextColumns(const TableDef &) const override { return {}; }
    QStringList textTypeCleanup() const override { return {}; }

    std::function<void()> canceller(const QSqlDatabase &db) const override
    {
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
            return {};
        sqlite3 *handle = *static_cast<sqlite3 *const *>(h.constData());
        return [handle] { sqlite3_interrupt(handle); };
    }
};

class PostgresDialect final : public Dialect
{
public:
    Engine engine() const override { return Engine::Postgres; }
    QString driverName() const override { return QStringLiteral("QPSQL"); }

    void configure(QSqlDatabase &db, const ConnectionSpec &params) const override
    {
        db.setHostName(params.host);
        db.setUserName(params.user);
        db.setPassword(params.password);
        // A server that stays silent (a cut cable, a sleeping router) is given up after ten seconds at
        // connecting, and noticed within about a minute on an open connection, instead of stalling the
        // program for as long as the silence lasts.
        QString network = QStringLiteral("connect_timeout=10;keepalives=1;keepalives_idle=30;keepalives_interval=10;"
                                         "keepalives_count=3");
        // A port per host goes to the client library as its list (the driver takes one number only).
        if (!params.ports.isEmpty()) {
            db.setPort(-1);
            network += QStringLiteral(";port=") + params.ports;
        } else {
            db.setPort(params.port);
        }
        // Of several servers the client library takes the first that is what is asked: the primary (the
        // one that takes writes) unless told otherwise. It asks each in turn at every (re)connection, so a
        // standby promoted since is found by itself.
        if (params.host.contains(QLatin1Char(',')) || !params.targetSession.isEmpty())
            network += QStringLiteral(";target_session_attrs=") +
                       (params.targetSession.isEmpty() ? QStringLiteral("read-write") : params.targetSession);
        // The server lists the program's sessions by the name of the program that opened them.
        QString program = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : QString();
        program.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")));
        if (!program.isEmpty())
            network += QStringLiteral(";application_name=") + program;
        db.setConnectOptions(params.options.isEmpty() ? network : network + QLatin1Char(';') + params.options);
        // Money never passes through a double.
        db.setNumericalPrecisionPolicy(QSql::HighPrecision);
    }

    // The server's notices (an object that is there already, skipped) are for its log, not the user's
    // terminal, where the client library would print them.
    QStringList openingStatements(const ConnectionSpec &) const override
    {
        return {QStringLiteral("SET client_min_messages = warning")};
    }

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
        case ColType::Text:
            // Widths are checked in GBK bytes by the data layer. citext folds case before it compares; in
            // the "C" collation of a database whose character type is "C" it folds the 26 ASCII letters
            // only and then compares bytes: what NOCASE does on the embedded engine, so "123" and "１２３"
            // stay two codes and lists sort alike on both engines.
            return QStringLiteral("citext COLLATE \"C\"");
        case ColType::Bit:
            return QStringLiteral("smallint CHECK (%1 IN (0, 1))").arg(name);
        case ColType::Date:
            return QStringLiteral("date");
        case ColType::Float:
            return QStringLiteral("double precision");
        case ColType::SmallMoney:
            return QStringLiteral("numeric(10,4)");
        case ColType::Money:
            return QStringLiteral("numeric(19,4)");
        }
        return {};
    }

    QString exactTextMatch(const QString &column) const override
    {
        return QStringLiteral("CAST(%1 AS text) = CAST(? AS text)").arg(column);
    }
    QString catalogName(const QString &table) const override { return table.toLower(); }

    QStringList schemaPreamble() const override
    {
        return {
            // Tables belong to a role that cannot log in; users work through the application role. The
            // owner also reads how far each standby has received the log (pg_stat_replication shows it only
            // to members of pg_read_all_stats), for its function that tells a write's receipt to the
            // application role; given by an administrator who may give it (a superuser).
            QStringLiteral("DO $$BEGIN "
                           "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qvsc_owner') THEN "
                           "CREATE ROLE qvsc_owner NOLOGIN; END IF; "
                           "IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'approle') THEN "
                           "CREATE ROLE approle NOLOGIN; END IF; "
                           "IF NOT pg_has_role('qvsc_owner', 'pg_read_all_stats', 'MEMBER') "
                           "AND pg_has_role('pg_read_all_stats', 'MEMBER WITH ADMIN OPTION') THEN "
                           "GRANT pg_read_all_stats TO qvsc_owner; END IF; END$$"),
            textTypeSetup().constFirst(),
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

    QStringList schemaPostamble(const QStringList &readOnly, const QStringList &secret) const override
    {
        const auto names = [this](const QStringList &tables) {
            QStringList quoted;
            for (const QString &t : tables)
                quoted << QLatin1Char('\'') + catalogName(t) + QLatin1Char('\'');
            return quoted.isEmpty() ? QStringLiteral("NULL") : quoted.join(QLatin1Char(','));
        };
        return {QStringLiteral(
            "DO $$DECLARE r record; s text := current_schema(); BEGIN "
            "FOR r IN SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = s AND c.relkind IN ('r', 'v') LOOP "
            "EXECUTE format(CASE r.relkind WHEN 'v' THEN 'ALTER VIEW %I.%I OWNER TO qvsc_owner' "
            "ELSE 'ALTER TABLE %I.%I OWNER TO qvsc_owner' END, s, r.relname); END LOOP; "
            // The owner's trigger functions reach its tables through the schema as well.
            "EXECUTE format('GRANT USAGE ON SCHEMA %I TO approle, qvsc_owner', s); "
            "EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA %I TO approle', s); "
            "EXECUTE format('GRANT USAGE, SELECT ON ALL SEQUENCES IN SCHEMA %I TO approle', s); "
            // The tables the role reads only, and those it cannot even read.
            "FOR r IN SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = s AND c.relname IN (%1) LOOP "
            "EXECUTE format('REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON %I.%I FROM approle', s, r.relname); END LOOP; "
            "FOR r IN SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = s AND c.relname IN (%2) LOOP "
            "EXECUTE format('REVOKE ALL ON %I.%I FROM approle', s, r.relname); END LOOP; "
            // The trigger functions belong to the tables' owner and find the tables of this schema only,
            // whatever the search path of the session whose write runs them (an object of the same name in
            // another schema or a temporary table never takes their place).
            "FOR r IN SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = s "
            "AND p.prorettype = 'trigger'::regtype LOOP "
            "EXECUTE format('ALTER FUNCTION %I.%I() OWNER TO qvsc_owner', s, r.proname); "
            "EXECUTE format('ALTER FUNCTION %I.%I() SET search_path = %I, pg_temp', s, r.proname, s); END LOOP; "
            "END$$").arg(names(readOnly), names(secret))};
    }

    // Users hold no table rights of their own: they work through the application role.
    QStringList afterLogin(bool administrator) const override
    {
        return administrator ? QStringList() : QStringList{QStringLiteral("SET ROLE approle")};
    }
    QString beginWrite() const override { return QStringLiteral("BEGIN"); }
    // Held until the transaction ends; a claim is one database's and one schema's.
    QString claimWork() const override
    {
        return QStringLiteral("SELECT pg_try_advisory_xact_lock(hashtext(current_schema() || ':' || CAST(? AS text)))");
    }
    QVariant moneyValue(const QVariant &value) const override { return roundedMoney(value); }

    // In pg_catalog, so that every schema finds the type and its operators whatever its search path.
    QStringList textTypeSetup() const override
    {
        return {QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext SCHEMA pg_catalog")};
    }

    QStringList retypeTextColumns(const TableDef &table) const override
    {
        QStringList out;
        for (const ColumnDef &c : table.columns) {
            if (c.type != ColType::Varchar && c.type != ColType::NVarchar && c.type != ColType::Text)
                continue;
            out << QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3")
                       .arg(QString::fromLatin1(table.name), QString::fromLatin1(c.name), columnType(c));
        }
        return out;
    }

    QStringList textTypeCleanup() const override { return {QStringLiteral("DROP COLLATION IF EXISTS ci")}; }

    QString transactionIdQuery() const override { return QStringLiteral("SELECT pg_current_xact_id()::text"); }
    QString sessionIdQuery() const override { return QStringLiteral("SELECT pg_backend_pid()"); }
    QString sessionBusyQuery() const override
    {
        return QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = ? AND state = 'active'");
    }
    QString transactionStatusQuery() const override
    {
        return QStringLiteral("SELECT pg_xact_status(CAST(? AS xid8))::text");
    }

    QString serverLineQuery() const override
    {
        // The WAL file name begins with the timeline the server writes on now (right after a promotion
        // too, when its checkpoint still names the old one).
        return QStringLiteral("SELECT CASE WHEN pg_is_in_recovery() THEN '' "
                              "ELSE substr(pg_walfile_name(pg_current_wal_lsn()), 1, 8) END, "
                              "to_regclass('syscommitmark') IS NOT NULL, "
                              "to_regprocedure('qv_standby_follows()') IS NOT NULL "
                              "AND to_regprocedure('qv_standby_receipt(integer)') IS NOT NULL");
    }
    // Whether to wait is asked in the statement that leaves the mark, which runs anyway: a write on a
    // server without a standby (or a synchronous one) pays no round trip for it.
    QString markTransaction(bool askStandby) const override
    {
        return askStandby ? QStringLiteral("INSERT INTO sysCommitMark (mark) VALUES (?) "
                                           "RETURNING pg_current_xact_id()::text, qv_standby_follows()")
                          : QStringLiteral("INSERT INTO sysCommitMark (mark) VALUES (?) RETURNING pg_current_xact_id()::text");
    }
    QString standbyReceiptQuery() const override { return QStringLiteral("SELECT qv_standby_receipt(?)"); }
    QString markPresentQuery() const override { return QStringLiteral("SELECT count(*) FROM sysCommitMark WHERE mark = ?"); }
    QString forgetOldMarks() const override
    {
        // Rows another session is deleting are left to it (no waiting behind it).
        return QStringLiteral("DELETE FROM sysCommitMark WHERE ctid IN (SELECT ctid FROM sysCommitMark "
                              "WHERE madeOn < CURRENT_DATE - 2 FOR UPDATE SKIP LOCKED)");
    }
    QString serverAddress(const QSqlDatabase &db) const override
    {
        PGconn *conn = connOf(db);
        if (!conn || PQstatus(conn) != CONNECTION_OK)
            return {};
        return QStringLiteral("%1:%2").arg(QString::fromLocal8Bit(PQhost(conn)), QString::fromLocal8Bit(PQport(conn)));
    }

    bool closedByServer(const QSqlDatabase &db) const override
    {
        PGconn *conn = connOf(db);
        if (!conn)
            return false;
        if (PQstatus(conn) != CONNECTION_OK)
            return true;
        const int socket = PQsocket(conn);
        if (socket < 0)
            return true;
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false; // nothing arrived: an idle connection as it should be
        // Something arrived on an idle connection: a notice, or the end of the connection.
        return PQconsumeInput(conn) == 0 || PQstatus(conn) != CONNECTION_OK;
    }

    static PGconn *connOf(const QSqlDatabase &db)
    {
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
            return nullptr;
        return *static_cast<PGconn *const *>(h.constData());
    }

    bool connectionBroken(const QSqlDatabase &db, const QSqlError &error) const override
    {
        // The server may say that it ends the session before the client library has noticed the socket
        // closed: connection exceptions (08) and operator intervention (57P0x).
        const QString code = error.nativeErrorCode();
        if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P0")))
            return true;
        // Every error the server reports carries its code; one without a code comes from the client library
        // itself, which then lost the server ("server closed the connection unexpectedly" after the server
        // was stopped) even where it has not yet marked the connection bad.
        if (code.isEmpty() && error.type() != QSqlError::NoError && !error.databaseText().isEmpty())
            return true;
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        // The driver hands out libpq's connection under the struct's own name.
        if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
            return false;
        PGconn *conn = *static_cast<PGconn *const *>(h.constData());
        return !conn || PQstatus(conn) != CONNECTION_OK;
    }
    std::function<void()> canceller(const QSqlDatabase &db) const override
    {
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
            return {};
        PGconn *conn = *static_cast<PGconn *const *>(h.constData());
        const std::shared_ptr<PGcancel> cancel(conn ? PQgetCancel(conn) : nullptr, [](PGcancel *c) {
            if (c)
                PQfreeCancel(c);
        });
        return [cancel] {
            char reason[256];
            if (cancel)
                PQcancel(cancel.get(), reason, int(sizeof reason));
        };
    }
};

} // namespace

const Dialect &Dialect::forEngine(Engine engine)
{
    static const SqliteDialect sqlite;
    static const PostgresDialect postgres;
    return engine == Engine::Postgres ? static_cast<const Dialect &>(postgres) : sqlite;
}
