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
class HandDesk;
}

// Piece work on steps without tickets: a worker, an order and one of its steps without the print flag are
// picked, the pieces typed and Enter records them; the worker's hand records of the day follow with their
// totals row. An entry that cannot be recorded is listed beside the entry panel with its reason, and the
// quantity edit keeps the keys; digits sent to a picker or the grid go to the quantity edit, so that a
// ticket read at this desk is refused there and never picks a worker, an order or a step.
class ThandFrm : public WorkForm
{
    Q_OBJECT
public:
    explicit ThandFrm(Workspace &ws, QWidget *parent = nullptr);
    ~ThandFrm() override;

    DateBox *cbbDate() const { return m_date; }
    QComboBox *cbbStaff() const { return m_staff; }
    QComboBox *cbbMake() const { return m_make; }
    QComboBox *cbbPorder() const { return m_porder; }
    QLineEdit *edtQty() const { return m_qty; }
    QLineEdit *edtRate() const { return m_rate; }
    TMyDBGrid *grdHand() const { return m_grid; }
    ResultModel *tdHand() const { return m_list; }
    RefusalPanel *refused() const { return m_refused; }

    void RefreshHandList();
    void deleteHandEntry();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static int chosen(const QComboBox *combo);
    void cbbMakeChange();
    void edtQtyEnter();
    void backToQty(bool always);

    Workspace &m_ws;
    std::unique_ptr<piecework::HandDesk> m_desk;
    DateBox *m_date;
    QComboBox *m_staff;
    QComboBox *m_make;
    QComboBox *m_porder;
    QLineEdit *m_qty;
    QLineEdit *m_rate;
    TMyDBGrid *m_grid;
    ResultModel *m_list;
    RefusalPanel *m_refused;
    bool m_listOpen = false;
    bool m_digitsSent = false; // the last key sent elsewhere was a digit, handed to the quantity edit
};
