#pragma once

#include <QSortFilterProxyModel>

// The client-side sort and filter of a grid's loaded rows: ascending on one column, and "only the rows
// whose column equals this value". Stored values decide (an id column sorts and filters by the id). Rows
// being entered are never hidden. A totals row (TotalsRowRole) stays last in either order, and is hidden
// while a filter is on: its figures are those of every row, not of the rows shown.
class GridProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit GridProxy(QObject *parent = nullptr);

    void sortAscending(int column);
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // `asText`: compare as text (an empty or null value matches empty text); otherwise as a number or
    // flag (a null value removes the filter).
    void filterByValue(int column, const QVariant &value, bool asText);
    void cancelFilter();
    // The filter in words: F = 'text' (inner quotes doubled) or F = 12; empty for none.
    QString filterText() const { return m_text; }

    // Role of a source model's data(): true on its totals row.
    static constexpr int TotalsRowRole = Qt::UserRole + 4; // after TableModel's roles

    // Row numbers count the rows as they are shown (sorted, filtered): 1, 2, 3 from the top.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString fieldName(const QAbstractItemModel *model, int column);
    static bool isNumericColumn(const QAbstractItemModel *model, int column);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // Filters again, keeping the sort.
    void refilter();
    bool m_active = false;
    int m_column = -1;
    QVariant m_value;
    bool m_asText = true;
    bool m_sortNumeric = false; // of the column being sorted, asked once per sort
    QString m_text;
};
