#pragma once

#include "widgets/DateBox.h"
#include "widgets/WorkForm.h"

#include <QList>
#include <memory>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class RefusalPanel;
class ResultModel;
class TMyDBGrid;
struct WindowWorkspace;
namespace piecework {
class Desk;
}

// A date picker on yesterday, and a padded picker in the monospaced CJK font, so that its columns line up.
DateBox *makeWorkDayPicker(QWidget *parent);
QComboBox *makePaddedPicker(QWidget *parent, int minimumChars);

// What the scan and hand-entry desks share: the day, the worker, the edit that takes the reader's or the
// clerk's keys and records on Enter, the price factor, the worker's list of the day with its totals row and
// a menu command that deletes the record of the current row, and the panel of refused entries. Keys of
// digits sent to a picker (closed or open) or the grid, and the Enter that ends them, go on to the edit,
// so that a ticket read there never searches or picks anything. Without the right to record, nothing may
// be typed into the edit at all.
class PieceDeskForm : public WorkForm
{
    Q_OBJECT
public:
    ~PieceDeskForm() override;

    DateBox *cbbDate() const { return m_date; }
    QComboBox *cbbStaff() const { return m_staff; }
    // The edit that records on Enter: the scanned ticket, or the pieces entered by hand.
    QLineEdit *edtEntry() const { return m_input; }
    QLineEdit *edtRate() const { return m_rate; }
    TMyDBGrid *grdList() const { return m_grid; }
    ResultModel *tdList() const { return m_list; }
    RefusalPanel *refused() const { return m_refused; }

    // The worker's list of the day again; on its first showing the desk's hidden columns are hidden and the
    // columns sized.
    virtual void refreshList();
    // The list after a record was made: a filter the clerk set goes, so that the new record and its totals
    // show.
    void showRecorded();
    // Deletes the record of the current row (not the totals row) after checking the right.
    void deleteCurrent();

protected:
    // The object names of the form's own widgets, and the texts that differ between the desks.
    struct Names
    {
        QString caption, help, form, input, grid, deleteCaption, deleteAction, refusalTitle;
    };
    PieceDeskForm(WindowWorkspace &ws, std::unique_ptr<piecework::Desk> desk, const Names &names, QWidget *parent);

    // Sends the keys back to the edit: always, or after a pick only when the desk is ready for an entry.
    void backToInput(bool always);
    // Keys of digits sent to `pickers` (and their lists) or to the grid go on to the edit.
    void redirectKeysOf(const QList<QComboBox *> &pickers);

    // Enter in the edit, the login allowed to record.
    virtual void enter() = 0;

    // A day more than a week ahead or a factor outside 0.5 to 3 is asked about once, when the clerk sets
    // it: 否 puts back the day and the factor last taken. True when the day and factor now set may be
    // recorded (usual, or confirmed).
    bool confirmDayAndRate();
    // Whether the day and factor now set need no question, or were confirmed; never asks.
    bool dayAndRateTaken() const;
    // Remembers the day and factor now set as confirmed.
    void takeDayAndRate();
    // Whether every picker an entry needs is chosen (the keys then go back to the edit after a pick).
    virtual bool readyForInput() const { return true; }

    static int chosen(const QComboBox *combo);
    int staffId() const { return chosen(m_staff); }

    bool eventFilter(QObject *watched, QEvent *event) override;

    WindowWorkspace &m_ws;
    std::unique_ptr<piecework::Desk> m_desk;
    DateBox *m_date;
    QComboBox *m_staff;
    QLineEdit *m_input;
    QLineEdit *m_rate;
    TMyDBGrid *m_grid;
    ResultModel *m_list;
    RefusalPanel *m_refused;

private:
    // A key sent to another widget of the desk; true when it was handed to the edit.
    bool redirectToInput(QObject *watched, QKeyEvent *key);

    QList<QComboBox *> m_pickers;
    // The day and factor last taken (usual or confirmed), and the unusual pair that was confirmed.
    QDate m_takenDay;
    QString m_takenRate;
    QDate m_confirmedDay;
    QString m_confirmedRate;
    bool m_listOpen = false;
    bool m_digitsSent = false; // the last key sent elsewhere was a digit, handed to the edit
};
