#pragma once

#include "widgets/DateBox.h"

#include "widgets/WorkForm.h"

#include <memory>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class RefusalPanel;
class ResultModel;
class TMyDBGrid;
struct Workspace;
namespace piecework {
class ScanDesk;
}

// Returned tickets scanned for a worker and a day: the reader types the ticket number and Enter into the
// scan edit, the ticket is recorded and the worker's list of the day, with its totals row, follows at once.
// A ticket that cannot be recorded is listed beside the day's list with its reason, never in a message box
// that would take the next scan's keys; the scan edit keeps the keys after every pick and deletion, and a
// ticket read while another widget of the desk has the focus still reaches it.
class TscanFrm : public WorkForm
{
    Q_OBJECT
public:
    explicit TscanFrm(Workspace &ws, QWidget *parent = nullptr);
    ~TscanFrm() override;

    DateBox *cbbDate() const { return m_date; }
    QComboBox *cbbStaff() const { return m_staff; }
    QLineEdit *edtScan() const { return m_scan; }
    QLineEdit *edtRate() const { return m_rate; }
    TMyDBGrid *grdScan() const { return m_grid; }
    ResultModel *tdScan() const { return m_list; }
    RefusalPanel *refused() const { return m_refused; }

    void RefreshScanList();
    void popDeleteClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int staffId() const;
    void edtScanEnter();
    // A key of a scan sent to another widget of the desk; true when it was handed to the scan edit.
    bool redirectToScan(QObject *watched, QKeyEvent *key);
    void backToScan();

    Workspace &m_ws;
    std::unique_ptr<piecework::ScanDesk> m_desk;
    DateBox *m_date;
    QComboBox *m_staff;
    QLineEdit *m_scan;
    QLineEdit *m_rate;
    TMyDBGrid *m_grid;
    ResultModel *m_list;
    RefusalPanel *m_refused;
    bool m_listOpen = false;
    bool m_digitsSent = false; // the last key sent elsewhere was a digit, handed to the scan edit
};

// Shared by the scanning and hand-entry forms: a date picker on yesterday and a padded picker in the
// monospaced CJK font, so that its columns line up.
DateBox *makeWorkDayPicker(QWidget *parent);
QComboBox *makePaddedPicker(QWidget *parent, int minimumChars);
