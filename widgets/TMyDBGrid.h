#pragma once

#include <QHash>
#include <QPointer>
#include <QTableView>

class GridDelegate;
class GridProxy;
class QMenu;
class ResultModel;
class TableModel;

// The data grid of the working forms, worked by keyboard. The grid, not a cell editor, has the keys:
// typing into a cell starts editing it and replaces its text, F2 or Enter edit it without replacing,
// Enter and Tab hand the edit over, Escape cancels the cell's edit and a second Escape the row's. Up/Down
// move between rows (a pick list opens with Alt+Down, and only then do the arrows move within it), Down on
// the last row adds a row, Ctrl+Delete deletes the row after a question, editor open or not. A cell writes
// back only what the user typed or picked, checked first: a refused text keeps the cell in edit with a
// message. Leaving a row (by key, mouse, closing the form or switching its page) writes it; a refused row
// stays in edit with the engine's text; an unchanged new row is dropped. Sorting and filtering work on the
// loaded rows through its proxy.
//
// Over a TableModel the rows are written to the database; over any other model (setEntryModel) the grid
// only enters rows into it.
class TMyDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TMyDBGrid(QWidget *parent = nullptr);
    using QTableView::edit;

    // The editable table behind the grid (rows written by this grid).
    void setTableModel(TableModel *model);
    TableModel *tableModel() const { return m_table; }
    GridProxy *proxy() const { return m_proxy; }
    // A model of rows entered on the screen only (no database behind it).
    void setEntryModel(QAbstractItemModel *model);
    // A result table to read (an analysis, a list): read-only, sorted and filtered through the proxy.
    void setResultModel(ResultModel *model);

    // Columns by field name: title (centred), width in pixels (0: default), hidden.
    void showColumns(const QList<QPair<QString, QString>> &fieldsAndTitles);
    // Hides the columns of these fields: those the core says a result shows to no one.
    void hideFields(const QStringList &fields);
    // A column's width: at least `width`, wider when its title or the values it shows now need it (up to a
    // limit for long texts, which show whole as a tooltip), or the width the user dragged it to.
    void setColumnWidthByField(const QString &field, int width);
    // Widens every shown column that is narrower than its title or the values it shows now.
    void widenToContents();
    // Sizes every shown column as setColumnWidthByField does with its present width as the minimum. Done
    // by itself whenever the grid is given new rows (a load, F5).
    void fitColumns();
    // The width the user dragged a field's column to in this grid (kept in the user's settings across
    // reloads and openings of the window), or 0.
    int userWidth(const QString &field) const;
    // Where the widths of this grid are kept: the window's name and the grid's.
    QString widthKey() const;
    int columnOf(const QString &field) const;
    // The delegate of a field's column, kept (and owned) by the grid across every table it is given.
    void setFieldDelegate(const QString &field, GridDelegate *delegate);

    // Whether a double click edits the cell (default) or is left to the form.
    void setEditOnDoubleClick(bool edits);

    // Stands on the first visible cell of the first row (where a grid starts), if there is one.
    void goFirst();

    // The row of the table model behind a grid row.
    int sourceRow(int viewRow) const;

    // A new row the database refuses is dropped (the refusal is still shown) instead of staying in edit.
    void setDropRefusedNewRows(bool drop) { m_dropRefusedNew = drop; }

    // Adds a new row at the end (as Down on the last row does).
    void appendRow() { addRow(); }

    // The open cell editor, if any.
    QWidget *openEditor() const;
    // Hands the open editor's text to its cell after checking it; false (the refusal shown, the cell still
    // in edit) when the column cannot take it.
    bool commitEditor();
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
    // The proxy (sort and filter) over `model`, shown by the grid.
    void showThroughProxy(QAbstractItemModel *model);
    // Writes the current row before a menu command works on the rows; false when refused or when no row
    // is left to stand on.
    bool leaveForMenu();
    // After a refused leaving: back to `cell`, with the selection and the keyboard.
    void returnTo(const QModelIndex &cell);
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void commitData(QWidget *editor) override;

private:
    bool postRow(int sourceRow);
    void addRow();
    void deleteCurrentRow();
    void discardEditor();
    void moveByTab(bool forward);
    bool mayAddRows() const;
    bool isBlankEntryRow(int row) const;
    void applyEditTriggers();
    void applyFieldDelegates();
    void watchRemovals(QAbstractItemModel *model);
    void showNotes();
    QList<int> visibleColumns() const;
    int contentWidth(int column) const;
    void fitColumn(int column, int minimum);
    void rememberWidth(int column, int width);

    TableModel *m_table = nullptr;
    GridProxy *m_proxy = nullptr;
    QMenu *m_menu = nullptr;
    QHash<QString, GridDelegate *> m_fieldDelegates;
    QList<QMetaObject::Connection> m_modelWatch;
    bool m_editOnDoubleClick = true;
    bool m_moving = false;
    int m_removing = 0;
    int m_resets = 0;
    bool m_dropRefusedNew = false;
    bool m_userResizing = false; // the user drags (or double-clicks) a column's edge
    bool m_fitting = false;
};
