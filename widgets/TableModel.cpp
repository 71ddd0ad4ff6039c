#include "widgets/TableModel.h"

#include "data/DbError.h"
#include "data/Schema.h"

#include <QDate>
#include <QSqlField>

namespace {

bool isEmptyValue(const QVariant &v)
{
    return v.isNull() || !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isEmptyValue(a) || isEmptyValue(b))
        return isEmptyValue(a) && isEmptyValue(b);
    if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate) {
        const auto date = [](const QVariant &v) {
            return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString(), Qt::ISODate);
        };
        return date(a) == date(b);
    }
    return a.toString() == b.toString();
}

QMetaType metaTypeOf(ColType t)
{
    switch (t) {
    case ColType::Int:
    case ColType::Identity:
    case ColType::Bit:
        return QMetaType(QMetaType::Int);
    case ColType::Float:
    case ColType::SmallMoney:
    case ColType::Money:
        return QMetaType(QMetaType::Double);
    case ColType::Date:
        return QMetaType(QMetaType::QDate);
    default:
        return QMetaType(QMetaType::QString);
    }
}

} // namespace

TableModel::TableModel(const Db &db, const QString &table, QObject *parent)
    : QAbstractTableModel(parent), m_db(db), m_table(table)
{
    const TableDef *t = schema::findTable(table);
    if (!t)
        throw DbError(QStringLiteral("未知的数据表：%1").arg(table));
    m_table = QString::fromLatin1(t->name);
    for (const ColumnDef &c : t->columns) {
        if (c.type == ColType::Identity)
            m_identityColumn = int(m_fields.size());
        m_fields << QString::fromLatin1(c.name);
    }
    if (m_identityColumn >= 0) {
        m_keyColumns << m_identityColumn;
    } else {
        const auto &key = !t->primaryKey.empty() ? t->primaryKey : (t->uniques.empty() ? t->primaryKey : t->uniques.front());
        for (const char *k : key)
            m_keyColumns << fieldIndex(QString::fromLatin1(k));
    }
    m_titles.resize(m_fields.size());
}

void TableModel::setWhere(const QString &where, const QVariantList &binds)
{
    m_where = where;
    m_whereBinds = binds;
}

int TableModel::addComputedColumn(const QString &name, std::function<QVariant(const QSqlRecord &)> compute)
{
    beginResetModel();
    m_computedNames << name;
    m_computed << std::move(compute);
    m_titles.append(QVariant());
    endResetModel();
    return int(m_fields.size() + m_computed.size()) - 1;
}

QString TableModel::selectList() const { return m_fields.join(QStringLiteral(", ")); }

bool TableModel::select()
{
    QList<Row> rows;
    try {
        QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selectList(), m_table);
        if (!m_where.isEmpty())
            sql += QStringLiteral(" WHERE ") + m_where;
        if (!m_orderBy.isEmpty())
            sql += QStringLiteral(" ORDER BY ") + m_orderBy;
        QSqlQuery q = m_db.exec(sql, m_whereBinds);
        while (q.next()) {
            Row r;
            for (int c = 0; c < m_fields.size(); ++c)
                r.values << q.value(c);
            r.original = r.values;
            rows << r;
        }
    } catch (const DbError &e) {
        fail(e.text());
        return false;
    }
    beginResetModel();
    m_rows = rows;
    m_pending = -1;
    endResetModel();
    return true;
}

void TableModel::setColumnReadOnly(const QString &field, bool readOnly)
{
    const int c = fieldIndex(field);
    if (readOnly)
        m_readOnlyColumns.insert(c);
    else
        m_readOnlyColumns.remove(c);
}

int TableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int TableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size() + m_computed.size());
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (role == NewRowRole)
        return index.isValid() && index.row() < m_rows.size() && m_rows[index.row()].isNew;
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    if (index.column() >= m_fields.size())
        return m_computed[index.column() - m_fields.size()](recordOf(m_rows[index.row()].values));
    return m_rows[index.row()].values.value(index.column());
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole && section >= 0 && section < m_rows.size())
            return m_rows[section].isNew ? QStringLiteral("*") : (m_rows[section].changed ? QStringLiteral("✎") : QString());
        return {};
    }
    if (section < 0 || section >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_titles[section].isValid() ? m_titles[section] : QVariant(fieldName(section));
    case FieldNameRole:
        return fieldName(section);
    case NumericRole:
        return isNumericColumn(section);
    default:
        return {};
    }
}

bool TableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= columnCount())
        return false;
    m_titles[section] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags TableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!m_readOnly && !m_readOnlyColumns.contains(index.column()) && index.column() != m_identityColumn &&
        index.column() < m_fields.size())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    Row &r = m_rows[index.row()];
    if (sameValue(r.values[index.column()], value))
        return true;
    if (m_pending >= 0 && m_pending != index.row())
        return false; // one pending row at a time: the grid writes a row before it leaves it
    r.values[index.column()] = value;
    if (!r.isNew)
        r.changed = true;
    m_pending = index.row();
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, index.row(), index.row());
    return true;
}

bool TableModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || count != 1 || row != m_rows.size() || m_pending >= 0 || m_readOnly)
        return false;
    Row r;
    for (int c = 0; c < m_fields.size(); ++c)
        r.values << QVariant();
    QSqlRecord rec = recordOf(r.values);
    if (primeNewRow)
        primeNewRow(rec);
    for (int c = 0; c < m_fields.size(); ++c)
        r.values[c] = rec.value(c);
    r.original = r.values;
    r.isNew = true;
    m_primed = r.values;
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(r);
    m_pending = row;
    endInsertRows();
    return true;
}

QSqlRecord TableModel::recordOf(const QVariantList &values) const
{
    QSqlRecord rec;
    const TableDef *t = schema::findTable(m_table);
    for (int c = 0; c < m_fields.size(); ++c) {
        QSqlField f(m_fields[c], metaTypeOf(t->columns[size_t(c)].type), m_table);
        f.setValue(values.value(c));
        rec.append(f);
    }
    return rec;
}

QSqlRecord TableModel::record(int row) const
{
    return row >= 0 && row < m_rows.size() ? recordOf(m_rows[row].values) : recordOf({});
}

int TableModel::fieldIndex(const QString &field) const
{
    for (int c = 0; c < m_fields.size(); ++c)
        if (m_fields[c].compare(field, Qt::CaseInsensitive) == 0)
            return c;
    for (int c = 0; c < m_computedNames.size(); ++c)
        if (m_computedNames[c].compare(field, Qt::CaseInsensitive) == 0)
            return int(m_fields.size()) + c;
    return -1;
}

QString TableModel::fieldName(int column) const
{
    return column < m_fields.size() ? m_fields.value(column) : m_computedNames.value(column - int(m_fields.size()));
}

bool TableModel::isNumericColumn(int column) const
{
    if (column >= m_fields.size())
        return column < columnCount(); // computed columns are quantities
    const TableDef *t = schema::findTable(m_table);
    if (!t || column < 0)
        return false;
    const QMetaType type = metaTypeOf(t->columns[size_t(column)].type);
    return type.id() == QMetaType::Int || type.id() == QMetaType::Double;
}

Db::Values TableModel::keyOf(const Row &row) const
{
    Db::Values key;
    for (int c : m_keyColumns)
        key.append({m_fields[c], row.original.value(c)});
    return key;
}

bool TableModel::readBack(int row, const Db::Values &key)
{
    QStringList conds;
    QVariantList binds;
    for (const auto &[field, value] : key) {
        conds << field + QStringLiteral("=?");
        binds << value;
    }
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(selectList(), m_table, conds.join(QStringLiteral(" AND "))),
                            binds);
    if (!q.next())
        return false;
    Row &r = m_rows[row];
    for (int c = 0; c < m_fields.size(); ++c)
        r.values[c] = q.value(c);
    r.original = r.values;
    r.isNew = false;
    r.changed = false;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
    return true;
}

bool TableModel::post()
{
    if (m_pending < 0)
        return true;
    const int row = m_pending;
    Row &r = m_rows[row];
    try {
        Db::Values key;
        if (r.isNew) {
            QSqlRecord rec = recordOf(r.values);
            if (beforePostNew)
                beforePostNew(rec);
            if (beforePost)
                beforePost(rec);
            Db::Values fields;
            for (int c = 0; c < m_fields.size(); ++c) {
                // A field left empty stays out of the statement, so the column's default applies.
                if (c == m_identityColumn || isEmptyValue(rec.value(c)))
                    continue;
                fields.append({m_fields[c], rec.value(c)});
            }
            const QVariant id = m_db.insert(m_table, fields);
            if (m_identityColumn >= 0) {
                key.append({m_fields[m_identityColumn], id});
            } else {
                for (int c : m_keyColumns)
                    key.append({m_fields[c], rec.value(c)});
            }
        } else {
            if (beforePost) {
                QSqlRecord rec = recordOf(r.values);
                beforePost(rec);
                for (int c = 0; c < m_fields.size(); ++c)
                    r.values[c] = rec.value(c);
            }
            Db::Values changed;
            for (int c = 0; c < m_fields.size(); ++c)
                if (!sameValue(r.values[c], r.original[c]))
                    changed.append({m_fields[c], isEmptyValue(r.values[c]) ? QVariant() : r.values[c]});
            if (!changed.isEmpty())
                m_db.update(m_table, changed, keyOf(r));
            key = keyOf(r);
            for (const auto &[field, value] : changed)
                for (auto &k : key)
                    if (k.first == field)
                        k.second = value;
        }
        m_pending = -1;
        if (!readBack(row, key)) {
            // The row no longer matches its key (changed meanwhile): show what is there.
            select();
        }
        return true;
    } catch (const DbError &e) {
        fail(e.text());
        return false;
    }
}

bool TableModel::deleteRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    if (m_rows[row].isNew) {
        revertRow(row);
        return true;
    }
    if (canDelete && !canDelete(row))
        return true; // refused without a word
    if (m_pending == row)
        revertRow(row);
    try {
        const Db::Values key = keyOf(m_rows[row]);
        QStringList conds;
        QVariantList binds;
        for (const auto &[field, value] : key) {
            conds << field + QStringLiteral("=?");
            binds << value;
        }
        m_db.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_table, conds.join(QStringLiteral(" AND "))), binds);
    } catch (const DbError &e) {
        fail(e.text());
        return false;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    if (m_pending > row)
        --m_pending;
    endRemoveRows();
    return true;
}

void TableModel::revertRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row &r = m_rows[row];
    if (r.isNew) {
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.removeAt(row);
        if (m_pending == row)
            m_pending = -1;
        else if (m_pending > row)
            --m_pending;
        endRemoveRows();
        return;
    }
    if (!r.changed)
        return;
    r.values = r.original;
    r.changed = false;
    if (m_pending == row)
        m_pending = -1;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void TableModel::revertPending() { revertRow(m_pending); }

void TableModel::revert()
{
    QMetaObject::invokeMethod(this, &TableModel::revertPending, Qt::QueuedConnection);
}

bool TableModel::isNewRow(int row) const { return row >= 0 && row < m_rows.size() && m_rows[row].isNew; }

bool TableModel::isRowDirty(int row) const
{
    return row >= 0 && row < m_rows.size() && (m_rows[row].isNew || m_rows[row].changed);
}

bool TableModel::isUnchangedNewRow(int row) const
{
    if (!isNewRow(row))
        return false;
    for (int c = 0; c < m_fields.size(); ++c)
        if (!sameValue(m_rows[row].values[c], m_primed.value(c)))
            return false;
    return true;
}

QVariant TableModel::idOf(int row) const
{
    if (m_identityColumn < 0 || row < 0 || row >= m_rows.size())
        return {};
    return m_rows[row].values[m_identityColumn];
}

int TableModel::rowOfId(const QVariant &id) const
{
    if (id.isNull() || m_identityColumn < 0)
        return -1;
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].values[m_identityColumn].toString() == id.toString())
            return r;
    return -1;
}
