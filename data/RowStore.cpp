/*
 * RowStore's reads and writes on one schema table. The constructor resolves the table definition,
 * its column names and the key columns that find a row again. select builds its query from the
 * scope. insert, update and remove each check the right, apply the table's rules, run the
 * statement and read the row back by key inside one Transaction. They then append the change-log
 * entry and commit last. Updates and deletions match every column of the row as it was originally
 * read.
 */
#include "data/RowStore.h"

#include "data/audit/Audit.h"
#include "data/rules/Routines.h"

#include "data/engine/DbError.h"
#include "data/engine/Texts.h"

#include <QDate>


// The key is chosen in this order: the identity column alone, else the primary key, else the first
// unique constraint. A table with none of these is refused, since its rows could not be found
// again after a write.
RowStore::RowStore(const Db &db, const QString &table) : m_db(db)
{
    m_def = schema::findTable(table);
    if (!m_def)
        throw DbError(QStringLiteral("未知的数据表：%1").arg(table));
    m_table = QString::fromLatin1(m_def->name);
    for (const ColumnDef &c : m_def->columns) {
        if (c.type == ColType::Identity)
            m_identity = int(m_columns.size());
        m_columns << QString::fromLatin1(c.name);
    }
    if (m_identity >= 0) {
        m_key << m_identity;
    } else {
        const auto &key = !m_def->primaryKey.empty() ? m_def->primaryKey
                                                     : (m_def->uniques.empty() ? m_def->primaryKey : m_def->uniques.front());
        for (const char *k : key)
            m_key << columnIndex(QString::fromLatin1(k));
    }
    if (m_key.isEmpty())
        throw DbError(QStringLiteral("数据表%1没有可以识别一行的键。").arg(m_table));
}

int RowStore::columnIndex(const QString &name) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

bool RowStore::isEmptyValue(const QVariant &v)
{
    // Empty text counts as no value, like a cleared grid cell; zero and false are values.
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

bool RowStore::sameValue(const QVariant &a, const QVariant &b)
{
    if (isEmptyValue(a) || isEmptyValue(b))
        return isEmptyValue(a) && isEmptyValue(b);
    // Dates compare through dateValue on both sides, so a QDate equals its ISO text. Everything
    // else compares as text, so 5 equals "5" but "abc" does not equal "ABC".
    if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate) {
        return dateValue(a) == dateValue(b);
    }
    return a.toString() == b.toString();
}

void RowStore::setScope(const RowScope &scope)
{
    for (const auto &[column, value] : scope.equals)
        if (columnIndex(column) < 0)
            throw DbError(QStringLiteral("数据表%1没有列%2").arg(m_table, column));
    for (const QString &column : scope.orderBy)
        if (columnIndex(column) < 0)
            throw DbError(QStringLiteral("数据表%1没有列%2").arg(m_table, column));
    // Every column is checked before the assignment, so a scope naming an unknown column leaves
    // the previous scope in force.
    m_scope = scope;
}

QString RowStore::selectList() const { return m_columns.join(QStringLiteral(", ")); }

QList<RowStore::Row> RowStore::select() const
{
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selectList(), m_table);
    QStringList conds;
    QVariantList binds;
    for (const auto &[column, value] : m_scope.equals) {
        // Columns are written as the schema spells them, not as the caller typed them, and values
        // are bound in the order of their placeholders.
        conds << m_columns[columnIndex(column)] + QStringLiteral("=?");
        binds << value;
    }
    if (!conds.isEmpty())
        sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    QStringList order;
    for (const QString &column : m_scope.orderBy)
        order << m_columns[columnIndex(column)];
    // Key columns are appended unless already ordered by, e.g. orderBy {"workerId"} on a table
    // keyed by id gives "ORDER BY workerId, id". Rows with equal sort values then come back in one
    // fixed order.
    for (int k : m_key)
        if (!order.contains(m_columns[k], Qt::CaseInsensitive))
            order << m_columns[k];
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    QSqlQuery q = m_db.exec(sql, binds);
    QList<Row> rows;
    while (q.next()) {
        Row r;
        r.reserve(m_columns.size());
        for (int c = 0; c < m_columns.size(); ++c)
            r << q.value(c);
        rows << r;
    }
    return rows;
}

RowStore::Row RowStore::readByKey(const Row &row) const
{
    QStringList conds;
    QVariantList binds;
    for (int k : m_key) {
        conds << m_columns[k] + QStringLiteral("=?");
        binds << row.value(k);
    }
    // Kept prepared on the connection: a grid row saved reads itself back on every save.
    return m_db.firstRow(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(selectList(), m_table, conds.join(QStringLiteral(" AND "))),
                         int(m_columns.size()), binds);
}

RowStore::Row RowStore::reread(const Row &row) const { return readByKey(row); }

// The row is still exactly as it was read: every column, nulls included.
void RowStore::matchAll(const Row &original, QStringList &conds, QVariantList &binds) const
{
    for (int c = 0; c < m_columns.size(); ++c) {
        const QVariant v = original.value(c);
        const ColType type = columnType(c);
        // = never matches NULL, so NULL needs IS NULL. No value is bound for it, which keeps binds
        // in step with the placeholders.
        if (v.isNull() || !v.isValid()) {
            conds << m_columns[c] + QStringLiteral(" IS NULL");
        } else {
            // Text as read to the letter: another user's change of case only is a change too.
            const bool text = type == ColType::Varchar || type == ColType::NVarchar || type == ColType::Text;
            conds << (text ? m_db.dialect().exactTextMatch(m_columns[c]) : m_columns[c] + QStringLiteral("=?"));
            binds << v;
        }
    }
}

// Keeps a copy of the login and the act; until this is called, checkRight does nothing.
void RowStore::requireRight(const CurrentLogin &login, rights::Act act) { m_right = std::pair{login, act}; }

void RowStore::checkRight() const
{
    if (m_right)
        rights::require(m_right->first, m_right->second);
}

RowStore::Row RowStore::insert(const Row &values) const
{
    checkRight();
    Row row = values;
    if (m_rules.prepare)
        m_rules.prepare(row, {});
    // A key column left empty takes its default here, so that the new row can be found again by its key.
    for (int k : m_key) {
        const ColumnDef &c = m_def->columns[size_t(k)];
        // A key default is taken as a whole number, e.g. a default text "1" becomes 1.
        if (k != m_identity && isEmptyValue(row.value(k)) && c.defaultValue)
            row[k] = QString::fromLatin1(c.defaultValue).toLongLong();
    }
    Db::Values fields;
    // The identity column is left to the engine, and empty values to the column defaults.
    for (int c = 0; c < m_columns.size(); ++c) {
        if (c == m_identity || isEmptyValue(row.value(c)))
            continue;
        fields.append({m_columns[c], row.value(c)});
    }
    Transaction tx(m_db);
    // The returned id is used only when the table has an identity column, where it completes the
    // key for the read-back.
    const QVariant id = schema::insert(m_db, m_table, fields);
    if (m_identity >= 0)
        row[m_identity] = id;
    const Row stored = readByKey(row);
    if (stored.isEmpty())
        throw DbError(QStringLiteral("新记录无法按它的键读回，没有保存。请检查必须填写的内容。"));
    // within sees the row as stored, and a throw from it leaves the insert uncommitted.
    if (m_rules.within)
        m_rules.within(m_db, stored);
    // No pay is read before, so logChange reads none after either.
    logChange({}, stored, std::nullopt);
    tx.commit();
    return stored;
}

QString RowStore::actor() const { return m_right ? m_right->first.user : QString(); }

void RowStore::logChange(const Row &before, const Row &after, const std::optional<audit::PayByWorker> &payBefore) const
{
    std::optional<audit::PayByWorker> payAfter;
    // Pay is read after the write only when it was read before, so the entry compares like with
    // like.
    if (payBefore)
        payAfter = audit::payOf(m_db, m_table, m_columns, after);
    // rowEntry may yield no entry, and then nothing is appended.
    if (const auto entry = audit::rowEntry(m_db, m_table, m_columns, before, after, payBefore, payAfter))
        audit::append(m_db, actor(), *entry);
}

RowStore::Row RowStore::update(const Row &original, const Row &typed, const std::function<void(const Row &)> &alsoWithin) const
{
    checkRight();
    Row values = typed;
    if (m_rules.prepare)
        m_rules.prepare(values, original);
    Db::Values changed;
    // The identity column is never updated, and a value cleared to empty text is written as NULL.
    for (int c = 0; c < m_columns.size(); ++c)
        if (c != m_identity && !sameValue(original.value(c), values.value(c)))
            changed.append({m_columns[c], isEmptyValue(values.value(c)) ? QVariant() : values.value(c)});
    // Nothing differs: no transaction, no write and no log entry take place, and the original row
    // comes back unchanged.
    if (changed.isEmpty())
        return original;
    // Only the changed columns are width-checked, before anything is written.
    schema::checkTextWidths(m_table, [&] {
        QVariantMap map;
        for (const auto &[k, v] : changed)
            map.insert(k, v);
        return map;
    }());
    QStringList sets, conds;
    QVariantList binds;
    // The SET values go into binds first and matchAll's values follow, which is their order in the
    // statement.
    for (const auto &[column, value] : changed) {
        sets << column + QStringLiteral("=?");
        const ColType t = columnType(columnIndex(column));
        binds << (t == ColType::Money || t == ColType::SmallMoney ? m_db.dialect().moneyValue(value) : value);
    }
    matchAll(original, conds, binds);
    Transaction tx(m_db);
    // The pay of the records the row reaches, before the change: a step's price, a bundle's pieces or its
    // order move it, and the log says by how much.
    const std::optional<audit::PayByWorker> payBefore = audit::payOf(m_db, m_table, m_columns, original);
    const int n = m_db.run(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                               .arg(m_table, sets.join(QStringLiteral(", ")), conds.join(QStringLiteral(" AND "))),
                           binds);
    // Zero rows means another session changed or deleted the row since it was read; the throw
    // comes before commit, so nothing is kept.
    if (n != 1)
        throw DbError(QString::fromUtf8(texts::rowChanged), DbError::Kind::Conflict);
    // The key is rebuilt from the new values, so a row whose key column was just changed is still
    // found.
    Row key = original;
    for (const auto &[column, value] : changed)
        key[columnIndex(column)] = value;
    const Row stored = readByKey(key);
    if (m_rules.within)
        m_rules.within(m_db, stored);
    if (alsoWithin)
        alsoWithin(stored);
    // The row as saved and recomputed: the log keeps what the save changed in all.
    logChange(original, readByKey(stored), payBefore);
    tx.commit();
    return stored;
}

void RowStore::remove(const Row &original) const
{
    checkRight();
    QStringList conds;
    QVariantList binds;
    matchAll(original, conds, binds);
    Transaction tx(m_db);
    const int n = m_db.run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_table, conds.join(QStringLiteral(" AND "))), binds);
    // As in update, the deletion must hit exactly the row as it was read, else it is a conflict.
    if (n != 1)
        throw DbError(QString::fromUtf8(texts::rowChanged), DbError::Kind::Conflict);
    logChange(original, {}, std::nullopt);
    tx.commit();
}
