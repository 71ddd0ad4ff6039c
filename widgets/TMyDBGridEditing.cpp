// The grid worked by keyboard: cell editors opened and handed over, rows written on leaving, added and
// deleted, and the keys that move between cells and rows. The display, the columns and the menu commands
// are in TMyDBGrid.cpp.
#include "widgets/TMyDBGrid.h"

#include "widgets/Delegates.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridProxy.h"
#include "widgets/TableModel.h"
#include "widgets/WorkForm.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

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
