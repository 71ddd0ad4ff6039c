#include "Database.h"

#include "DbError.h"
#include "Schema.h"

#include <QSqlError>
#include <QSqlRecord>

namespace {

QString errorText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text;
}

} // namespace

Db::Db(const QString &connectionName, Dialect::Engine engine) : m_name(connectionName), m_engine(engine) {}

Db Db::open(const ConnectionSpec &spec, const QString &connectionName)
{
    remove(connectionName);
    const Dialect &dialect = Dialect::forEngine(spec.engine);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(dialect.driverName(), connectionName);
        db.setDatabaseName(spec.database);
        if (spec.engine == Dialect::Engine::Sqlite) {
            QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000");
            if (spec.readOnly)
                options += QStringLiteral(";QSQLITE_OPEN_READONLY");
            db.setConnectOptions(options);
        } else {
            if (!spec.host.isEmpty())
                db.setHostName(spec.host);
            if (spec.port > 0)
                db.setPort(spec.port);
            db.setUserName(spec.user);
            db.setPassword(spec.password);
        }
        if (!db.open()) {
            const QString text = errorText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            throw DbError(text);
        }
    }
    Db result(connectionName, spec.engine);
    if (spec.engine == Dialect::Engine::Sqlite) {
        try {
            if (!spec.readOnly) {
                result.exec(spec.wal ? QStringLiteral("PRAGMA journal_mode=WAL")
                                     : QStringLiteral("PRAGMA journal_mode=DELETE"));
                result.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            }
            // A plain file that is no database is only noticed on the first read.
            result.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } catch (...) {
            remove(connectionName);
            throw;
        }
    }
    return result;
}

void Db::remove(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlDatabase Db::handle() const { return QSqlDatabase::database(m_name, false); }

QSqlQuery Db::exec(const QString &sql, const QVariantList &binds) const
{
    QSqlQuery q(handle());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(errorText(q.lastError()));
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw DbError(errorText(q.lastError()));
    return q;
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
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    QSqlQuery q = exec(sql, binds);
    return q.lastInsertId();
}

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

Transaction::Transaction(const Db &db) : m_db(db) { m_db.exec(m_db.dialect().beginWrite()); }

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_db.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
        // the engine has already ended the transaction
    }
}

void Transaction::commit()
{
    m_db.exec(QStringLiteral("COMMIT"));
    m_open = false;
}
