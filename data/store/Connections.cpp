/*
 * Fills and searches the id–code lookup caches and looks up single ids on the main connection.
 * Each cache holds the pairs its query returned, in id order, and is searched row by row. The
 * destructor removes both named connections from the data layer's registry.
 */
#include "data/store/Connections.h"

#include "data/engine/DbError.h"
#include "data/schema/Schema.h"

void CodeCache::load(const Db &db, const QString &sql)
{
    QList<QPair<int, QString>> rows;
    QSqlQuery q = db.exec(sql);
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toString()});
    // Rows are gathered in a local list and assigned at the end, so the cache takes the query's
    // rows in one step.
    m_rows = rows;
}

QString CodeCache::code(int id) const
{
    for (const auto &[i, c] : m_rows)
        if (i == id)
            return c;
    return {};
}

int CodeCache::id(const QString &code) const
{
    for (const auto &[i, c] : m_rows)
        if (c == code)
            return i;
    // The second pass runs only when no code matched exactly: with codes "ab" and "AB", id("AB")
    // finds the exact one rather than the first row.
    for (const auto &[i, c] : m_rows)
        if (c.compare(code, Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

QStringList CodeCache::codes() const
{
    QStringList out;
    for (const auto &row : m_rows)
        out << row.second;
    return out;
}

Connections::~Connections()
{
    Db::remove(QLatin1String(mainConnection));
    Db::remove(QLatin1String(toolConnection));
}

int Connections::LookupIdByCode(const QString &table, const QString &resultColumn, const QString &keyColumn,
                           const QString &value) const
{
    // Table and column names go into the SQL text unbound, so only names the schema knows are
    // accepted.
    const TableDef *t = schema::findTable(table);
    if (!t || !schema::findColumn(*t, resultColumn) || !schema::findColumn(*t, keyColumn))
        throw DbError(QStringLiteral("未知的数据表或列：%1.%2/%3").arg(table, resultColumn, keyColumn));
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3=?").arg(resultColumn, table, keyColumn);
    return mainDb.scalar(sql, {value}).toInt(); // no row or NULL: 0
}

void Connections::LoadColorCache()
{
    cdsColor.load(mainDb, QStringLiteral("SELECT ColorID, ColorCode FROM objColor ORDER BY ColorID"));
}

void Connections::LoadSizeCache()
{
    cdsSize.load(mainDb, QStringLiteral("SELECT sizeID, sizeCode FROM objSize ORDER BY sizeID"));
}

void Connections::LoadProcessCache()
{
    cdsProcess.load(mainDb, QStringLiteral("SELECT ProcessID, ProcessCode FROM objProcess ORDER BY ProcessID"));
}
