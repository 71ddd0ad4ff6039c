/*
 * Sorts and filters a grid's rows, both on the edit role, over a TableModel, a SQL query model or
 * another model. Each column sorts in numeric or collated text order, chosen from the source's
 * header roles or SQL field types. Empty cells come first and the totals row stays last. Filtering
 * keeps one column and value at a time and builds a readable condition in m_text. Dynamic sorting
 * is off, so refilter reapplies the chosen sort after each filter change, and the vertical header
 * numbers the shown rows from 1.
 */
#include "widgets/GridProxy.h"

#include "data/rules/Collation.h"
#include "data/rules/Routines.h"

#include <QDate>

#include "widgets/TableModel.h"

#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>

QString GridProxy::fieldName(const QAbstractItemModel *model, int column)
{
    if (!model)
        return {};
    // The field name comes from the model's FieldNameRole header first, then from the SQL record's
    // field name, then from the displayed header text.
    if (const QVariant name = model->headerData(column, Qt::Horizontal, TableModel::FieldNameRole); name.isValid())
        return name.toString();
    if (const auto *sql = qobject_cast<const QSqlQueryModel *>(model))
        return sql->record().fieldName(column);
    return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

bool GridProxy::isNumericColumn(const QAbstractItemModel *model, int column)
{
    if (!model)
        return false;
    // A NumericRole header answers first. Only SQL query models fall back to the field type; every
    // other model counts as text.
    if (const QVariant numeric = model->headerData(column, Qt::Horizontal, TableModel::NumericRole); numeric.isValid())
        return numeric.toBool();
    if (const auto *sql = qobject_cast<const QSqlQueryModel *>(model)) {
        switch (sql->record().field(column).metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Bool:
            return true;
        default:
            return false;
        }
    }
    return false;
}

GridProxy::GridProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    // With dynamic sorting off, the proxy does not sort or filter again by itself when source data
    // changes, so edited rows keep their place until sort or refilter runs.
    setDynamicSortFilter(false);
    setSortRole(Qt::EditRole);
    setFilterRole(Qt::EditRole);
}

void GridProxy::sortAscending(int column)
{
    if (rowCount() == 0)
        return;
    sort(column, Qt::AscendingOrder);
}

void GridProxy::sort(int column, Qt::SortOrder order)
{
    // m_sortNumeric is set before sorting because lessThan reads it on every comparison; column
    // -1, which removes the sort, counts as text.
    m_sortNumeric = column >= 0 && isNumericColumn(sourceModel(), column);
    QSortFilterProxyModel::sort(column, order);
}

void GridProxy::filterByValue(int column, const QVariant &value, bool asText)
{
    // With no rows shown and no filter in force there is nothing to narrow.
    if (rowCount() == 0 && !m_active)
        return;
    m_active = false; // filters never accumulate
    m_column = column;
    m_value = value;
    m_asText = asText;
    const QString name = fieldName(sourceModel(), column);
    if (asText) {
        QString t = value.isNull() ? QString() : value.toString();
        // Quotes are doubled in the text: the value it's on column NAME gives NAME = 'it''s'.
        m_text = name + QStringLiteral(" = '") + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        m_active = true;
    } else if (value.isNull() || value.toString().isEmpty()) {
        m_text.clear();
    } else {
        m_text = name + QStringLiteral(" = ") + value.toString();
        m_active = true;
    }
    refilter();
}

void GridProxy::cancelFilter()
{
    m_text.clear();
    // The text is cleared even without an active filter, but the rows are refiltered only when a
    // filter was active.
    if (!m_active)
        return;
    m_active = false;
    refilter();
}

void GridProxy::refilter()
{
    invalidateFilter();
    // Without a dynamic sort the rows a filter lets through again come back unsorted, after the others: the
    // sort the user chose is made again.
    if (sortColumn() >= 0)
        QSortFilterProxyModel::sort(sortColumn(), sortOrder());
}

bool GridProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_active)
        return true;
    QAbstractItemModel *src = sourceModel();
    const QModelIndex first = src->index(sourceRow, 0, sourceParent);
    if (first.data(TableModel::NewRowRole).toBool())
        return true; // a row being entered
    // The totals row is hidden while a filter is in force.
    if (first.data(TotalsRowRole).toBool())
        return false;
    const QVariant v = src->index(sourceRow, m_column, sourceParent).data(Qt::EditRole);
    if (m_asText) {
        const QString a = v.isNull() ? QString() : v.toString();
        const QString b = m_value.isNull() ? QString() : m_value.toString();
        // Text filters match case-insensitively, and a null cell or value counts as empty text, so
        // a null filter value matches both null and empty cells.
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
    // In a value filter a null cell never matches.
    if (v.isNull())
        return false;
    const int type = m_value.typeId();
    if (type == QMetaType::QDate || type == QMetaType::QDateTime) {
        // A date as a date: one engine gives dates, the other ISO text.
        return dateValue(v) == dateValue(m_value);
    }
    return v.toDouble() == m_value.toDouble();
}

bool GridProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // A descending sort asks lessThan(right, left): the totals row is then the "lesser" one.
    if (left.data(TotalsRowRole).toBool())
        return sortOrder() == Qt::DescendingOrder;
    // Together with the check above, this keeps the totals row below every other row in both sort
    // orders.
    if (right.data(TotalsRowRole).toBool())
        return sortOrder() == Qt::AscendingOrder;
    const QVariant a = left.data(Qt::EditRole);
    const QVariant b = right.data(Qt::EditRole);
    if (a.isNull() || b.isNull())
        return a.isNull() && !b.isNull(); // empty cells first
    if (m_sortNumeric)
        return a.toDouble() < b.toDouble();
    // Chinese by pinyin, and digits by their value: "12%" before "100%", step "2" before step "10".
    return collation::less(a.toString(), b.toString());
}

QVariant GridProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant given = QSortFilterProxyModel::headerData(section, orientation, role);
    // A source's own row number (an editing grid's marks and the totals row's blank stay as they are).
    if (orientation == Qt::Vertical && role == Qt::DisplayRole && given.typeId() == QMetaType::Int)
        return section + 1;
    return given;
}
