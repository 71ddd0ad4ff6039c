#pragma once

#include "output/ReportSystem.h"
#include "widgets/WorkForm.h"

#include "payroll/PaySlip.h"

#include <QHash>

class ReportProject;
class QComboBox;
class QMenu;
class QPushButton;
class QTableWidget;
class TMyDBGrid;
class TableModel;
struct WindowWorkspace;

// 工资表: the month's salary sheet; the month generation from the recorded piece work with the formula and
// default pass; editing with the row's formulas recalculated; the sum row; print marks and pay slips.
class TsalaryFrm : public WorkForm
{
    Q_OBJECT
public:
    explicit TsalaryFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    ~TsalaryFrm() override;

    QComboBox *cbbYear() const { return m_year; }
    QComboBox *cbbMonth() const { return m_month; }
    QPushButton *btnInit() const { return m_init; }
    QPushButton *btnPrintBar() const { return m_printBar; }
    TMyDBGrid *grdMain() const { return m_grid; }
    TableModel *tdMain() const { return m_sheet; }
    QTableWidget *grdSum() const { return m_sum; }
    QMenu *popPop() const { return m_menu; }
    ReportSystem &RvSystem1() { return m_report; }

    int year() const;
    int month() const;
    void LoadSheet();
    // 工资来历 of the current row's worker and the month shown.
    void showHistory();
    void btnInitClick();
    void btnPrintBarClick();
    void pRefreshClick();
    void popExcelClick();
    void markAllForPrint();
    void unmarkAllForPrint();

private:
    void showSums(const QVariantList &sums);
    void grdMainColWidthChanged();

    WindowWorkspace &m_ws;
    QComboBox *m_year;
    QComboBox *m_month;
    QPushButton *m_init;
    QPushButton *m_printBar;
    TMyDBGrid *m_grid;
    TableModel *m_sheet;
    QTableWidget *m_sum;
    QMenu *m_menu;
    QHash<int, QString> m_staffCodes;
    ReportSystem m_report;
};
