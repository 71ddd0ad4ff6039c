#pragma once

#include "production/Orders.h"
#include "widgets/WorkForm.h"

#include <functional>

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QDataWidgetMapper;
class Connections;
struct WindowWorkspace;
class TMyDBGrid;
class TableModel;

// The order form: the order list, the colour × size quantities of the current order with their three
// matrices, and its routing with piece prices.
class TmakeFrm : public WorkForm
{
    Q_OBJECT
public:
    TmakeFrm(WindowWorkspace &ws, int rightType, QWidget *parent = nullptr);
    ~TmakeFrm() override;

    QTabWidget *tabs() const { return m_tabs; }
    TMyDBGrid *grdList() const { return m_grdList; }
    TMyDBGrid *grdQty() const { return m_grdQty; }
    TMyDBGrid *grdOrder() const { return m_grdOrder; }
    TableModel *tdList() const { return m_tdList; }
    TableModel *tdQty() const { return m_tdQty; }
    TableModel *tdOrder() const { return m_tdOrder; }
    QTableWidget *matrix(orders::MatrixValue value) const;
    QString header(int tab) const; // the header line of the 明细 (1) or 工序工价 (2) tab

    // The order the detail tabs work on: the current row of the list (0 when there is none).
    int currentMakeId() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void tabChanged(int index);
    void tabQtyShow();
    void TabOrderShow();
    void refreshMatrices();
    void showHeaders();

    WindowWorkspace &m_ws;
    Connections &m_dc;
    int m_rightType;
    QTabWidget *m_tabs;
    TMyDBGrid *m_grdList;
    TableModel *m_tdList;
    QPlainTextEdit *m_memo;
    QDataWidgetMapper *m_mapper;
    TMyDBGrid *m_grdQty;
    TableModel *m_tdQty = nullptr;
    TMyDBGrid *m_grdOrder;
    TableModel *m_tdOrder = nullptr;
    QTableWidget *m_matrices[3];
    QLabel *m_qtyHeader;
    QLabel *m_orderHeader;
    int m_currentTab = 0;
};
