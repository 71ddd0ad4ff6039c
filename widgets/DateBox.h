#pragma once

#include <QDate>
#include <QDateEdit>

class QLineEdit;

// The date box every window uses: yyyy-M-d with its calendar, in Chinese.
//
// A whole date typed over a selection that spans the date (Ctrl+A, a double click, a drag across the
// parts) replaces it: "2026-11-01", "2026/11/1", "2026.11.1" and "20261101" all give that day. Typing into
// one part (the year, the month or the day) works as usual.
//
// `dateEntered` tells the window that the user has finished a date: Enter, leaving the box, a pick in the
// calendar or a date set by the program. Keys in the middle of typing (and steps by arrow keys or the
// wheel) never emit it, so a window reads its data once per date, not once per keystroke. A typed text that
// is no date is refused with a message and the box goes back to the date it had.
class DateBox : public QDateEdit
{
    Q_OBJECT
public:
    explicit DateBox(const QDate &date, QWidget *parent = nullptr);
    using QDateEdit::lineEdit;

    // The last date handed over by dateEntered (or set at construction).
    QDate enteredDate() const { return m_entered; }
    // Finishes any typing in progress: a whole typed date is taken (false when it is no date, the box back
    // to its date, the refusal shown), and dateEntered is emitted when the date differs from the last one.
    bool commit();

    // Drops a whole date being typed; the box shows its date again.
    void cancelTyping();

    // The date of a typed text (yyyy-M-d with '-', '/' or '.' between the parts, or yyyyMMdd), or an
    // invalid date.
    static QDate parseTyped(const QString &text);

signals:
    void dateEntered(const QDate &date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool typingWhole() const;
    void finish();

    QDate m_entered;
    // A whole date being typed shows in this edit over the box's own (which would take the keys part by
    // part); the box keeps the focus and hands it the keys.
    QLineEdit *m_typing = nullptr;
    int m_inKeys = 0; // inside a key or wheel event: a change of date waits for the date to be finished
};
