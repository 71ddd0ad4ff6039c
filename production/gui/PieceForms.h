#pragma once

// What the two piece-work desks (scanning and hand entry) share on the screen.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

// Beside a piece-work desk's list of the day: every entry the desk refused, with its time, what was read
// and why, kept until the clerk clears it. A clerk scanning a stack does not look up after every ticket,
// so a refusal is listed and sounded here instead of stopping the next scan with a message box.
class RefusalPanel : public QWidget
{
    Q_OBJECT
public:
    // `entryTitle`: the title of the column that shows what was read or typed.
    RefusalPanel(const QString &entryTitle, QWidget *parent = nullptr);

    // Who each refusal is listed for (the worker chosen when it was read), so that two workers' refusals
    // do not mix.
    void setWorkerOf(std::function<QString()> worker) { m_worker = std::move(worker); }
    // Lists a refusal at the top (the newest first) and sounds the cue. A long entry (a reader that sent no
    // Enter) is shown shortened, never widening the panel; entryAt() keeps it whole.
    void add(const QString &entry, const QString &reason);
    int count() const;
    // The n-th refusal, the oldest first.
    QString entryAt(int n) const;
    QString reasonAt(int n) const;
    void clear();

    QTreeWidget *list() const { return m_list; }
    QPushButton *clearButton() const { return m_clear; }
    // The whole of the newest refusal, or of the one clicked, wrapped under the list.
    QLabel *detail() const { return m_detail; }

signals:
    void cleared();

private:
    QTreeWidget *m_list;
    std::function<QString()> m_worker;
    QPushButton *m_clear;
    QLabel *m_detail;
};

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
