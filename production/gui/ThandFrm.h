#pragma once

#include "production/gui/PieceDesk.h"

// Piece work on steps without tickets: a worker, an order and one of its steps without the print flag are
// picked, the pieces typed and Enter records them; the worker's hand records of the day follow with their
// totals row. An entry that cannot be recorded is listed beside the entry panel with its reason, and the
// quantity edit keeps the keys; digits sent to a picker or the grid go to the quantity edit, so that a
// ticket read at this desk is refused there and never picks a worker, an order or a step.
class ThandFrm : public PieceDeskForm
{
    Q_OBJECT
public:
    explicit ThandFrm(WindowWorkspace &ws, QWidget *parent = nullptr);

    QComboBox *cbbMake() const { return m_make; }
    QComboBox *cbbPorder() const { return m_porder; }

protected:
    void enter() override;
    bool readyForInput() const override;

private:
    void cbbMakeChange();

    QComboBox *m_make;
    QComboBox *m_porder;
};
