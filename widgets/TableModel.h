#pragma once

#include "data/RowStore.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QSqlRecord>
#include <functional>

// An editable table for a data grid: a thin Qt model over the core's row store. The rows of its scope are
// read at once; a row is written by post() when the grid leaves it (insert, or update by key after checking
// that nobody changed it meanwhile, through the data layer's checks: text widths in GBK bytes, money to 4
// decimals) and read back, so it shows what the database holds. At most one row is pending at a time.
class TableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Over a store the core made for its table, with its right and its rules (what saving a row means):
    // a grid never chooses the right its writes need.
    explicit TableModel(RowStore store, QObject *parent = nullptr);

    const Db &db() const { return m_store.db(); }
    QString tableName() const { return m_store.table(); }

    // Only the rows of `scope` are read (checked against the schema; DbError otherwise); select() reads them
    // (again).
    void setScope(const RowScope &scope) { m_store.setScope(scope); }
    // A read-only column computed from the row's values, appended after the table's columns (worked out
    // when the row is read or changed, not on every paint).
    // `numeric`: the column holds quantities (sorted as numbers); otherwise text.
    int addComputedColumn(const QString &name, std::function<QVariant(const QSqlRecord &)> compute, bool numeric = true);
    bool select();
    // select() in two halves, for a read off the GUI thread: the rows of `scope` read on `db` (on any
    // thread; DbError), then shown, `scope` becoming the model's.
    QList<RowStore::Row> readRows(const Db &db, const RowScope &scope) const;
    void adoptRows(const RowScope &scope, const QList<RowStore::Row> &rows);

    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    void setColumnReadOnly(const QString &field, bool readOnly = true);
    // Whether new rows may be added (a sheet whose rows are made elsewhere refuses them silently).
    void setInsertAllowed(bool allowed) { m_insertAllowed = allowed; }
    bool isInsertAllowed() const { return m_insertAllowed && !m_readOnly; }
    // The background of a cell (row, column), when the form colours some; an invalid colour paints none.
    std::function<QVariant(int row, int column)> background;

    // Defaults of a new row (the form's after-insert step), and the last word before a new row is written.
    std::function<void(QSqlRecord &)> primeNewRow;
    std::function<void(QSqlRecord &)> beforePostNew;
    // The last word before any row, new or changed, is written.
    std::function<void(QSqlRecord &)> beforePost;
    // What saving a changed row entails, in the same transaction as its write (a failure saves nothing).
    std::function<void(const QSqlRecord &written)> withinUpdate;
    // Rows whose save changed them further (withinUpdate's formulas): a later save of such a row before the
    // grid is read again meets its own change, not another user's. The text to say then; the typed values
    // stay in the row until the user decides.
    QString ownChangeText;
    // Asked before a written row is deleted; false refuses the deletion (deleteRow returns false with no
    // text).
    std::function<bool(int row)> canDelete;
    // Why written rows of this table are never deleted; when set, the grid says it instead of asking
    // whether to delete.
    QString neverDeletedText;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A value equal to the cell's (empty text for an empty cell included) leaves the row unchanged.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Appends one new row (only at the end, and only while no other row is pending).
    bool insertRows(int row, int count, const QModelIndex &parent = {}) override;

    // Writes the pending row; false with lastErrorText() when the database (or the data layer) refused
    // it, and the row stays as typed. When another user changed or deleted the row meanwhile, the row shows
    // what is stored now (or goes) and lastErrorText() says so.
    bool post();
    // Deletes a written row from the database (or drops a new one); false with lastErrorText() when
    // refused (empty text when canDelete said no).
    bool deleteRow(int row);
    // The pending row's edits go; a new row goes altogether.
    void revertRow(int row);
    void revertPending();
    // Escape in a cell editor: the view asks for it while it closes the editor, so it runs right after.
    void revert() override;
    bool submit() override { return true; }

    QString lastErrorText() const { return m_error; }

signals:
    // A refused save or deletion met another user's change: the row now shows what is stored (or went).
    void rowReread();

public:

    int fieldIndex(const QString &field) const;
    QString fieldName(int column) const;
    bool isNumericColumn(int column) const;
    QSqlRecord record(int row) const;
    // The row as it was read (a new row: as it was primed), and the row being entered or changed (-1: none).
    QSqlRecord originalRecord(int row) const;
    int pendingRow() const { return m_pending; }

    bool isNewRow(int row) const;
    bool isRowDirty(int row) const;
    // A new row the user has not typed anything into.
    bool isUnchangedNewRow(int row) const;

    // A written row's number (its identity), and the row that holds a number.
    QVariant idOf(int row) const;
    int rowOfId(const QVariant &id) const;

    // Roles of headerData: the column's field name, and whether it holds numbers; of data() and the vertical
    // header: whether the row is a new one being entered (not yet written).
    static constexpr int FieldNameRole = Qt::UserRole + 1;
    static constexpr int NumericRole = Qt::UserRole + 2;
    static constexpr int NewRowRole = Qt::UserRole + 3;

private:
    struct Row
    {
        QVariantList values;
        QVariantList original;
        QVariantList computed;
        bool isNew = false;
        bool changed = false;
    };
    QSqlRecord recordOf(const QVariantList &values) const;
    void compute(Row &row) const;
    void stored(int row, const RowStore::Row &values);
    void showCurrent(int row);
    void fail(const QString &text) { m_error = text; }
    QSet<int> m_changedFurther; // rows saved since the last select whose save changed them further

    RowStore m_store;
    QStringList m_fields;
    QList<bool> m_numeric;
    int m_identityColumn = -1;
    QList<QVariant> m_titles;
    QStringList m_computedNames;
    QList<bool> m_computedNumeric;
    QList<std::function<QVariant(const QSqlRecord &)>> m_computed;
    QList<Row> m_rows;
    int m_pending = -1;
    bool m_readOnly = false;
    bool m_insertAllowed = true;
    QSet<int> m_readOnlyColumns;
    QVariantList m_primed;
    QString m_error;
};
