// The preview worked by keyboard: the window sees every key before the widget it was sent to, and moves
// through the pages, scrolls, zooms and runs its commands by them. The window itself is in TmyPreviewFrm.cpp.
#include "output/gui/TmyPreviewFrm.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

// Only key presses in widgets of this window are taken. Menus, and windows opened on top of the
// preview, keep their own keys. Scrolling keys are tried first, then character keys, and true
// stops the key reaching the widget.
bool TmyPreviewFrm::eventFilter(QObject *watched, QEvent *event)
{
    // Keys reach the window's handling before the widget they were sent to; open menus keep their own.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (event->type() != QEvent::KeyPress || !widget || qobject_cast<QMenu *>(widget) || widget->window() != this)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (FormKeyDown(key) || FormKeyPress(widget, key))
        return true;
    return QDialog::eventFilter(watched, event);
}

bool TmyPreviewFrm::FormKeyDown(QKeyEvent *key)
{
    QScrollBar *v = ScrollBox1->verticalScrollBar();
    QScrollBar *h = ScrollBox1->horizontalScrollBar();
    const int pageHeight = ScrollBox1->viewport()->height();
    const int pageWidth = ScrollBox1->viewport()->width();
    // Only Ctrl, Shift and Alt count. Other flags, such as the keypad flag, do not change which
    // branch is taken.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const bool none = mods == Qt::NoModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    switch (key->key()) {
    // Ctrl+PageUp is consumed even on the first page, so the focused widget never sees it.
    case Qt::Key_PageUp:
        if (ctrl) {
            if (m_state.hasPrevious())
                actnPage_Previous->trigger();
            return true;
        }
        if (!none)
            return false;
        // A plain PageUp scrolls up one viewport. At the top of any page but the first, it opens
        // the previous page at its bottom. The scroll value is set after goToPage, because the
        // page change resets the scroll range.
        if (v->value() > v->minimum() || m_state.page() == 1) {
            v->setValue(qMax(v->minimum(), v->value() - pageHeight));
        } else {
            goToPage(m_state.page() - m_state.pageStep);
            v->setValue(v->maximum());
        }
        return true;
    case Qt::Key_PageDown:
        if (ctrl) {
            if (m_state.hasNext())
                actnPage_Next->trigger();
            return true;
        }
        if (!none)
            return false;
        // PageDown scrolls one viewport only while a whole viewport still fits. With a viewport of
        // 500, a value of 300 and a maximum of 600, 800 exceeds 600, so the next page opens at its
        // top. On the last page it goes to the bottom.
        if (v->value() + pageHeight <= v->maximum()) {
            v->setValue(v->value() + pageHeight);
        } else if (m_state.hasNext()) {
            goToPage(m_state.page() + m_state.pageStep);
            v->setValue(v->minimum());
        } else {
            v->setValue(v->maximum());
        }
        return true;
    case Qt::Key_Home:
        if (ctrl) {
            if (m_state.hasPrevious())
                actnPage_First->trigger();
            return true;
        }
        if (!none)
            return false;
        v->setValue(v->minimum()); // in the page and zoom boxes too, which have the focus on opening
        return true;
    case Qt::Key_End:
        if (ctrl) {
            if (m_state.hasNext())
                actnPage_Last->trigger();
            return true;
        }
        if (!none)
            return false;
        v->setValue(v->maximum());
        return true;
    case Qt::Key_Up:
        if (!none && !ctrl)
            return false;
        // Up moves one step. A step that would pass the top opens the previous page at its bottom,
        // or stops at the top of page 1.
        if (v->value() - v->singleStep() < v->minimum()) {
            if (m_state.page() >= 2) {
                goToPage(m_state.page() - m_state.pageStep);
                v->setValue(v->maximum());
            } else {
                v->setValue(v->minimum());
            }
        } else {
            v->setValue(v->value() - v->singleStep());
        }
        return true;
    case Qt::Key_Down: {
        if (!none && !ctrl)
            return false;
        // Down is clamped to the maximum. If the clamp fell short of the wanted value, the page's
        // end was reached, and the next page opens at its top.
        const int wanted = v->value() + v->singleStep();
        v->setValue(qMin(wanted, v->maximum()));
        if (v->value() < wanted && m_state.hasNext()) {
            goToPage(m_state.page() + m_state.pageStep);
            v->setValue(v->minimum());
        }
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Sideways scrolling needs Ctrl (one step) or Ctrl+Shift (one viewport). Plain arrows go
        // on to the focused widget, such as a box's cursor.
        const int direction = key->key() == Qt::Key_Left ? -1 : 1;
        if (ctrl)
            h->setValue(h->value() + direction * h->singleStep());
        else if (mods == (Qt::ControlModifier | Qt::ShiftModifier))
            h->setValue(h->value() + direction * pageWidth);
        else
            return false;
        return true;
    }
    default:
        return false;
    }
}

bool TmyPreviewFrm::FormKeyPress(QWidget *target, QKeyEvent *key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false; // shortcuts and menu keys go their own way
    const int code = key->key();
    // Escape closes the preview the same way Exit does.
    if (code == Qt::Key_Escape) {
        accept();
        return true;
    }
    QWidget *focus = target;
    // Enter in the page or zoom box applies the value and selects it for the next entry. Anywhere
    // else it passes on.
    if (code == Qt::Key_Return || code == Qt::Key_Enter) {
        if (focus == PageEdit) {
            PageEditExit();
            PageEdit->selectAll();
            return true;
        }
        if (focus == ZoomEdit) {
            ZoomEditExit();
            ZoomEdit->selectAll();
            return true;
        }
        return false;
    }
    // Editing and focus keys reach the boxes unchanged.
    if (code == Qt::Key_Backspace || code == Qt::Key_Delete || code == Qt::Key_Tab || code == Qt::Key_Backtab)
        return false;
    const QString text = key->text();
    if (text.size() != 1 || !text.at(0).isPrint())
        return false; // arrows and other keys without a character
    const QChar c = text.at(0);
    // Digits reach the focused widget, except a digit the zoom box must refuse. That digit is
    // eaten, and both boxes are selected.
    if (c.isDigit()) {
        if (focus == ZoomEdit && !PreviewState::zoomDigitAccepted(ZoomEdit->text(), ZoomEdit->hasSelectedText())) {
            selectEdits();
            return true;
        }
        return false;
    }
    // A point is left for the zoom box's decimals. In the page box it is eaten.
    if (c == QLatin1Char('.')) {
        if (focus == PageEdit) {
            selectEdits();
            return true;
        }
        return false;
    }
    // Letter commands act whichever widget has the focus, the boxes included, so letters never
    // become text in them.
    switch (c.unicode()) {
    case 'x':
        accept();
        return true;
    case '+':
        actnZoom_In->trigger();
        break;
    case '-':
        actnZoom_Out->trigger();
        break;
    case 'B':
    case 'b':
        goToPage(1);
        break;
    case 'E':
    case 'e':
        goToPage(m_state.pageCount());
        break;
    case 'F':
    case 'f':
        fit(true);
        break;
    case 'W':
    case 'w':
        fit(false);
        break;
    case 'N':
    case 'n':
        if (m_state.hasNext())
            goToPage(m_state.page() + m_state.pageStep);
        break;
    case 'P':
    case 'p':
        if (m_state.hasPrevious())
            goToPage(m_state.page() - m_state.pageStep);
        break;
    default:
        break; // dropped
    }
    // Every other printable key, known or not, is consumed. Both boxes are selected so that the
    // next digit replaces their text.
    selectEdits();
    return true;
}
