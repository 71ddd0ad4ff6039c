#pragma once

#include "data/export/ResultTable.h"

#include <QAbstractTableModel>

// The one read-only model of every result table: each cell shows ResultTable's display text (EditRole: the
// value itself, by which the grid's proxy sorts and filters), aligned by its column's type; the header
// shows the captions and answers GridProxy's roles. The totals row, when there is one, is the model's last
// row and says so through GridProxy::TotalsRowRole, so that sorting keeps it last.
class ResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ResultModel(QObject *parent = nullptr);
    explicit ResultModel(ResultTable table, QObject *parent = nullptr);

    const ResultTable &table() const { return m_table; }
    // Resets the model.
    void setTable(ResultTable table);

    bool isTotalsRow(int row) const { return m_table.hasTotals() && row == m_table.rowCount(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    ResultTable m_table;
};
