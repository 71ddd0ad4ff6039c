#include "widgets/TMyDBGrid.h"

#include "widgets/Delegates.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TableModel.h"
#include "widgets/WorkForm.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QToolTip>

TMyDBGrid::TMyDBGrid(QWidget *parent) : QTableView(parent), m_proxy(new GridProxy(this))
{
    setItemDelegate(new GridDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
    setAlternatingRowColors(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionsMovable(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // The row indicator keeps its width whether or not a row is being edited, so the columns stay put.
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("✎")) + 12);
    horizontalHeader()->setResizeContentsPrecision(300);
    // A figure typed or read back widens its column rather than show cut off (texts keep their width and
    // show whole as a tooltip): the columns do not move under the user's hands after every edit.
    connect(m_proxy, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        const QAbstractItemModel *src = m_proxy->sourceModel();
        for (int c = from.column(); c <= to.column(); ++c) {
            if (isColumnHidden(c) || !src || !GridProxy::isNumericColumn(src, c) ||
                userWidth(GridProxy::fieldName(src, c)) > 0)
                continue;
            int needed = 0;
            for (int r = from.row(); r <= to.row(); ++r)
                needed = qMax(needed, sizeHintForIndex(m_proxy->index(r, c)).width());
            if (needed > columnWidth(c)) {
                const int scrolled = horizontalScrollBar()->value();
                setColumnWidth(c, needed);
                horizontalScrollBar()->setValue(scrolled);
            }
        }
    });
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int width) {
        if (m_userResizing && !m_fitting)
            rememberWidth(logical, width);
    });
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { emit OnColWidthChanged(this); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (m_menu)
            m_menu->popup(viewport()->mapToGlobal(pos));
    });
}

void TMyDBGrid::watchRemovals(QAbstractItemModel *model)
{
    // While rows go away the current cell moves by itself: that is no leaving of a row by the user.
    for (const auto &c : m_modelWatch)
        disconnect(c);
    m_modelWatch = {
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { ++m_removing; }),
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { --m_removing; }),
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { ++m_removing; }),
        connect(model, &QAbstractItemModel::modelReset, this,
                [this] {
                    --m_removing;
                    ++m_resets;
                }),
    };
}

void TMyDBGrid::showThroughProxy(QAbstractItemModel *model)
{
    m_proxy->setSourceModel(model);
    if (QTableView::model() != m_proxy) {
        watchRemovals(m_proxy);
        setModel(m_proxy);
        // New rows (a load, F5): the columns fit what they show, or keep the user's widths. Connected after
        // the headers, which reset their sections first.
        connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] { fitColumns(); });
    }
}

void TMyDBGrid::setTableModel(TableModel *model)
{
    m_table = model;
    showThroughProxy(model);
    applyFieldDelegates();
    applyEditTriggers();
}

void TMyDBGrid::setResultModel(ResultModel *model)
{
    m_table = nullptr;
    showThroughProxy(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TMyDBGrid::setEntryModel(QAbstractItemModel *model)
{
    m_table = nullptr;
    watchRemovals(model);
    setModel(model);
    applyFieldDelegates();
    applyEditTriggers();
}

void TMyDBGrid::applyEditTriggers()
{
    if (!model() || (m_table && m_table->isReadOnly())) {
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        return;
    }
    EditTriggers triggers = QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed;
    if (m_editOnDoubleClick)
        triggers |= QAbstractItemView::DoubleClicked;
    setEditTriggers(triggers);
}

void TMyDBGrid::setEditOnDoubleClick(bool edits)
{
    m_editOnDoubleClick = edits;
    applyEditTriggers();
}

void TMyDBGrid::setFieldDelegate(const QString &field, GridDelegate *delegate)
{
    delegate->setParent(this);
    m_fieldDelegates.insert(field, delegate);
    applyFieldDelegates();
}

void TMyDBGrid::applyFieldDelegates()
{
    if (!model())
        return;
    for (int c = 0; c < model()->columnCount(); ++c)
        setItemDelegateForColumn(c, nullptr);
    for (auto it = m_fieldDelegates.cbegin(); it != m_fieldDelegates.cend(); ++it)
        if (const int c = columnOf(it.key()); c >= 0)
            setItemDelegateForColumn(c, it.value());
}

int TMyDBGrid::columnOf(const QString &field) const
{
    const QAbstractItemModel *src = m_table ? m_proxy->sourceModel() : model();
    for (int c = 0; src && c < src->columnCount(); ++c)
        if (GridProxy::fieldName(src, c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void TMyDBGrid::showColumns(const QList<QPair<QString, QString>> &fieldsAndTitles)
{
    QAbstractItemModel *src = m_table ? m_proxy->sourceModel() : model();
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

void TMyDBGrid::widenToContents()
{
    if (!model())
        return;
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        const int needed = qMax(sizeHintForColumn(c), horizontalHeader()->sectionSizeHint(c));
        if (needed > columnWidth(c))
            setColumnWidth(c, needed);
    }
}

void TMyDBGrid::setColumnWidthByField(const QString &field, int width)
{
    const int c = columnOf(field);
    if (c >= 0 && width > 0)
        fitColumn(c, width);
}

int TMyDBGrid::contentWidth(int column) const
{
    // Long texts (names lists, formulas) stop at a width that leaves room for the other columns; their
    // whole text is the tooltip.
    constexpr int longest = 360;
    const int title = horizontalHeader()->sectionSizeHint(column);
    return qMax(title, qMin(sizeHintForColumn(column), longest));
}

void TMyDBGrid::fitColumn(int column, int minimum)
{
    const QAbstractItemModel *src = m_table ? m_proxy->sourceModel() : model();
    const int dragged = src ? userWidth(GridProxy::fieldName(src, column)) : 0;
    m_fitting = true;
    setColumnWidth(column, dragged > 0 ? dragged : qMax(minimum, contentWidth(column)));
    m_fitting = false;
}

void TMyDBGrid::fitColumns()
{
    if (!model())
        return;
    for (int c = 0; c < model()->columnCount(); ++c)
        if (!isColumnHidden(c))
            fitColumn(c, columnWidth(c));
}

QString TMyDBGrid::widthKey() const
{
    QString form;
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<const WorkForm *>(w) || w->isWindow()) {
            form = w->objectName();
            break;
        }
    return QStringLiteral("columnWidths/%1/%2").arg(form, objectName());
}

int TMyDBGrid::userWidth(const QString &field) const
{
    if (field.isEmpty() || objectName().isEmpty())
        return 0;
    return QSettings().value(widthKey() + QLatin1Char('/') + field, 0).toInt();
}

void TMyDBGrid::rememberWidth(int column, int width)
{
    const QAbstractItemModel *src = m_table ? m_proxy->sourceModel() : model();
    const QString field = src ? GridProxy::fieldName(src, column) : QString();
    if (field.isEmpty() || objectName().isEmpty() || width <= 0)
        return;
    QSettings().setValue(widthKey() + QLatin1Char('/') + field, width);
}

bool TMyDBGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A value cut off by its column shows whole as the tooltip.
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && !index.data(Qt::ToolTipRole).isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = visualRect(index);
            if (!text.isEmpty() && sizeHintForIndex(index).width() > cell.width())
                QToolTip::showText(help->globalPos(), text, viewport(), cell);
            else
                QToolTip::hideText();
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

QList<int> TMyDBGrid::visibleColumns() const
{
    QList<int> out;
    if (!model())
        return out;
    for (int v = 0; v < horizontalHeader()->count(); ++v) {
        const int logical = horizontalHeader()->logicalIndex(v);
        if (!isColumnHidden(logical))
            out << logical;
    }
    return out;
}

void TMyDBGrid::goFirst()
{
    const QList<int> columns = visibleColumns();
    if (!model() || model()->rowCount() == 0 || columns.isEmpty())
        return;
    m_moving = true;
    setCurrentIndex(model()->index(0, columns.first()));
    m_moving = false;
}

int TMyDBGrid::sourceRow(int viewRow) const
{
    if (!m_table)
        return viewRow;
    return m_proxy->mapToSource(m_proxy->index(viewRow, 0)).row();
}

void TMyDBGrid::setContextMenu(QMenu *menu)
{
    m_menu = menu;
    setContextMenuPolicy(menu ? Qt::CustomContextMenu : Qt::PreventContextMenu);
}

QWidget *TMyDBGrid::openEditor() const
{
    // Editors are children of the viewport; a closed one is hidden until it goes. (An editor on a page
    // being switched away is not visible, and still open.)
    for (QWidget *w : viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            return w;
    return nullptr;
}

bool TMyDBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (!QTableView::edit(index, trigger, event))
        return false;
    QWidget *editor = openEditor();
    if (!editor)
        return true;
    // The grid sees the editor's keys first; the grid's menu (or none) stands for the editor's own.
    QList<QWidget *> parts = editor->findChildren<QWidget *>();
    parts.prepend(editor);
    for (QWidget *w : parts) {
        w->removeEventFilter(this);
        w->installEventFilter(this);
        w->setContextMenuPolicy(Qt::NoContextMenu);
    }
    if (trigger == EditKeyPressed) {
        // F2 and Enter edit the text as it is.
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            line = combo->lineEdit();
        if (line) {
            line->deselect();
            line->end(false);
        }
    }
    return true;
}

bool TMyDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport()) {
        // Widths changed while the user works the header's edges are the user's.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            m_userResizing = true;
            break;
        case QEvent::MouseButtonRelease:
            m_userResizing = false;
            break;
        default:
            break;
        }
        return QTableView::eventFilter(watched, event);
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *editor = openEditor();
    if (!editor || !widget || (widget != editor && !editor->isAncestorOf(widget)))
        return QTableView::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const auto *combo = qobject_cast<QComboBox *>(editor);
        if (combo && combo->view()->isVisible())
            return false; // the open pick list has the arrows, Enter and Escape
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const int k = key->key();
        const bool gridKey = ((k == Qt::Key_Tab || k == Qt::Key_Backtab) && !(mods & Qt::ControlModifier)) ||
                             ((k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown) &&
                              !(mods & (Qt::AltModifier | Qt::ControlModifier))) ||
                             k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape ||
                             (k == Qt::Key_Delete && mods == Qt::ControlModifier);
        if (gridKey) {
            QKeyEvent copy(QEvent::KeyPress, k, key->modifiers(), key->text());
            keyPressEvent(&copy);
            return true;
        }
        // Alt with a letter is a command, never text for the cell.
        if ((mods & (Qt::AltModifier | Qt::MetaModifier)) && k != Qt::Key_Down && !key->text().isEmpty())
            return true;
    }
    if (event->type() == QEvent::FocusOut && widget == editor) {
        // What was typed stays in the editor until the cell or the row is left, where it is checked.
        const auto *delegate = qobject_cast<const GridDelegate *>(itemDelegateForIndex(currentIndex()));
        if (delegate && !delegate->refusal(editor, currentIndex()).isEmpty())
            return true;
    }
    return QTableView::eventFilter(watched, event);
}

void TMyDBGrid::commitData(QWidget *editor)
{
    QTableView::commitData(editor);
    // A word about what was written is shown once the editor is out of the way.
    QMetaObject::invokeMethod(this, &TMyDBGrid::showNotes, Qt::QueuedConnection);
}

void TMyDBGrid::showNotes()
{
    for (GridDelegate *d : findChildren<GridDelegate *>(Qt::FindDirectChildrenOnly))
        if (const QString note = d->takeNote(); !note.isEmpty())
            Dialogs::instance().message(this, note);
}

bool TMyDBGrid::commitEditor()
{
    QWidget *editor = openEditor();
    if (!editor)
        return true;
    const QModelIndex index = currentIndex();
    if (const auto *delegate = qobject_cast<const GridDelegate *>(itemDelegateForIndex(index))) {
        const QString refusal = delegate->refusal(editor, index);
        if (!refusal.isEmpty()) {
            Dialogs::instance().message(this, refusal);
            if (openEditor() == editor)
                editor->setFocus();
            return false;
        }
    }
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    showNotes();
    return true;
}

void TMyDBGrid::discardEditor()
{
    if (QWidget *editor = openEditor())
        closeEditor(editor, QAbstractItemDelegate::NoHint);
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
    if (!commitEditor())
        return false;
    if (!m_table || !currentIndex().isValid())
        return true;
    return postRow(sourceRow(currentIndex().row()));
}

void TMyDBGrid::returnTo(const QModelIndex &cell)
{
    const auto back = [this, cell = QPersistentModelIndex(cell)] {
        if (!cell.isValid())
            return;
        m_moving = true;
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
        m_moving = false;
        // The keyboard stays with the cell being edited (its editor, if it kept one).
        if (QWidget *editor = openEditor())
            editor->setFocus();
        else
            setFocus();
    };
    back();
    // The key or click that tried to leave selects its own target once this returns: the selection and the
    // keyboard are put back after it.
    QMetaObject::invokeMethod(this, back, Qt::QueuedConnection);
}

void TMyDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (!m_moving && m_removing == 0 && previous.isValid() && previous != current) {
        // An editor still open on the cell left (a move made by the program): its text is checked first.
        QWidget *editor = openEditor();
        const auto *delegate = qobject_cast<const GridDelegate *>(itemDelegateForIndex(previous));
        if (editor && delegate) {
            const QString refusal = delegate->refusal(editor, previous);
            if (!refusal.isEmpty()) {
                Dialogs::instance().message(this, refusal);
                returnTo(previous);
                return;
            }
        }
    }
    QTableView::currentChanged(current, previous); // commits and closes the editor of the cell left
    showNotes();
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
        returnTo(m_proxy->mapFromSource(m_table->index(row, previous.column())));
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

void TMyDBGrid::mousePressEvent(QMouseEvent *event)
{
    // A click elsewhere leaves the cell, and maybe the row, through the same check and save as the keys.
    const QModelIndex target = indexAt(event->position().toPoint());
    const QModelIndex cur = currentIndex();
    if (target.isValid() && target != cur) {
        if (!commitEditor())
            return;
        if (m_table && cur.isValid() && target.row() != cur.row()) {
            const int row = sourceRow(cur.row());
            if (!m_table->isUnchangedNewRow(row) && !postRow(row))
                return;
        }
    }
    QTableView::mousePressEvent(event);
}

bool TMyDBGrid::mayAddRows() const
{
    if (!model())
        return false;
    return m_table ? m_table->isInsertAllowed() : editTriggers() != QAbstractItemView::NoEditTriggers;
}

bool TMyDBGrid::isBlankEntryRow(int row) const
{
    for (int c = 0; c < model()->columnCount(); ++c) {
        const QVariant v = model()->index(row, c).data(Qt::EditRole);
        if (!v.isNull() && !v.toString().isEmpty())
            return false;
    }
    return true;
}

void TMyDBGrid::addRow()
{
    if (!mayAddRows())
        return;
    const QModelIndex cur = currentIndex();
    if (cur.isValid()) {
        if (m_table) {
            const int row = sourceRow(cur.row());
            if (m_table->isUnchangedNewRow(row))
                return; // already standing on an empty new row
            if (!postRow(row))
                return;
        } else if (cur.row() == model()->rowCount() - 1 && isBlankEntryRow(cur.row())) {
            return;
        }
    }
    int column = -1;
    const QList<int> columns = visibleColumns();
    if (m_table) {
        const int newRow = m_table->rowCount();
        if (!m_table->insertRow(newRow)) {
            showError(this, m_table->lastErrorText());
            return;
        }
        // The new row is entered from the column the user is in, or else from its first editable one.
        if (cur.isValid() && (m_table->flags(m_table->index(newRow, cur.column())) & Qt::ItemIsEditable))
            column = cur.column();
        for (int c : columns) {
            if (column >= 0)
                break;
            if (m_table->flags(m_table->index(newRow, c)) & Qt::ItemIsEditable)
                column = c;
        }
        m_moving = true;
        setCurrentIndex(m_proxy->mapFromSource(m_table->index(newRow, column < 0 ? 0 : column)));
        m_moving = false;
        return;
    }
    const int newRow = model()->rowCount();
    if (!model()->insertRow(newRow))
        return;
    m_moving = true;
    setCurrentIndex(model()->index(newRow, cur.isValid() ? cur.column() : columns.isEmpty() ? 0 : columns.first()));
    m_moving = false;
}

void TMyDBGrid::deleteCurrentRow()
{
    if (!mayAddRows() || !currentIndex().isValid())
        return;
    if (m_table && !m_table->neverDeletedText.isEmpty() && !m_table->isNewRow(sourceRow(currentIndex().row()))) {
        Dialogs::instance().message(this, m_table->neverDeletedText); // why, rather than a question that does nothing
        return;
    }
    if (!Dialogs::instance().confirm(this, QStringLiteral("确定要删除这条记录吗？")))
        return;
    if (!m_table) {
        model()->removeRow(currentIndex().row());
        return;
    }
    const int row = sourceRow(currentIndex().row());
    if (!m_table->deleteRow(row)) {
        if (!m_table->lastErrorText().isEmpty()) // empty: the form's own rule said no, silently
            showError(this, m_table->lastErrorText());
    } else
        emit rowDeleted();
}

void TMyDBGrid::moveByTab(bool forward)
{
    const QList<int> columns = visibleColumns();
    const QModelIndex cur = currentIndex();
    const int rows = model() ? model()->rowCount() : 0;
    int row = cur.isValid() ? cur.row() : (forward ? 0 : rows - 1);
    qsizetype pos = cur.isValid() ? columns.indexOf(cur.column()) + (forward ? 1 : -1) : (forward ? 0 : columns.size() - 1);
    if (pos >= columns.size()) {
        pos = 0;
        ++row;
    } else if (pos < 0) {
        pos = columns.size() - 1;
        --row;
    }
    if (columns.isEmpty() || row < 0 || row >= rows) {
        // Past the last (or before the first) cell: on to the next control, leaving the row as any move does.
        if (m_table && cur.isValid()) {
            const int source = sourceRow(cur.row());
            if (m_table->isUnchangedNewRow(source))
                m_table->revertRow(source);
            else if (!postRow(source))
                return;
        }
        QWidget::focusNextPrevChild(forward);
        return;
    }
    setCurrentIndex(model()->index(row, columns[pos]));
}

void TMyDBGrid::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QModelIndex cur = currentIndex();
    // Ctrl+Tab belongs to the form (the next page of a tabbed form), not to the cell navigation.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (mods & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    if (key == Qt::Key_Delete && mods == Qt::ControlModifier) {
        discardEditor(); // what the cell was being changed to goes with the row, or stays unwritten
        deleteCurrentRow();
        return;
    }
    if (key == Qt::Key_Escape) {
        if (openEditor()) {
            discardEditor();
            return;
        }
        if (m_table && cur.isValid() && m_table->isRowDirty(sourceRow(cur.row()))) {
            m_table->revertRow(sourceRow(cur.row()));
            return;
        }
        event->ignore(); // nothing to cancel: the key is the window's
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (openEditor())
            commitEditor();
        else if (cur.isValid() && editTriggers() != NoEditTriggers)
            edit(cur, EditKeyPressed, nullptr);
        return;
    }
    if (key == Qt::Key_Down && mods == Qt::AltModifier && !openEditor() && cur.isValid() &&
        editTriggers() != NoEditTriggers) {
        // Alt+Down opens the cell's pick list (a cell without one simply opens for editing).
        if (edit(cur, EditKeyPressed, nullptr))
            if (auto *combo = qobject_cast<QComboBox *>(openEditor()))
                combo->showPopup();
        return;
    }
    const bool moves = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up || key == Qt::Key_Down ||
                       key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
                       ((key == Qt::Key_Home || key == Qt::Key_End) && (mods & Qt::ControlModifier));
    if (moves && !commitEditor())
        return;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        moveByTab(key == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
        return;
    }
    if (key == Qt::Key_Down && mods == Qt::NoModifier && mayAddRows() &&
        (!cur.isValid() || cur.row() == model()->rowCount() - 1)) {
        addRow();
        return;
    }
    // A key with Ctrl, Alt or Meta is a command, never text for a cell.
    if (!event->text().isEmpty() && (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        !event->matches(QKeySequence::Copy)) {
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TMyDBGrid::sortCurrentColumn()
{
    if (QTableView::model() != m_proxy || !currentIndex().isValid() || !leaveForMenu())
        return;
    m_proxy->sortAscending(currentIndex().column());
}

bool TMyDBGrid::leaveForMenu()
{
    if (!postCurrentRow())
        return false;
    // A new row nothing was typed into goes, as when the row is left: it would stay pending otherwise.
    if (m_table && currentIndex().isValid()) {
        const int row = sourceRow(currentIndex().row());
        if (m_table->isUnchangedNewRow(row))
            m_table->revertRow(row);
    }
    return currentIndex().isValid();
}

void TMyDBGrid::filterCurrentValue(bool datesAsText)
{
    if (QTableView::model() != m_proxy || !currentIndex().isValid() || !leaveForMenu())
        return;
    const QModelIndex cur = currentIndex(); // the row may have gone (a refused new row is dropped)
    const int column = cur.column();
    const QVariant value = cur.data(Qt::EditRole);
    const bool isDate = value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime;
    const bool asText = !GridProxy::isNumericColumn(m_proxy->sourceModel(), column) && (datesAsText || !isDate);
    m_proxy->filterByValue(column, value, asText);
}

void TMyDBGrid::cancelFilter() { m_proxy->cancelFilter(); }
