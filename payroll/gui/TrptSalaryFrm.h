#pragma once

#include "data/export/ResultTable.h"
#include "data/session/Session.h"
#include "widgets/WorkForm.h"

class QComboBox;
class QHBoxLayout;
class ResultModel;
class TMyDBGrid;
struct WindowWorkspace;
class QChartView;

// The common part of the two salary analyses: year, month and item pickers over a read-only grid with the
// grid menu; the item is picked by name and kept by its code.
class TrptSalaryBase : public WorkForm
{
    Q_OBJECT
public:
    QComboBox *cbbYear() const { return m_year; }
    QComboBox *cbbMonth() const { return m_month; }
    QComboBox *cbbItem() const { return m_item; }
    TMyDBGrid *grdMain() const { return m_grid; }
    ResultModel *tdMain() const { return m_result; }

    // Year or month changed: the month's named items, none chosen; the grid keeps its last result.
    void cbbMonthChange();
    void cbbItemChange();

protected:
    TrptSalaryBase(WindowWorkspace &ws, const QString &caption, const QString &objectName, QWidget *parent);
    // The item's table, read off the GUI thread on a connection of its own (touches no widget).
    virtual ResultTable readItem(const Session &session, int year, int month, const QString &code) const = 0;
    virtual void showItem(ResultTable table) = 0;
    // What shows the previous item besides the grid (the bands' chart), emptied when an item is refused.
    virtual void clearItem() {}
    // Year, month and item with their labels, in one row: the top of either window.
    QHBoxLayout *topBar();

    WindowWorkspace &m_ws;
    QComboBox *m_year;
    QComboBox *m_month;
    QComboBox *m_item;
    TMyDBGrid *m_grid;
    ResultModel *m_result;
};

// 档级工资比较: the number of people in each band of 100, with a bar chart of the bands.
class TrptSgradeFrm : public TrptSalaryBase
{
    Q_OBJECT
public:
    explicit TrptSgradeFrm(WindowWorkspace &ws, QWidget *parent = nullptr);
    QChartView *chart() const { return m_chart; }

protected:
    ResultTable readItem(const Session &session, int year, int month, const QString &code) const override;
    void showItem(ResultTable table) override;
    void clearItem() override;

private:
    QChartView *m_chart;
};

// 工种工资比较: the item's average per department and working group.
class TrptSgroupFrm : public TrptSalaryBase
{
    Q_OBJECT
public:
    explicit TrptSgroupFrm(WindowWorkspace &ws, QWidget *parent = nullptr);

protected:
    ResultTable readItem(const Session &session, int year, int month, const QString &code) const override;
    void showItem(ResultTable table) override;
};
