/*
 * Wraps a ResultTable as a flat, read-only table model. One row past the table's own count holds
 * the totals row, which data() fills from the totals instead of the cells and marks with bold and
 * GridProxy::TotalsRowRole. Header sections give the captions and the TableModel roles GridProxy
 * asks about, and setTable swaps the whole table inside a model reset.
 */
#include "widgets/ResultModel.h"

#include "widgets/GridProxy.h"
#include "widgets/TableModel.h"

#include <QFont>

ResultModel::ResultModel(QObject *parent) : QAbstractTableModel(parent) {}

ResultModel::ResultModel(ResultTable table, QObject *parent) : QAbstractTableModel(parent), m_table(std::move(table)) {}

void ResultModel::setTable(ResultTable table)
{
    beginResetModel();
    m_table = std::move(table);
    endResetModel();
}

int ResultModel::rowCount(const QModelIndex &parent) const
{
    // With totals, a table of 3 rows reports 4; row 3 is the totals row, since isTotalsRow
    // compares the row with rowCount().
    return parent.isValid() ? 0 : m_table.rowCount() + (m_table.hasTotals() ? 1 : 0);
}

int ResultModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_table.columnCount(); }

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row(), column = index.column();
    const bool totals = isTotalsRow(row);
    switch (role) {
    case Qt::DisplayRole:
        return totals ? m_table.totalsText(column) : m_table.text(row, column);
    case Qt::EditRole:
        if (totals)
            return column == m_table.totalsLabelColumn() ? QVariant(m_table.totalsLabel()) : m_table.totals().value(column);
        return m_table.value(row, column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_table.column(column).alignment());
    case Qt::FontRole:
        if (totals) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case GridProxy::TotalsRowRole:
        return totals;
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // The totals row gets an empty row number instead of the next count, so the numbering ends
        // at the last data row.
        if (section >= 0 && isTotalsRow(section) && role == Qt::DisplayRole)
            return QString();
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (section < 0 || section >= m_table.columnCount())
        return {};
    const ResultColumn &c = m_table.column(section);
    switch (role) {
    case Qt::DisplayRole:
        return c.caption;
    case TableModel::FieldNameRole:
        return c.name;
    case TableModel::NumericRole:
        return c.isNumeric();
    default:
        return {};
    }
}

Qt::ItemFlags ResultModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}
