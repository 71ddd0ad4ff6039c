#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

// A barcode reader types where the focus is. In a widget that takes digits itself (the day's picker, the
// price factor) its ticket is known only when its Enter comes after ten digits in a row, which no day or
// factor has: the widget is then put back as it was before the first of them and the ticket handed on.
// Anything else typed there stays the widget's own input.
class TicketBurst : public QObject
{
public:
    // Watches `widget` (a QDateEdit or a QLineEdit) for as long as it lives.
    TicketBurst(QWidget *widget, std::function<void(const QString &ticket)> onTicket);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVariant value() const;
    void restore(const QVariant &before);

    QWidget *m_widget;
    std::function<void(const QString &)> m_onTicket;
    QString m_digits;
    QVariant m_before;
};
