/*
 * Both salary analyses are built on TrptSalaryBase: year and month pickers, an item picker filled
 * from the month's named items, and a read-only grid. Picking a year or month refills the item
 * list; choosing an item reads its table in the background through the subclass's readItem and
 * passes it to showItem. If the read fails, the grid and the subclass's extra display are emptied
 * and the error is rethrown. The bands window adds a bar chart of people per band; the groups
 * window shows only the grid.
 */
#include "payroll/gui/TrptSalaryFrm.h"

#include "widgets/FormKit.h"

#include "widgets/WindowWorkspace.h"
#include "payroll/gui/PayrollForms.h"
#include "payroll/SalaryAnalyses.h"
#include "widgets/BackgroundRead.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridMenu.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

TrptSalaryBase::TrptSalaryBase(WindowWorkspace &ws, const QString &caption, const QString &objectName, QWidget *parent)
    : WorkForm(caption, payroll::analysisHelpText(), parent), m_ws(ws)
{
    setObjectName(objectName);
    // With false the pickers show the current year and no month, so the item list starts empty
    // until a month is picked.
    m_year = makeYearPicker(this, false);
    m_month = makeMonthPicker(this, false);
    m_item = new QComboBox(this);
    m_item->setObjectName(s("cbbItem"));
    m_item->setMinimumWidth(140);
    m_grid = new TMyDBGrid(this);
    m_grid->setObjectName(s("grdMain"));
    m_result = new ResultModel(this);
    m_grid->setResultModel(m_result);
    // The grid's menu with sorting and filtering, plus an export action.
    addExportAction(makeSortFilterMenu(m_grid), m_grid);
    connect(m_year, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [&] { cbbMonthChange(); }); });
    connect(m_month, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [&] { cbbMonthChange(); }); });
    // activated fires only when the user picks an item, so clearing and refilling the list in
    // cbbMonthChange never starts a read.
    connect(m_item, &QComboBox::activated, this, [this] { guarded(this, [&] { cbbItemChange(); }); });
}

QHBoxLayout *TrptSalaryBase::topBar()
{
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("年"), this));
    top->addWidget(m_year);
    top->addWidget(new QLabel(s("月"), this));
    top->addWidget(m_month);
    top->addWidget(new QLabel(s("工资项"), this));
    top->addWidget(m_item);
    top->addStretch(1);
    return top;
}

void TrptSalaryBase::cbbMonthChange()
{
    // Cleared first; with no month picked, the list stays empty.
    m_item->clear();
    if (m_month->currentIndex() < 0)
        return;
    // Each item is listed by its name, with its code kept as the item data.
    for (const auto &[code, name] : payroll::namedItems(m_ws.dc.mainDb, m_year->currentText().toInt(), m_month->currentText().toInt()))
        m_item->addItem(name, code);
    // No item is preselected, so no read starts until the user picks one.
    m_item->setCurrentIndex(-1);
}

void TrptSalaryBase::cbbItemChange()
{
    // Nothing is read until both a month and an item are picked.
    if (m_item->currentIndex() < 0 || m_month->currentIndex() < 0)
        return;
    // Year, month, code and login are copied before the read, so the background call touches no
    // widget.
    const int year = m_year->currentText().toInt(), month = m_month->currentText().toInt();
    const QString code = m_item->currentData().toString();
    const CurrentLogin login = m_ws.login;
    std::optional<ResultTable> read;
    try {
        read = readInBackground<ResultTable>(this, m_ws.dc.mainDb, readingText(),
                                             [&](const Db &db) { return readItem({db, login}, year, month, code); });
    } catch (...) {
        // A refused item leaves nothing of another on screen.
        m_result->setTable(ResultTable());
        clearItem();
        throw;
    }
    // An empty optional means the read was cancelled.
    if (read) // cancelled: the grid keeps what it shows
        showItem(std::move(*read));
}

TrptSgradeFrm::TrptSgradeFrm(WindowWorkspace &ws, QWidget *parent)
    : TrptSalaryBase(ws, s("档级工资比较"), s("TrptSgradeFrm"), parent)
{
    m_chart = makeChart(this, s("chtGrade"));
    m_chart->setMinimumWidth(420);
    // Lifts any width cap, so the chart shares the row with the grid by their equal stretch.
    m_chart->setMaximumWidth(QWIDGETSIZE_MAX);
    m_chart->show();
    QHBoxLayout *top = topBar();
    auto *body = new QHBoxLayout;
    body->addWidget(m_grid, 1);
    body->addWidget(m_chart, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addLayout(body, 1);
    resize(900, 520);
}

void TrptSgradeFrm::clearItem()
{
    ChartOptions options;
    // The chart stays visible but empty rather than being hidden.
    options.hideWhenEmpty = false;
    fillChart(m_chart, s("各档级人数"), {}, {}, options);
}

ResultTable TrptSgradeFrm::readItem(const Session &session, int year, int month, const QString &code) const
{
    return payroll::gradeBands(session, year, month, code);
}

void TrptSgradeFrm::showItem(ResultTable table)
{
    m_result->setTable(std::move(table));
    // Hides the table's helper columns in the grid.
    m_grid->hideFields(payroll::gradeBandsHidden());
    m_grid->setColumnWidthByField(s("colName"), 312);

    // The bands with people, as bars.
    const ResultTable &t = m_result->table();
    QStringList labels;
    QList<double> people;
    for (int r = 0; r < t.rowCount(); ++r) {
        // Column 0 holds the band's upper bound, which becomes the bar label; column 2 holds the
        // number of people.
        const int upper = t.value(r, 0).toInt();
        labels << payroll::bandRange(upper);
        people << t.value(r, 2).toDouble();
    }
    ChartOptions options;
    options.labelAngle = -90;
    options.hideWhenEmpty = false;
    // A single bar set, named after the picked item.
    fillChart(m_chart, s("各档级人数"), labels, {{m_item->currentText(), people}}, options);
}

TrptSgroupFrm::TrptSgroupFrm(WindowWorkspace &ws, QWidget *parent)
    : TrptSalaryBase(ws, s("工种工资比较"), s("TrptSgroupFrm"), parent)
{
    QHBoxLayout *top = topBar();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    resize(600, 480);
}

ResultTable TrptSgroupFrm::readItem(const Session &session, int year, int month, const QString &code) const
{
    return payroll::groupAverages(session, year, month, code);
}

// Shows the grid only; a refused item empties just the grid, since clearItem is not overridden.
void TrptSgroupFrm::showItem(ResultTable table)
{
    m_result->setTable(std::move(table));
}
