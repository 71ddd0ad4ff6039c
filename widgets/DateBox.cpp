/*
 * Extends the date edit with a second way to type a date and with one signal per finished date. A
 * date character over a selection spanning parts opens the m_typing overlay, which gathers keys
 * until commit parses and applies them or cancelTyping drops them. m_inKeys marks key, wheel and
 * focus handling so that dateChanged from those steps does not emit; finish emits dateEntered only
 * when the date differs from m_entered, and runs on Enter, leaving the box, the calendar's hide
 * and changes made outside key handling.
 */
#include "widgets/DateBox.h"

#include "widgets/Dialogs.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

// m_entered starts at the given date, so finishing without a change emits nothing.
DateBox::DateBox(const QDate &date, QWidget *parent) : QDateEdit(date, parent), m_entered(date)
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    setLocale(chinese);
    setDisplayFormat(QStringLiteral("yyyy-M-d"));
    setCalendarPopup(true);
    // Room for the longest date of the format beside the calendar button.
    setMinimumWidth(sizeHint().width() + fontMetrics().horizontalAdvance(QStringLiteral("00")));
    // The date changes when it is finished (Enter, leaving the box), not with every key.
    setKeyboardTracking(false);
    QCalendarWidget *calendar = calendarWidget();
    calendar->setLocale(chinese);
    calendar->setFirstDayOfWeek(Qt::Monday);
    // Walking the calendar with the arrow keys moves the date; the pick is done when the calendar closes.
    calendar->window()->installEventFilter(this);
    m_typing = new QLineEdit(this);
    m_typing->setObjectName(QStringLiteral("typing"));
    m_typing->setFrame(false);
    m_typing->setFocusPolicy(Qt::NoFocus);
    // Clicks pass through to the box beneath, and the box keeps the focus.
    m_typing->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_typing->hide();
    // Outside key handling the change came from code or the calendar; with the calendar open,
    // finish waits for its hide.
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (m_inKeys == 0)
            cancelTyping(); // the program or the calendar set the date
        if (m_inKeys == 0 && !calendarWidget()->window()->isVisible())
            finish();
    });
}

QDate DateBox::parseTyped(const QString &text)
{
    // " 2026 / 11 / 1 " gives 2026, 11, 1; "20261101" gives 2026, 11, 01; "2026-13-1" matches but
    // gives an invalid date.
    static const QRegularExpression parts(QStringLiteral("^\\s*(\\d{4})\\s*[-/.]\\s*(\\d{1,2})\\s*[-/.]\\s*(\\d{1,2})\\s*$"));
    static const QRegularExpression packed(QStringLiteral("^\\s*(\\d{4})(\\d{2})(\\d{2})\\s*$"));
    QRegularExpressionMatch m = parts.match(text);
    if (!m.hasMatch())
        m = packed.match(text);
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

bool DateBox::typingWhole() const
{
    const QLineEdit *edit = lineEdit();
    if (!edit->hasSelectedText())
        return false;
    // A selection over more than one part of the date: the whole text, or across a separator.
    const QString selected = edit->selectedText();
    // With the yyyy-M-d format, "11-1" crosses a separator and counts, while "11" alone does not.
    return selected.size() == edit->text().size() || selected.contains(QLatin1Char('-'));
}

void DateBox::cancelTyping()
{
    if (m_typing->isVisible())
        m_typing->hide();
}

bool DateBox::commit()
{
    // Nothing being typed counts as success.
    if (!m_typing->isVisible())
        return true;
    const QString typed = m_typing->text();
    m_typing->hide();
    const QDate d = parseTyped(typed);
    // The overlay is already hidden, so after the refusal the box shows its old date.
    if (!d.isValid() || d < minimumDate() || d > maximumDate()) {
        Dialogs::instance().message(
            this, QStringLiteral("“%1”不是一个日期，请按“年-月-日”输入，例如 2026-11-1。").arg(typed.trimmed()));
        return false;
    }
    // Raised so dateChanged does not finish on its own; finish runs once below.
    ++m_inKeys;
    setDate(d);
    --m_inKeys;
    finish();
    return true;
}

void DateBox::finish()
{
    if (date() == m_entered)
        return;
    m_entered = date();
    emit dateEntered(m_entered);
}

void DateBox::keyPressEvent(QKeyEvent *event)
{
    const QString t = event->text();
    // Digits and separators only, without Ctrl or Alt, so shortcuts still reach the box.
    const bool dateChar = t.size() == 1 && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                          (t.at(0).isDigit() || QStringLiteral("-/.").contains(t.at(0)));
    // Only over a selection spanning parts; otherwise keys edit one part in the box as usual.
    if (dateChar && !m_typing->isVisible() && typingWhole()) {
        m_typing->setGeometry(lineEdit()->geometry());
        m_typing->clear();
        m_typing->show();
        m_typing->raise();
    }
    if (m_typing->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Escape:
            cancelTyping();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            commit();
            event->accept();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            QCoreApplication::sendEvent(m_typing, event);
            return;
        default:
            if (dateChar) {
                QCoreApplication::sendEvent(m_typing, event);
                return;
            }
            // Any other key first commits; a refused text swallows the key, otherwise it falls
            // through to the box (for example Tab).
            if (!commit()) {
                event->accept();
                return;
            }
        }
    }
    ++m_inKeys;
    QDateEdit::keyPressEvent(event);
    --m_inKeys;
    // With keyboard tracking off, the box applies its text on Enter, so finish follows.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        finish();
}

void DateBox::focusOutEvent(QFocusEvent *event)
{
    // The typed date is taken before the base handler, which may fix up the text and change the
    // date; finish then runs once.
    commit();
    ++m_inKeys;
    QDateEdit::focusOutEvent(event);
    --m_inKeys;
    finish();
}

void DateBox::wheelEvent(QWheelEvent *event)
{
    // Wheel steps never emit; the date is finished by Enter, leaving the box or the program.
    ++m_inKeys;
    QDateEdit::wheelEvent(event);
    --m_inKeys;
}

bool DateBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched == calendarWidget()->window())
        finish();
    return QDateEdit::eventFilter(watched, event);
}
