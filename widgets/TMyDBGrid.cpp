#include "widgets/TMyDBGrid.h"

#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridProxy.h"
#include "widgets/TableModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QSqlField>
#include <QSqlQueryModel>
#include <QSqlRecord>

TMyDBGrid::TMyDBGrid(QWidget *parent) : QTableView(parent), m_proxy(new GridProxy(this))
{
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
    setAlternatingRowColors(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionsMovable(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    setContextMenuPolicy(Qt::PreventContextMenu);
    // While rows go away the current cell moves by itself: that is no leaving of a row by the user.
    connect(m_proxy, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { ++m_removing; });
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, [this] { --m_removing; });
    connect(m_proxy, &QAbstractItemModel::modelAboutToBeReset, this, [this] { ++m_removing; });
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] {
        --m_removing;
        ++m_resets;
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { emit OnColWidthChanged(this); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (m_menu)
            m_menu->popup(viewport()->mapToGlobal(pos));
    });
}

void TMyDBGrid::setTableModel(TableModel *model)
{
    m_table = model;
    m_proxy->setSourceModel(model);
    setModel(m_proxy);
    setEditTriggers(model->isReadOnly() ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
}

int TMyDBGrid::columnOf(const QString &field) const
{
    const QAbstractItemModel *src = m_proxy->sourceModel();
    for (int c = 0; src && c < src->columnCount(); ++c)
        if (GridProxy::fieldName(src, c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void TMyDBGrid::showColumns(const QList<QPair<QString, QString>> &fieldsAndTitles)
{
    QAbstractItemModel *src = m_proxy->sourceModel();
    for (int c = 0; c < src->columnCount(); ++c)
        setColumnHidden(c, true);
    int visual = 0;
    for (const auto &[field, title] : fieldsAndTitles) {
        const int c = columnOf(field);
        if (c < 0)
            continue;
        src->setHeaderData(c, Qt::Horizontal, title);
        setColumnHidden(c, false);
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(c), visual++);
    }
}

void TMyDBGrid::setColumnWidthByField(const QString &field, int width)
{
    const int c = columnOf(field);
    if (c >= 0 && width > 0)
        setColumnWidth(c, width);
}

void TMyDBGrid::goFirst()
{
    if (m_proxy->rowCount() == 0)
        return;
    const int column = horizontalHeader()->logicalIndex(0);
    m_moving = true;
    setCurrentIndex(m_proxy->index(0, column < 0 ? 0 : column));
    m_moving = false;
}

int TMyDBGrid::sourceRow(int viewRow) const { return m_proxy->mapToSource(m_proxy->index(viewRow, 0)).row(); }

void TMyDBGrid::setContextMenu(QMenu *menu)
{
    m_menu = menu;
    setContextMenuPolicy(menu ? Qt::CustomContextMenu : Qt::PreventContextMenu);
}

bool TMyDBGrid::postRow(int row)
{
    if (!m_table || row < 0 || !m_table->isRowDirty(row))
        return true;
    if (m_table->isUnchangedNewRow(row))
        return true;
    if (m_table->post()) {
        emit rowPosted(row);
        return true;
    }
    const QString refusal = m_table->lastErrorText();
    if (m_dropRefusedNew && m_table->isNewRow(row)) {
        m_table->revertRow(row);
        showError(this, refusal);
        return true;
    }
    showError(this, refusal);
    return false;
}

bool TMyDBGrid::postCurrentRow()
{
    if (!m_table || !currentIndex().isValid())
        return true;
    commitOpenEditor();
    return postRow(m_proxy->mapToSource(currentIndex()).row());
}

void TMyDBGrid::commitOpenEditor()
{
    // Editors are children of the viewport; commitData ignores any other widget.
    for (QWidget *w : viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            commitData(w);
}

void TMyDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous); // commits and closes the editor of the cell left
    if (m_moving || m_removing > 0 || !m_table || !previous.isValid() || current.row() == previous.row())
        return;
    const int row = m_proxy->mapToSource(previous).row();
    if (row < 0)
        return;
    if (m_table->isUnchangedNewRow(row)) {
        const QPersistentModelIndex keep(current);
        m_moving = true;
        m_table->revertRow(row);
        if (keep.isValid())
            setCurrentIndex(keep);
        m_moving = false;
        return;
    }
    const QVariant target = m_table->idOf(m_proxy->mapToSource(current).row());
    const int column = current.column();
    const int resets = m_resets;
    if (!postRow(row)) {
        // The row stays in edit: back to it.
        m_moving = true;
        setCurrentIndex(m_proxy->mapFromSource(m_table->index(row, previous.column())));
        m_moving = false;
        return;
    }
    if (m_resets != resets) {
        // The table was read again after the write: stand on the row the user went to.
        const int again = m_table->rowOfId(target);
        m_moving = true;
        if (again >= 0)
            setCurrentIndex(m_proxy->mapFromSource(m_table->index(again, column)));
        m_moving = false;
    }
}

void TMyDBGrid::addRow()
{
    if (!m_table || m_table->isReadOnly())
        return;
    const QModelIndex cur = currentIndex();
    if (cur.isValid()) {
        const int row = m_proxy->mapToSource(cur).row();
        if (m_table->isUnchangedNewRow(row))
            return; // already standing on an empty new row
        if (!postRow(row))
            return;
    }
    const int newRow = m_table->rowCount();
    if (!m_table->insertRow(newRow)) {
        showError(this, m_table->lastErrorText());
        return;
    }
    int column = 0;
    for (int c = 0; c < m_table->columnCount(); ++c) {
        const int logical = horizontalHeader()->logicalIndex(c);
        if (!isColumnHidden(logical) && (m_table->flags(m_table->index(newRow, logical)) & Qt::ItemIsEditable)) {
            column = logical;
            break;
        }
    }
    m_moving = true;
    setCurrentIndex(m_proxy->mapFromSource(m_table->index(newRow, column)));
    m_moving = false;
}

void TMyDBGrid::deleteCurrentRow()
{
    if (!m_table || m_table->isReadOnly() || !currentIndex().isValid())
        return;
    if (!Dialogs::instance().confirm(this, QStringLiteral("确定要删除这条记录吗？")))
        return;
    const int row = m_proxy->mapToSource(currentIndex()).row();
    if (!m_table->deleteRow(row))
        showError(this, m_table->lastErrorText());
    else
        emit rowDeleted();
}

void TMyDBGrid::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Tab belongs to the form (the next page of a tabbed form), not to the cell navigation.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    const QModelIndex cur = currentIndex();
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && m_table && !m_table->isReadOnly() &&
        (!cur.isValid() || cur.row() == m_proxy->rowCount() - 1)) {
        commitOpenEditor(); // what was just typed belongs to the row being left
        addRow();
        return;
    }
    if (event->key() == Qt::Key_Escape && m_table && cur.isValid()) {
        const int row = m_proxy->mapToSource(cur).row();
        if (m_table->isRowDirty(row)) {
            m_table->revertRow(row);
            return;
        }
    }
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        deleteCurrentRow();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TMyDBGrid::sortCurrentColumn()
{
    if (!currentIndex().isValid())
        return;
    if (!postCurrentRow())
        return;
    m_proxy->sortAscending(currentIndex().column());
}

void TMyDBGrid::filterCurrentValue(bool datesAsText)
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid() || !postCurrentRow())
        return;
    const int column = cur.column();
    const QVariant value = cur.data(Qt::EditRole);
    const bool isDate = value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime;
    const bool asText = !GridProxy::isNumericColumn(m_proxy->sourceModel(), column) && (datesAsText || !isDate);
    m_proxy->filterByValue(column, value, asText);
}

void TMyDBGrid::cancelFilter() { m_proxy->cancelFilter(); }
