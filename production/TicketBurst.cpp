#include "production/TicketBurst.h"

#include "production/ScanInput.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <utility>

TicketBurst::TicketBurst(QWidget *widget, std::function<void(const QString &)> onTicket)
    : QObject(widget), m_widget(widget), m_onTicket(std::move(onTicket))
{
    widget->installEventFilter(this);
}

QVariant TicketBurst::value() const
{
    if (const auto *date = qobject_cast<const QDateEdit *>(m_widget))
        return date->date();
    if (const auto *edit = qobject_cast<const QLineEdit *>(m_widget))
        return edit->text();
    return {};
}

void TicketBurst::restore(const QVariant &before)
{
    if (auto *date = qobject_cast<QDateEdit *>(m_widget))
        date->setDate(before.toDate());
    else if (auto *edit = qobject_cast<QLineEdit *>(m_widget))
        edit->setText(before.toString());
}

bool TicketBurst::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    const QString text = key->text();
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9') &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (m_digits.isEmpty())
            m_before = value();
        m_digits += text;
        return false; // the widget's own input, until the Enter shows otherwise
    }
    const QString digits = std::exchange(m_digits, QString());
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || !piecework::looksLikeTicket(digits))
        return false;
    restore(m_before);
    m_onTicket(digits);
    return true;
}
