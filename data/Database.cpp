/*
 * Implements Db on top of Qt's named connections. A process-wide map keeps each connection's spec
 * and a lost flag. A broken connection is marked lost when a statement fails, and the next
 * statement reopens it from the stored spec, rerunning its setup statements. insert and update
 * build bound statements with width checks and money conversion, and Transaction wraps BEGIN,
 * COMMIT and ROLLBACK.
 */
#include "data/Database.h"

#include "data/DbError.h"
#include "data/Schema.h"
#include "data/Texts.h"

#include <QHash>

#include <QSqlError>
#include <QSqlRecord>

namespace {

// The engine's own message is preferred, and Qt's text is used only when the engine gave none.
QString errorText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text;
}

} // namespace

Db::Db(const QString &connectionName, Dialect::Engine engine) : m_name(connectionName), m_engine(engine) {}

namespace {

struct ConnectionState
{
    ConnectionSpec params;
    bool lost = false;
};

// All Db objects with the same connection name share one entry in this map.
QHash<QString, ConnectionState> &connections()
{
    static QHash<QString, ConnectionState> all;
    return all;
}

// Opens the Qt connection `name` by `params` and runs its after-connect statements; throws DbError.
void openConnection(const ConnectionSpec &params, const QString &name)
{
    const Dialect &dialect = Dialect::forEngine(params.engine);
    {
        // On reconnect the name already exists in Qt's registry, so the existing connection is
        // closed and reconfigured instead of being added again.
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                       : QSqlDatabase::addDatabase(dialect.driverName(), name);
        if (db.isOpen())
            db.close();
        db.setDatabaseName(params.database);
        dialect.configure(db, params);
        if (!db.open())
            throw DbError(errorText(db.lastError()));
    }
    Db result(name, params.engine);
    const QStringList setup = dialect.openingStatements(params);
    // The dialect's opening statements run first, then the spec's own afterConnect list. Any
    // failure throws out of the open.
    for (const QString &sql : setup + params.afterConnect)
        result.execDdl(sql);
}

} // namespace

// Any earlier connection with this name is dropped first. The state is inserted before opening
// because execDdl looks it up through ensureConnected. On failure the entry is removed again, so
// no half-open state is left behind.
Db Db::open(const ConnectionSpec &params, const QString &connectionName)
{
    remove(connectionName);
    connections().insert(connectionName, ConnectionState{params, false});
    try {
        openConnection(params, connectionName);
    } catch (...) {
        remove(connectionName);
        throw;
    }
    return Db(connectionName, params.engine);
}

void Db::remove(const QString &connectionName)
{
    connections().remove(connectionName);
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

void Db::reconnect() const
{
    auto it = connections().find(m_name);
    if (it == connections().end())
        throw DbError(QString::fromUtf8(texts::serverStillAway));
    // The flag must be cleared before opening. Otherwise the setup statements' ensureConnected
    // would see lost still set and call reconnect again from inside this call.
    it->lost = false; // the after-connect statements run on the new connection
    const ConnectionSpec params = it->params;
    try {
        openConnection(params, m_name);
    } catch (const DbError &e) {
        // If reopening fails, the flag is set back to lost, so the next statement tries to
        // reconnect again.
        it = connections().find(m_name);
        if (it != connections().end())
            it->lost = true;
        throw DbError(QString::fromUtf8(texts::serverStillAway) + e.text());
    }
}

void Db::ensureConnected() const
{
    const auto it = connections().constFind(m_name);
    if (it != connections().cend() && it->lost)
        reconnect();
}

QSqlDatabase Db::handle() const { return QSqlDatabase::database(m_name, false); }

// Values are bound only if prepare succeeded. failed never returns, so every path either returns
// the query or throws.
QSqlQuery Db::exec(const QString &sql, const QVariantList &binds) const
{
    ensureConnected();
    QSqlQuery q(handle());
    q.setForwardOnly(true);
    const bool ok = q.prepare(sql) && [&] {
        for (const QVariant &v : binds)
            q.addBindValue(v);
        return q.exec();
    }();
    if (ok)
        return q;
    failed(q.lastError());
}

void Db::execDdl(const QString &sql) const
{
    ensureConnected();
    QSqlQuery q(handle());
    q.setForwardOnly(true);
    if (!q.exec(sql))
        failed(q.lastError());
}

// If the dialect reports the handle as broken, the connection is marked lost and the generic
// connection-lost text replaces the engine's text. Any other failure throws the engine's message.
void Db::failed(const QSqlError &error) const
{
    const QString text = errorText(error);
    if (dialect().connectionBroken(handle())) {
        auto it = connections().find(m_name);
        if (it != connections().end())
            it->lost = true;
        throw DbError(QString::fromUtf8(texts::connectionLost));
    }
    throw DbError(text);
}

QVariant Db::scalar(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery q = exec(sql, binds);
    return q.next() ? q.value(0) : QVariant();
}

QVariantList Db::column(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery q = exec(sql, binds);
    QVariantList out;
    while (q.next())
        out << q.value(0);
    return out;
}

namespace {

QVariantMap toMap(const Db::Values &values)
{
    QVariantMap map;
    for (const auto &[k, v] : values)
        map.insert(k, v);
    return map;
}

// Only Money and SmallMoney columns of tables the schema knows go through the dialect's
// moneyValue. Unknown tables or columns are bound unchanged.
QVariant boundValue(const Db &db, const QString &table, const QString &column, const QVariant &v)
{
    if (const TableDef *t = schema::findTable(table)) {
        if (const ColumnDef *c = schema::findColumn(*t, column)) {
            if (c->type == ColType::Money || c->type == ColType::SmallMoney)
                return db.dialect().moneyValue(v);
        }
    }
    return v;
}

} // namespace

// Columns keep the order of values. If the table has an identity column, RETURNING is appended and
// the new value is read back. For example, values a and b with identity id give INSERT INTO t
// (a,b) VALUES (?,?) RETURNING id. Otherwise the result is a null QVariant.
QVariant Db::insert(const QString &table, const Values &values) const
{
    schema::checkTextWidths(table, toMap(values));
    QStringList names, marks;
    QVariantList binds;
    for (const auto &[k, v] : values) {
        names << k;
        marks << QStringLiteral("?");
        binds << boundValue(*this, table, k, v);
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    const QString identity = schema::identityColumn(table);
    if (identity.isEmpty()) {
        exec(sql, binds);
        return {};
    }
    QSqlQuery q = exec(sql + QStringLiteral(" RETURNING ") + identity, binds);
    return q.next() ? q.value(0) : QVariant();
}

// The SET binds come before the WHERE binds, matching the order of the placeholders. WHERE values
// skip money conversion. An empty where list writes no WHERE clause. The result is Qt's count of
// affected rows.
int Db::update(const QString &table, const Values &values, const Values &where) const
{
    schema::checkTextWidths(table, toMap(values));
    QStringList sets, conds;
    QVariantList binds;
    for (const auto &[k, v] : values) {
        sets << k + QStringLiteral("=?");
        binds << boundValue(*this, table, k, v);
    }
    for (const auto &[k, v] : where) {
        conds << k + QStringLiteral("=?");
        binds << v;
    }
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(table, sets.join(QLatin1Char(',')));
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    return exec(sql, binds).numRowsAffected();
}

Transaction::Transaction(const Db &db) : m_db(db) { m_db.execDdl(m_db.dialect().beginWrite()); }

// Errors from ROLLBACK are swallowed so that the destructor never throws.
Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_db.execDdl(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // the engine has already ended the transaction
    }
}

// m_open is cleared only after COMMIT succeeds, so a failed commit still rolls back at
// destruction.
void Transaction::commit()
{
    m_db.execDdl(QStringLiteral("COMMIT"));
    m_open = false;
}
