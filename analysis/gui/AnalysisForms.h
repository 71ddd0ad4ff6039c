#pragma once

#include "widgets/DateBox.h"
#include "widgets/WorkForm.h"

#include <QDate>
#include <array>
#include <functional>
#include <optional>

#include "data/export/ResultTable.h"
#include "data/engine/Database.h"

class QCheckBox;
class QChartView;
class QComboBox;
class QLabel;
class QTabWidget;
class ResultModel;
class TMyDBGrid;
struct WindowWorkspace;

// The read-only analysis windows: a result grid with 排序该列 and 导至EXCEL, filled by the analyses'
// core functions when the user picks what to read.
class AnalysisForm : public WorkForm
{
    Q_OBJECT
public:
    AnalysisForm(WindowWorkspace &ws, const QString &objectName, const QString &caption, const QString &help,
                 QWidget *parent = nullptr);
    TMyDBGrid *grid() const { return m_grid; }
    ResultModel *result() const { return m_model; }

protected:
    // Shows `table` (the grid's sort and filter start over) with the given column widths by field.
    void show(ResultTable table, const QList<QPair<QString, int>> &widths = {});
    void clear();
    // Reads a table off the GUI thread on a connection of its own, with a moving bar and 取消 after 0.3 s.
    // The grid keeps what it shows until the new table is there: nothing when cancelled; a failed read
    // empties the grid and throws.
    std::optional<ResultTable> readTable(const std::function<ResultTable(const Db &)> &read);
    // The window's title says how far behind the standby read was, past a few seconds (ini ReadFrom=standby).
    void noteStandbyLag(double lag);
    static constexpr double standbyLagShown = 5;
    TMyDBGrid *makeGrid(const QString &name, ResultModel **model);
    WindowWorkspace &m_ws;

private:
    TMyDBGrid *m_grid;
    ResultModel *m_model;
    QString m_caption;
};

class TrptDayFrm : public AnalysisForm
{
    Q_OBJECT
public:
    explicit TrptDayFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    DateBox *cbbDate;
    QChartView *chart;
    void cbbDateChange();
};

class TrptPromotionFrm : public WorkForm
{
    Q_OBJECT
public:
    explicit TrptPromotionFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    QComboBox *cbbMake;
    QLabel *lblForecast; // the order's delivery date and expected day
    QTabWidget *pgcMain;
    std::array<TMyDBGrid *, 4> grids{};
    std::array<ResultModel *, 4> models{};
    void cbbMakeChange();
    void loadTab(int index);

private:
    WindowWorkspace &m_ws;
};

class TrptBalanceFrm : public AnalysisForm
{
    Q_OBJECT
public:
    explicit TrptBalanceFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    QComboBox *cbbMake;
    QLabel *lblPOqty;
    DateBox *cbbDate;
    QCheckBox *chkMake;
    void LoadBalance();
};

class TrptMonthDayFrm : public AnalysisForm
{
    Q_OBJECT
public:
    explicit TrptMonthDayFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    QComboBox *cbbYear, *cbbMonth, *cbbStaff;
    void LoadMonthDetail();
};

class TRptAbilityFrm : public AnalysisForm
{
    Q_OBJECT
public:
    explicit TRptAbilityFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    DateBox *cbbDateB, *cbbDateE;
    void LoadAbility();
};

class TrptCompareFrm : public AnalysisForm
{
    Q_OBJECT
public:
    explicit TrptCompareFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    DateBox *cbbDateB, *cbbDateE;
    std::array<QComboBox *, 4> cbbS{};
    QChartView *chart;
    void btnOKClick();

private:
    std::array<int, 4> m_ids{};
};

class TrptFreeFrm : public AnalysisForm
{
    Q_OBJECT
public:
    explicit TrptFreeFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    QCheckBox *chkDate, *chkPO, *chkProcess, *chkWorkshop, *chkShopgroup, *chkStaff;
    DateBox *cbbDateB, *cbbDateE;
    QLabel *lblRecordCount, *lblSumQty, *lblSumMoney;
    void btnOKClick();
};

// 异常工票: the exception list of a date range.
class TrptExceptionFrm : public AnalysisForm
{
    Q_OBJECT
public:
    explicit TrptExceptionFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    DateBox *cbbDateB, *cbbDateE;
    void btnOKClick();
};
