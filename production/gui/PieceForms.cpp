/*
 * Two helpers for the entry desks. RefusalPanel lists refused entries newest first, with the time,
 * the worker, the shortened entry and the reason; it shows the clicked one whole beneath and emits
 * cleared when the clerk empties it. TicketBurst watches one date or line edit and lets digits
 * reach it while collecting them. When an Enter follows a burst that looksLikeTicket, it puts the
 * widget's value back to what it was before the first digit and hands the digits to the callback.
 * Any other key ends the burst.
 */
#include "production/gui/PieceForms.h"

#include "production/ScanInput.h"

#include <QApplication>
#include "widgets/DateBox.h"

#include <QDateEdit>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
}

RefusalPanel::RefusalPanel(const QString &entryTitle, QWidget *parent) : QWidget(parent)
{
    setObjectName(s("pnlRefused"));
    auto *title = new QLabel(s("未收录"), this);
    m_clear = new QPushButton(s("清除"), this);
    m_clear->setObjectName(s("btnClearRefused"));
    m_clear->setFocusPolicy(Qt::NoFocus); // the scan field keeps the keys
    m_clear->setEnabled(false);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(s("lstRefused"));
    m_list->setRootIsDecorated(false);
    // The list never takes focus either, so the desk's edit keeps receiving the reader's keys.
    m_list->setFocusPolicy(Qt::NoFocus);
    // The third column's title comes from the desk, which names what it takes as an entry.
    m_list->setHeaderLabels({s("时间"), s("员工"), entryTitle, s("原因")});
    m_list->setWordWrap(true);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 64);
    m_list->setColumnWidth(1, 70);
    m_list->setColumnWidth(2, 90);

    m_detail = new QLabel(this);
    m_detail->setObjectName(s("lblRefused"));
    m_detail->setWordWrap(true);
    m_detail->setStyleSheet(s("color: #b00000"));
    // Its text never sets the panel's width (a word cannot be wrapped).
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *head = new QHBoxLayout;
    head->addWidget(title, 1);
    head->addWidget(m_clear);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(head);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_detail);

    // A long reason does not fit its column: the refusal clicked is shown whole beneath.
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        m_detail->setText(item ? s("%1  %2  %3\n%4").arg(item->text(0), item->text(1), item->text(2), item->text(3)) : QString());
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        clear();
        emit cleared();
    });
}

void RefusalPanel::add(const QString &entry, const QString &reason)
{
    constexpr int shown = 24;
    // Example: a 30-character entry shows its first 24 characters followed by "…（共30个字符）".
    const QString text = entry.size() > shown ? entry.left(shown) + s("…（共%1个字符）").arg(entry.size()) : entry;
    // The worker comes from the callback set by the desk, and is empty when none is set.
    auto *item = new QTreeWidgetItem({QTime::currentTime().toString(s("HH:mm:ss")), m_worker ? m_worker() : QString(), text, reason});
    // The entry is kept unshortened in column 2's user data, for entryAt.
    item->setData(2, Qt::UserRole, entry);
    item->setToolTip(3, reason);
    item->setForeground(3, QColor(0xb0, 0, 0));
    // Inserted at the top, so the newest refusal is first and selected, which also fills the
    // detail label.
    m_list->insertTopLevelItem(0, item);
    m_list->setCurrentItem(item);
    m_list->scrollToTop();
    m_clear->setEnabled(true);
    QApplication::beep();
}

int RefusalPanel::count() const { return m_list->topLevelItemCount(); }

QString RefusalPanel::entryAt(int n) const
{
    // n counts from the oldest entry: with 3 items, n=0 is the bottom item. An n out of range
    // gives no item and an empty string.
    const QTreeWidgetItem *item = m_list->topLevelItem(count() - 1 - n);
    return item ? item->data(2, Qt::UserRole).toString() : QString();
}

QString RefusalPanel::reasonAt(int n) const
{
    const QTreeWidgetItem *item = m_list->topLevelItem(count() - 1 - n);
    // The reason column holds the full text, so it is read directly.
    return item ? item->text(3) : QString();
}

void RefusalPanel::clear()
{
    m_list->clear();
    m_detail->clear();
    m_clear->setEnabled(false);
}

TicketBurst::TicketBurst(QWidget *widget, std::function<void(const QString &)> onTicket)
    : QObject(widget), m_widget(widget), m_onTicket(std::move(onTicket))
{
    widget->installEventFilter(this);
}

QVariant TicketBurst::value() const
{
    // The value is a snapshot taken before a burst, so it can be put back by restore.
    if (const auto *date = qobject_cast<const QDateEdit *>(m_widget))
        return date->date();
    if (const auto *edit = qobject_cast<const QLineEdit *>(m_widget))
        return edit->text();
    return {};
}

void TicketBurst::restore(const QVariant &before)
{
    // A DateBox drops its pending typing first; then a date edit gets its date back, or a line
    // edit its text.
    if (auto *box = qobject_cast<DateBox *>(m_widget))
        box->cancelTyping(); // the digits were a ticket, not a date typed over the box's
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
        // Only the first digit of a burst takes the snapshot. With "12" in the edit, scanning
        // digits and then Enter restores "12".
        if (m_digits.isEmpty())
            m_before = value();
        m_digits += text;
        return false; // the widget's own input, until the Enter shows otherwise
    }
    // Any non-digit key, Backspace included, empties the collected digits, so the next digit
    // starts a new burst.
    const QString digits = std::exchange(m_digits, QString());
    // An Enter after digits that do not look like a ticket is left to the widget.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || !piecework::looksLikeTicket(digits))
        return false;
    restore(m_before);
    m_onTicket(digits);
    // The Enter is consumed so the widget does not act on it.
    return true;
}
