#pragma once

#include <QTableView>

class GridProxy;
class QMenu;
class TableModel;

// The data grid of the working forms: edits in place with the editor shown, Tab between cells, Down on the
// last row adds a row, Escape cancels the row's edit, leaving a row writes it (a refused write shows the
// engine's text and the row stays in edit), leaving an unchanged new row drops it, deleting a row
// (Ctrl+Delete) asks first. Sorting and filtering work on the loaded rows through its proxy.
class TMyDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TMyDBGrid(QWidget *parent = nullptr);

    // The editable table behind the grid (rows written by this grid).
    void setTableModel(TableModel *model);
    TableModel *tableModel() const { return m_table; }
    GridProxy *proxy() const { return m_proxy; }

    // Columns by field name: title (centred), width in pixels (0: default), hidden.
    void showColumns(const QList<QPair<QString, QString>> &fieldsAndTitles);
    void setColumnWidthByField(const QString &field, int width);
    int columnOf(const QString &field) const;

    // Stands on the first visible cell of the first row (where a grid starts), if there is one.
    void goFirst();

    // The row of the table model behind a grid row.
    int sourceRow(int viewRow) const;

    // A new row the database refuses is dropped (the refusal is still shown) instead of staying in edit.
    void setDropRefusedNewRows(bool drop) { m_dropRefusedNew = drop; }

    // Adds a new row at the end (as Down on the last row does).
    void appendRow() { addRow(); }

    // Writes the current row if it has changes (an open editor hands its text over first); shows the
    // refusal and returns false when refused.
    bool postCurrentRow();

    // The context menu: none at all (the default), or the given menu.
    void setContextMenu(QMenu *menu);

    // The commands of the grid menu, on the current column or cell.
    void sortCurrentColumn();
    void filterCurrentValue(bool datesAsText = true);
    void cancelFilter();

signals:
    void OnColWidthChanged(TMyDBGrid *sender);
    // A row was written to the database (after-post).
    void rowPosted(int sourceRow);
    void rowDeleted();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool postRow(int sourceRow);
    void addRow();
    void deleteCurrentRow();
    void commitOpenEditor();

    TableModel *m_table = nullptr;
    GridProxy *m_proxy = nullptr;
    QMenu *m_menu = nullptr;
    bool m_moving = false;
    int m_removing = 0;
    int m_resets = 0;
    bool m_dropRefusedNew = false;
};
