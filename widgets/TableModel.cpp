/*
 * Keeps one store's rows in memory and shows them to Qt views, with the table's columns first and
 * computed columns after them. Each row holds three lists: its current values, its values as last
 * read or primed, and its computed cells. setData and insertRows make one row pending. post()
 * writes that row through the store, then stored() replaces both value lists with what the
 * database returned. A conflict on save or delete calls showCurrent(), which rereads the row by
 * its original values and either refreshes it or removes it.
 */
#include "widgets/TableModel.h"

#include "data/engine/DbError.h"
#include "data/schema/Schema.h"

#include <QDate>
#include <QSqlField>

namespace {

// Int, Identity and Bit map to Int; Float, SmallMoney and Money map to Double; Date maps to QDate;
// every other type falls back to QString. The numeric flags and the field types in recordOf both
// come from this.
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


TableModel::TableModel(RowStore store, QObject *parent)
    : QAbstractTableModel(parent), m_store(std::move(store)), m_fields(m_store.columns()), m_identityColumn(m_store.identityColumn())
{
    // One flag per table column, true for Int or Double, so a Money column counts as numeric and a
    // Date column does not.
    for (int c = 0; c < m_fields.size(); ++c) {
        const int type = metaTypeOf(m_store.columnType(c)).id();
        m_numeric << (type == QMetaType::Int || type == QMetaType::Double);
    }
    // Sized to the table columns; addComputedColumn appends one entry per computed column, so
    // m_titles stays as long as columnCount().
    m_titles.resize(m_fields.size());
}

int TableModel::addComputedColumn(const QString &name, std::function<QVariant(const QSqlRecord &)> compute, bool numeric)
{
    // A reset, because the column count grows and every existing row gains a new computed cell.
    beginResetModel();
    m_computedNames << name;
    m_computedNumeric << numeric;
    m_computed << std::move(compute);
    m_titles.append(QVariant());
    for (Row &r : m_rows)
        this->compute(r);
    endResetModel();
    // Example: with 5 table columns, the second computed column gets index 5 + 2 - 1 = 6.
    return int(m_fields.size() + m_computed.size()) - 1;
}

// Rebuilds the whole list in m_computed order, so row.computed[i] is column m_fields.size() + i.
void TableModel::compute(Row &row) const
{
    row.computed.clear();
    // With no computed columns, no record is built.
    if (m_computed.isEmpty())
        return;
    const QSqlRecord rec = recordOf(row.values);
    for (const auto &f : m_computed)
        row.computed << f(rec);
}

// On DbError the error text is kept, the shown rows stay as they were, and the result is false.
bool TableModel::select()
{
    QList<RowStore::Row> read;
    try {
        read = m_store.select();
    } catch (const DbError &e) {
        fail(e.text());
        return false;
    }
    adoptRows(m_store.scope(), read);
    return true;
}

// Works on a copy of the store bound to `db`, so m_store and its scope stay untouched; DbError
// propagates.
QList<RowStore::Row> TableModel::readRows(const Db &db, const RowScope &scope) const
{
    RowStore store = m_store.on(db);
    store.setScope(scope);
    return store.select();
}

void TableModel::adoptRows(const RowScope &scope, const QList<RowStore::Row> &read)
{
    m_store.setScope(scope);
    // Row numbers from the previous read no longer apply.
    m_changedFurther.clear();
    QList<Row> rows;
    for (const RowStore::Row &values : read) {
        Row r;
        r.values = values;
        r.original = values;
        // Computed before the reset, so views never see rows without their computed cells.
        compute(r);
        rows << r;
    }
    beginResetModel();
    m_rows = rows;
    m_pending = -1;
    endResetModel();
}

void TableModel::setColumnReadOnly(const QString &field, bool readOnly)
{
    // The index from fieldIndex, which may be a computed column's, is what flags() looks up.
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
    // Answered before the role filter below, as a bool.
    if (role == NewRowRole)
        return index.isValid() && index.row() < m_rows.size() && m_rows[index.row()].isNew;
    // The callback is asked only for BackgroundRole, and only for rows that exist.
    if (role == Qt::BackgroundRole && background && index.isValid() && index.row() < m_rows.size())
        return background(index.row(), index.column());
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Row &r = m_rows[index.row()];
    // Columns past the table's read computed cells; value() gives an invalid QVariant when none is
    // there.
    if (index.column() >= m_fields.size())
        return r.computed.value(index.column() - m_fields.size());
    return r.values.value(index.column());
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= m_rows.size())
            return {};
        if (role == NewRowRole)
            return m_rows[section].isNew;
        // "*" marks a new row, the pencil a written row with unsaved edits.
        if (role == Qt::DisplayRole)
            return m_rows[section].isNew ? QStringLiteral("*") : (m_rows[section].changed ? QStringLiteral("✎") : QString());
        return {};
    }
    if (section < 0 || section >= columnCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // A title set through setHeaderData wins over the field name.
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
    // Computed and identity columns are never editable, whatever the read-only settings are.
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
    // Returns true without marking the row changed or pending, so committing an untouched editor
    // starts no pending row.
    if (RowStore::sameValue(r.values[index.column()], value))
        return true;
    if (m_pending >= 0 && m_pending != index.row())
        return false; // one pending row at a time: the grid writes a row before it leaves it
    r.values[index.column()] = value;
    // A new row keeps changed false; isNew already marks it dirty.
    if (!r.isNew)
        r.changed = true;
    compute(r);
    m_pending = index.row();
    // The whole row is announced because computed cells may have changed.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, index.row(), index.row());
    return true;
}

bool TableModel::insertRows(int row, int count, const QModelIndex &parent)
{
    // Only a single row appended at the end: `row` must equal the current row count.
    if (parent.isValid() || count != 1 || row != m_rows.size() || !isInsertAllowed())
        return false;
    if (m_pending >= 0) {
        fail(QStringLiteral("请先保存或取消正在录入的那一行（Esc），再添加新行。"));
        return false;
    }
    Row r;
    for (int c = 0; c < m_fields.size(); ++c)
        r.values << QVariant();
    // primeNewRow fills a record of empty typed fields; its values are copied back by column
    // position.
    QSqlRecord rec = recordOf(r.values);
    if (primeNewRow)
        primeNewRow(rec);
    for (int c = 0; c < m_fields.size(); ++c)
        r.values[c] = rec.value(c);
    r.original = r.values;
    r.isNew = true;
    compute(r);
    // Kept so isUnchangedNewRow can tell whether the user typed anything.
    m_primed = r.values;
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(r);
    // The new row becomes the pending one, so setData accepts edits on it.
    m_pending = row;
    endInsertRows();
    return true;
}

// One field per table column only (computed cells excluded), typed by metaTypeOf; a short list
// leaves the missing fields empty.
QSqlRecord TableModel::recordOf(const QVariantList &values) const
{
    QSqlRecord rec;
    for (int c = 0; c < m_fields.size(); ++c) {
        QSqlField f(m_fields[c], metaTypeOf(m_store.columnType(c)), m_store.table());
        f.setValue(values.value(c));
        rec.append(f);
    }
    return rec;
}

QSqlRecord TableModel::record(int row) const
{
    // An out-of-range row yields a record whose fields are all empty.
    return row >= 0 && row < m_rows.size() ? recordOf(m_rows[row].values) : recordOf({});
}

QSqlRecord TableModel::originalRecord(int row) const
{
    return row >= 0 && row < m_rows.size() ? recordOf(m_rows[row].original) : recordOf({});
}

int TableModel::fieldIndex(const QString &field) const
{
    // Store columns take precedence; computed names are then matched case-insensitively.
    const int c = m_store.columnIndex(field);
    if (c >= 0)
        return c;
    for (int i = 0; i < m_computedNames.size(); ++i)
        if (m_computedNames[i].compare(field, Qt::CaseInsensitive) == 0)
            return int(m_fields.size()) + i;
    return -1;
}

QString TableModel::fieldName(int column) const
{
    return column < m_fields.size() ? m_fields.value(column) : m_computedNames.value(column - int(m_fields.size()));
}

bool TableModel::isNumericColumn(int column) const
{
    if (column < 0)
        return false;
    if (column >= m_fields.size())
        return column < columnCount() && m_computedNumeric.value(column - int(m_fields.size()));
    return m_numeric[column];
}

// The row as the database stored it.
void TableModel::stored(int row, const RowStore::Row &values)
{
    // Clears isNew and changed but leaves m_pending alone; callers reset it.
    Row &r = m_rows[row];
    r.values = values;
    r.original = values;
    r.isNew = false;
    r.changed = false;
    compute(r);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

// Another user changed or deleted the row: show what is stored now, or let the row go.
void TableModel::showCurrent(int row)
{
    RowStore::Row now;
    try {
        // Looked up by the values as read; an empty result means the row is gone.
        now = m_store.reread(m_rows[row].original);
    } catch (const DbError &) {
        return; // the refusal already says what happened; the row stays as typed
    }
    // Cleared first, so the shift below does not apply to the removed row.
    if (m_pending == row)
        m_pending = -1;
    if (now.isEmpty()) {
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.removeAt(row);
        if (m_pending > row)
            --m_pending;
        endRemoveRows();
    } else {
        stored(row, now);
    }
    // Emitted on both outcomes, but not when the reread itself failed.
    emit rowReread();
}

bool TableModel::post()
{
    if (m_pending < 0)
        return true;
    const int row = m_pending;
    Row &r = m_rows[row];
    try {
        // beforePostNew runs first for a new row, then beforePost; their edits are taken back by
        // position.
        QSqlRecord rec = recordOf(r.values);
        if (r.isNew && beforePostNew)
            beforePostNew(rec);
        if (beforePost)
            beforePost(rec);
        RowStore::Row values;
        for (int c = 0; c < m_fields.size(); ++c)
            values << rec.value(c);
        // Saved because stored() clears isNew.
        const bool wasNew = r.isNew;
        const auto within = [this](const RowStore::Row &written) { withinUpdate(recordOf(written)); };
        // A written row is updated against its original values; the within callback is passed only
        // when withinUpdate is set.
        const RowStore::Row now = r.isNew ? m_store.insert(values)
                                          : m_store.update(r.original, values, withinUpdate ? std::function<void(const RowStore::Row &)>(within)
                                                                                            : std::function<void(const RowStore::Row &)>());
        // Reached only on success; on DbError the row stays pending and as typed.
        m_pending = -1;
        stored(row, now);
        // An updated row is remembered if its save may have changed it further, so a later
        // conflict on it shows ownChangeText instead of rereading.
        if ((withinUpdate || m_store.changesFurther()) && !wasNew)
            m_changedFurther.insert(row);
        return true;
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::Conflict && !ownChangeText.isEmpty() && m_changedFurther.contains(row)) {
            fail(ownChangeText);
            return false;
        }
        fail(e.text());
        // Only a conflict rereads, which may remove the row; other errors keep the row as typed
        // and pending.
        if (e.kind() == DbError::Kind::Conflict)
            showCurrent(row);
        return false;
    }
}

bool TableModel::deleteRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    // A new row was never written, so no database call is made.
    if (m_rows[row].isNew) {
        revertRow(row);
        return true;
    }
    if (canDelete && !canDelete(row)) {
        fail(QString());
        return false;
    }
    // A pending written row loses its edits first, which clears m_pending; the delete uses the
    // original values.
    if (m_pending == row)
        revertRow(row);
    try {
        m_store.remove(m_rows[row].original);
    } catch (const DbError &e) {
        fail(e.text());
        if (e.kind() == DbError::Kind::Conflict)
            showCurrent(row);
        return false;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    // Keeps m_pending on the same row after the removal shifts later rows up.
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
    // A written row with no edits has nothing to undo.
    if (!r.changed)
        return;
    r.values = r.original;
    r.changed = false;
    compute(r);
    if (m_pending == row)
        m_pending = -1;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

// With no pending row, -1 fails the range check in revertRow, so nothing happens.
void TableModel::revertPending() { revertRow(m_pending); }

void TableModel::revert()
{
    // Queued, so the revert runs only after control returns to the event loop and the editor has
    // finished closing.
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
    // Only table columns are compared with the primed values; computed cells are ignored.
    for (int c = 0; c < m_fields.size(); ++c)
        if (!RowStore::sameValue(m_rows[row].values[c], m_primed.value(c)))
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
