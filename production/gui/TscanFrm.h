#pragma once

#include "production/gui/PieceDesk.h"

// Returned tickets scanned for a worker and a day: the reader types the ticket number and Enter into the
// scan edit, the ticket is recorded and the worker's list of the day, with its totals row, follows at once.
// A ticket that cannot be recorded is listed beside the day's list with its reason, never in a message box
// that would take the next scan's keys; the scan edit keeps the keys after every pick and deletion, and a
// ticket read while another widget of the desk has the focus still reaches it.
class TscanFrm : public PieceDeskForm
{
    Q_OBJECT
public:
    explicit TscanFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    // The newest records at the end, where the clerk looks.
    void refreshList() override;

protected:
    void enter() override;
};
