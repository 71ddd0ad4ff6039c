/*
 * Qt windows for the workshop analyses. Each window builds its pickers and grid, and connects
 * their signals to a load method; that method runs an analysis:: function through readTable or
 * readInBackground inside guarded, then passes the result to show with column widths given by
 * field name. AnalysisForm holds the single grid and ResultModel that most windows use, while the
 * progress window keeps four of each, one per tab. A cancelled read leaves the display as it was,
 * and a failed read clears the grid and any chart. The chosen order and worker are kept in
 * m_ws.kept, so they outlive the window and are read again on the next opening.
 */
#include "analysis/gui/AnalysisForms.h"

#include "analysis/Analyses.h"
#include "data/rules/Pickers.h"
#include "widgets/WindowWorkspace.h"
#include "widgets/BackgroundRead.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/FormKit.h"
#include "widgets/GridMenu.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

// Turns the UTF-8 literals used for captions and object names into QString.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

} // namespace

AnalysisForm::AnalysisForm(WindowWorkspace &ws, const QString &objectName, const QString &caption, const QString &help,
                           QWidget *parent)
    : WorkForm(caption, help, parent), m_ws(ws)
{
    setObjectName(objectName);
    // The grid and its model exist from construction on, so derived constructors can place grid()
    // into their layouts.
    m_grid = makeGrid(s("grdMain"), &m_model);
}

TMyDBGrid *AnalysisForm::makeGrid(const QString &name, ResultModel **model)
{
    // The grid and the model are both created with this form as parent, so the form owns them; the
    // model is returned through the out-parameter because the caller keeps it in its own member.
    auto *grid = new TMyDBGrid(this);
    grid->setObjectName(name);
    *model = new ResultModel(this);
    grid->setResultModel(*model);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    makeSortExportMenu(grid);
    return grid;
}

// Any filter and column sort left from the previous table are dropped before the new table goes
// in, so rows show in the order the analysis built them. Widths are set by field name after
// setTable, because the columns exist only from then on.
void AnalysisForm::show(ResultTable table, const QList<QPair<QString, int>> &widths)
{
    m_grid->cancelFilter();
    m_grid->proxy()->sort(-1);
    m_model->setTable(std::move(table));
    for (const auto &[field, width] : widths)
        m_grid->setColumnWidthByField(field, width);
}

void AnalysisForm::clear() { m_model->setTable(ResultTable()); }

void AnalysisForm::noteStandbyLag(double lag)
{
    // The title without a note is saved on the first call, so each later call rebuilds the title
    // from it instead of adding a second note.
    if (m_caption.isEmpty())
        m_caption = windowTitle();
    // Figures read from a standby more than a few seconds behind say so where they are shown.
    setWindowTitle(lag > standbyLagShown ? s("%1（备用服务器上的数据，落后 %2 秒）").arg(m_caption).arg(qRound(lag)) : m_caption);
}

// Runs read on the workspace's main database off the GUI thread; an empty optional means the user
// cancelled. The standby lag is noted only for a read that returned, and any error is rethrown
// after clearing, so the caller's guarded can report it.
std::optional<ResultTable> AnalysisForm::readTable(const std::function<ResultTable(const Db &)> &read)
{
    try {
        double lag = 0;
        std::optional<ResultTable> table = readInBackground<ResultTable>(this, m_ws.dc.mainDb, readingText(), read, ReadFrom::Analyses, &lag);
        if (table)
            noteStandbyLag(lag);
        return table;
    } catch (...) {
        clear(); // a failed read leaves nothing of an earlier one
        throw;
    }
}

// ---- 日报分析

TrptDayFrm::TrptDayFrm(WindowWorkspace &ws, QWidget *parent)
    : AnalysisForm(ws, s("TrptDayFrm"), s("日报分析"), analysis::helpText(), parent)
{
    cbbDate = datePicker(this, s("cbbDate"), QDate::currentDate());
    chart = makeChart(this, s("chtDay"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("选择日期"), this));
    top->addWidget(cbbDate);
    top->addStretch();
    auto *body = gridAndChart(this, grid(), chart);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(body, 1);
    resize(1000, 560);
    // The day is read when the user picks one, and today's at once: the window opens on what the
    // workshop has done so far, not on an empty grid.
    connect(cbbDate, &DateBox::dateEntered, this, [this] { cbbDateChange(); });
    cbbDateChange();
}

void TrptDayFrm::cbbDateChange()
{
    // guarded returns whether the body ran without an error; a cancelled read also counts as
    // success, so only an error empties the chart.
    const bool ok = guarded(this, [&] {
        const QDate day = cbbDate->date();
        std::optional<ResultTable> read = readTable([day](const Db &db) { return analysis::dailyOutput(db, day); });
        if (!read)
            return; // cancelled: the grid and chart keep what they show
        ResultTable t = std::move(*read);
        // The day's pieces per order, for the chart.
        QMap<QString, double> perOrder;
        // QMap sorts its keys, so the order in which codes first appear in the table is kept in a
        // separate list: rows A 10, B 5, A 7 give orders A, B with values 17 and 5.
        QStringList orders;
        for (int r = 0; r < t.rowCount(); ++r) {
            const QString code = t.value(r, 0).toString();
            if (!perOrder.contains(code))
                orders << code;
            perOrder[code] += t.value(r, 2).toDouble();
        }
        QList<double> values;
        for (const QString &o : orders)
            values << perOrder.value(o);
        // The pieces are summed above, before t is moved into show, because t is not read after
        // the move.
        show(std::move(t), {{s("MakeCode"), 105}, {s("Process"), 204}, {s("DayQty"), 52}, {s("FinishQty"), 52},
                            {s("makeQty"), 51}, {s("LackQty"), 48}, {s("finishRate"), 48}});
        fillChart(chart, s("本日各制单完成"), orders, {{s("本日完成"), values}});
    });
    if (!ok)
        fillChart(chart, {}, {}, {});
}

// ---- 进度分析

TrptPromotionFrm::TrptPromotionFrm(WindowWorkspace &ws, QWidget *parent)
    : WorkForm(s("进度分析"), analysis::helpText(), parent), m_ws(ws)
{
    // Unlike the other windows, this one derives from WorkForm and has four grids and models of
    // its own, one per tab.
    setObjectName(s("TrptPromotionFrm"));
    QList<PaddedItem> orders;
    // If the order list cannot be read, guarded reports the error and the picker starts empty.
    guarded(this, [&] { orders = pickers::orderItems(ws.dc.mainDb); });
    cbbMake = picker(this, s("cbbMake"), orders, 40);
    // The order chosen last shows in the picker too, not only in the grids.
    cbbMake->setCurrentIndex(m_ws.kept.progressMake == 0 ? -1 : cbbMake->findData(m_ws.kept.progressMake));
    pgcMain = new QTabWidget(this);
    pgcMain->setObjectName(s("pgcMain"));
    // Each entry holds the tab's object name, its caption and its grid's object name, in the
    // tab-index order that loadTab switches on.
    static const char *const tabs[][3] = {{"tabCut", "裁剪明细", "grdCut"},
                                          {"tabSize", "尺码", "grdSize"},
                                          {"tabColor", "颜色", "grdColor"},
                                          {"tabProcess", "工序", "grdProcess"}};
    for (int i = 0; i < 4; ++i) {
        auto *grid = new TMyDBGrid(this);
        grid->setObjectName(s(tabs[i][2]));
        models[size_t(i)] = new ResultModel(this);
        grid->setResultModel(models[size_t(i)]);
        grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
        makeSortExportMenu(grid);
        grids[size_t(i)] = grid;
        pgcMain->addTab(grid, s(tabs[i][1]));
        pgcMain->widget(i)->setObjectName(s(tabs[i][0]));
        grid->setObjectName(s(tabs[i][2]));
    }
    lblForecast = new QLabel(this);
    lblForecast->setObjectName(s("lblForecast"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("选择制单"), this));
    top->addWidget(cbbMake);
    top->addWidget(lblForecast);
    top->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pgcMain);
    resize(900, 480);
    connect(cbbMake, &QComboBox::currentIndexChanged, this, [this] { cbbMakeChange(); });
    connect(pgcMain, &QTabWidget::currentChanged, this, [this](int index) { loadTab(index); });
    // Tab 0 is read here because the tabs were added before currentChanged was connected.
    loadTab(0); // the order chosen last, in any opening of the window
}

void TrptPromotionFrm::cbbMakeChange()
{
    // The choice is stored before reading, because loadTab takes the order from m_ws.kept; only
    // the visible tab is read now, and the others are read when they are selected.
    m_ws.kept.progressMake = chosen(cbbMake);
    loadTab(pgcMain->currentIndex());
}

void TrptPromotionFrm::loadTab(int index)
{
    // currentChanged can report -1, and only four tabs exist.
    if (index < 0 || index > 3)
        return;
    ResultModel *model = models[size_t(index)];
    const int make = m_ws.kept.progressMake;
    const QDate today = QDate::currentDate();
    // The order's delivery date and when it will be done, whichever tab shows; red when it will be late.
    lblForecast->clear();
    guarded(this, [&] {
        // With no order chosen, the label stays empty; the tables are still read, with order 0.
        const std::optional<analysis::OrderForecast> o = make == 0 ? std::nullopt : analysis::orderForecast(m_ws.dc.mainDb, make, today);
        if (!o)
            return;
        const QString risk = o->riskText();
        lblForecast->setText(s("交货日 %1　预计完成 %2%3")
                                 .arg(o->delivery.isValid() ? o->delivery.toString(s("yyyy-M-d")) : s("—"), o->expectedText(),
                                      risk.isEmpty() ? QString() : s("（%1）").arg(risk)));
        // Red for a forecast that misses delivery, amber for a tight one, and the default style
        // otherwise.
        lblForecast->setStyleSheet(o->risk == analysis::OrderForecast::Risk::Late    ? s("color: #c62828; font-weight: bold;")
                                   : o->risk == analysis::OrderForecast::Risk::Tight ? s("color: #b26a00; font-weight: bold;")
                                                                                      : QString());
    });
    guarded(this, [&] {
        std::optional<ResultTable> read;
        try {
            // The lambda copies index, make and today, so what it reads does not follow later
            // changes to the form.
            read = readInBackground<ResultTable>(this, m_ws.dc.mainDb, readingText(), [index, make, today](const Db &db) {
                switch (index) {
                case 0:
                    return analysis::progressCut(db, make);
                case 1:
                    return analysis::progressSize(db, make);
                case 2:
                    return analysis::progressColor(db, make);
                default:
                    return analysis::progressProcess(db, make, today);
                }
            });
        } catch (...) {
            // A failed read empties only this tab before the error goes on to guarded.
            model->setTable(ResultTable());
            throw;
        }
        if (read) // cancelled: the tab keeps what it shows
            model->setTable(std::move(*read));
    });
    TMyDBGrid *grid = grids[size_t(index)];
    // One width list per tab, indexed in the same order as the tabs.
    static const QList<QList<QPair<QString, int>>> widths{
        {{s("colorCode"), 119}, {s("sizeCode"), 74}, {s("finishRate"), 61}},
        {{s("sizeCode"), 85}, {s("finishRate"), 57}},
        {{s("colorCode"), 173}, {s("finishRate"), 59}},
        {{s("PorderID"), 44}, {s("ProcessCode"), 207}, {s("finishRate"), 48}, {s("pace"), 70}, {s("expected"), 90}, {s("bottleneck"), 44}}};
    for (const auto &[field, width] : widths[index])
        grid->setColumnWidthByField(field, width);
}

// ---- 生产平衡分析

TrptBalanceFrm::TrptBalanceFrm(WindowWorkspace &ws, QWidget *parent)
    : AnalysisForm(ws, s("TrptBalanceFrm"), s("生产平衡分析"), analysis::helpText(), parent)
{
    QList<PaddedItem> orders;
    guarded(this, [&] { orders = pickers::orderItems(ws.dc.mainDb); });
    cbbMake = picker(this, s("cbbMake"), orders, 40);
    lblPOqty = new QLabel(s("--"), this);
    lblPOqty->setObjectName(s("lblPOqty"));
    // The date starts at yesterday.
    cbbDate = datePicker(this, s("cbbDate"), QDate::currentDate().addDays(-1));
    chkMake = new QCheckBox(s("查看整单"), this);
    chkMake->setObjectName(s("chkMake"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("选择订单号"), this));
    top->addWidget(cbbMake);
    top->addWidget(lblPOqty);
    top->addWidget(new QLabel(s("选择日期"), this));
    top->addWidget(cbbDate);
    top->addWidget(chkMake);
    top->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid());
    resize(696, 480);
    // A new order first shows its total quantity and then reads the balance; if the quantity read
    // fails, the error is reported and the balance is still read.
    connect(cbbMake, &QComboBox::currentIndexChanged, this, [this] {
        guarded(this, [&] {
            lblPOqty->setText(s("总数: %1件").arg(analysis::orderQuantity(m_ws.dc.mainDb, chosen(cbbMake))));
        });
        LoadBalance();
    });
    connect(cbbDate, &DateBox::dateEntered, this, [this] { LoadBalance(); });
    connect(chkMake, &QCheckBox::toggled, this, [this](bool whole) {
        // The whole-order view ignores the date, so the date picker is disabled while it is on.
        cbbDate->setEnabled(!whole);
        LoadBalance();
    });
}

void TrptBalanceFrm::LoadBalance()
{
    // Nothing is read until an order is picked.
    if (cbbMake->currentIndex() < 0)
        return;
    guarded(this, [&] {
        const int make = chosen(cbbMake);
        // An empty date asks analysis::balance for the whole order.
        const std::optional<QDate> day = chkMake->isChecked() ? std::nullopt : std::optional<QDate>(cbbDate->date());
        std::optional<ResultTable> t = readTable([make, day](const Db &db) { return analysis::balance(db, make, day); });
        if (!t)
            return;
        // The column count is taken before the table is moved into show; column 0 gets width 44,
        // column 1 gets 120 and every other column 64.
        const int columns = t->columnCount();
        show(std::move(*t));
        for (int c = 0; c < columns; ++c)
            grid()->setColumnWidth(c, c == 0 ? 44 : c == 1 ? 120 : 64);
    });
}

// ---- 计件明细

TrptMonthDayFrm::TrptMonthDayFrm(WindowWorkspace &ws, QWidget *parent)
    : AnalysisForm(ws, s("TrptMonthDayFrm"), s("计件明细"), analysis::helpText(), parent)
{
    grid()->setObjectName(s("grdList"));
    cbbYear = new QComboBox(this);
    cbbYear->setObjectName(s("cbbYear"));
    const QDate today = QDate::currentDate();
    // Years run from three back to one ahead: in 2024 the list is 2021 to 2025, so the previous
    // month's year is always in it.
    for (int y = today.year() - 3; y <= today.year() + 1; ++y)
        cbbYear->addItem(QString::number(y));
    cbbMonth = new QComboBox(this);
    cbbMonth->setObjectName(s("cbbMonth"));
    for (int m = 1; m <= 12; ++m)
        cbbMonth->addItem(QString::number(m));
    // The month before this one.
    const QDate previous = today.addMonths(-1);
    // addMonths(-1) crosses the year boundary: in January 2024 this gives 2023 and month 12, at
    // index 11. These picks are set before the connects, so they trigger no read.
    cbbYear->setCurrentText(QString::number(previous.year()));
    cbbMonth->setCurrentIndex(previous.month() - 1);
    QList<PaddedItem> staff;
    // Only active workers are listed; if the read fails, the picker starts empty.
    guarded(this, [&] { staff = pickers::staffItems(ws.dc.mainDb, pickers::Staff::Active); });
    cbbStaff = picker(this, s("cbbStaff"), staff, 50);
    // The worker chosen last shows in the picker too, not only in the grid.
    cbbStaff->setCurrentIndex(m_ws.kept.monthStaff == 0 ? -1 : cbbStaff->findData(m_ws.kept.monthStaff));
    auto *top = new QHBoxLayout;
    top->addWidget(cbbYear);
    top->addWidget(new QLabel(s("年"), this));
    top->addWidget(cbbMonth);
    top->addWidget(new QLabel(s("月"), this));
    top->addWidget(new QLabel(s("员工"), this));
    top->addWidget(cbbStaff);
    top->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid());
    resize(689, 466);
    connect(cbbYear, &QComboBox::currentIndexChanged, this, [this] { LoadMonthDetail(); });
    connect(cbbMonth, &QComboBox::currentIndexChanged, this, [this] { LoadMonthDetail(); });
    connect(cbbStaff, &QComboBox::currentIndexChanged, this, [this] {
        // The choice is kept in the workspace before reading, so LoadMonthDetail and the next
        // opening both see it.
        m_ws.kept.monthStaff = chosen(cbbStaff);
        LoadMonthDetail();
    });
    // Without a kept worker, the window opens empty.
    if (m_ws.kept.monthStaff != 0)
        LoadMonthDetail(); // the worker chosen last, in any opening of the window
}

void TrptMonthDayFrm::LoadMonthDetail()
{
    guarded(this, [&] {
        // Month index 0 is January; the worker comes from m_ws.kept rather than from the picker.
        const int staff = m_ws.kept.monthStaff, year = cbbYear->currentText().toInt(), month = cbbMonth->currentIndex() + 1;
        std::optional<ResultTable> t = readTable([=](const Db &db) { return analysis::monthDetail(db, staff, year, month); });
        if (!t)
            return;
        show(std::move(*t));
        grid()->setColumnWidthByField(s("makeCode"), 70);
        grid()->setColumnWidthByField(s("ProcessCode"), 80);
        for (int d = 1; d <= 31; ++d)
            grid()->setColumnWidthByField(s("d%1").arg(d), 30);
        grid()->setColumnWidthByField(s("Mtotal"), 48);
        grid()->setColumnWidthByField(s("price"), 56);
        grid()->setColumnWidthByField(s("Mmoney"), 64);
    });
}

// ---- 产值失常监督

TRptAbilityFrm::TRptAbilityFrm(WindowWorkspace &ws, QWidget *parent)
    : AnalysisForm(ws, s("TRptAbilityFrm"), s("产值失常监督"), analysis::helpText(), parent)
{
    cbbDateB = datePicker(this, s("cbbDateB"), QDate::currentDate());
    cbbDateE = datePicker(this, s("cbbDateE"), QDate::currentDate());
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("从"), this));
    top->addWidget(cbbDateB);
    top->addWidget(new QLabel(s("到"), this));
    top->addWidget(cbbDateE);
    top->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid());
    resize(555, 416);
    // Each date change reads at once; analysis::ability refuses a reversed range, and guarded
    // shows that error.
    connect(cbbDateB, &DateBox::dateEntered, this, [this] { LoadAbility(); });
    connect(cbbDateE, &DateBox::dateEntered, this, [this] { LoadAbility(); });
}

void TRptAbilityFrm::LoadAbility()
{
    guarded(this, [&] {
        const QDate from = cbbDateB->date(), to = cbbDateE->date();
        std::optional<ResultTable> t = readTable([=](const Db &db) { return analysis::ability(db, from, to); });
        if (!t)
            return;
        show(std::move(*t),
             {{s("staffCode"), 144}, {s("monthAbl"), 77}, {s("PeriodAbl"), 121}, {s("ActAbl"), 96}, {s("ablRate"), 45}});
    });
}

// ---- 员工作业比较

TrptCompareFrm::TrptCompareFrm(WindowWorkspace &ws, QWidget *parent)
    : AnalysisForm(ws, s("TrptCompareFrm"), s("员工作业比较"), analysis::helpText(), parent)
{
    // Both ends start two days back, which makes a one-day range.
    const QDate start = QDate::currentDate().addDays(-2);
    cbbDateB = datePicker(this, s("cbbDateB"), start);
    cbbDateE = datePicker(this, s("cbbDateE"), start);
    auto *ok = greenButton(this, s("btnOK"), s("执行比较"));
    QList<PaddedItem> staff;
    guarded(this, [&] { staff = pickers::staffItems(ws.dc.mainDb, pickers::Staff::Active); });
    auto *workers = new QHBoxLayout;
    workers->addWidget(new QLabel(s("员工"), this));
    for (int k = 0; k < 4; ++k) {
        // Every picker lists the same active workers.
        cbbS[size_t(k)] = picker(this, s("cbbS%1").arg(k + 1), staff, 24);
        workers->addWidget(cbbS[size_t(k)]);
        connect(cbbS[size_t(k)], &QComboBox::currentIndexChanged, this, [this, k] {
            // A list keeps its worker until another is chosen in it.
            if (cbbS[size_t(k)]->currentIndex() >= 0)
                m_ids[size_t(k)] = chosen(cbbS[size_t(k)]);
        });
    }
    chart = makeChart(this, s("chtCompare"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("日期"), this));
    top->addWidget(cbbDateB);
    top->addWidget(new QLabel(s("-"), this));
    top->addWidget(cbbDateE);
    top->addWidget(ok);
    top->addStretch();
    auto *body = gridAndChart(this, grid(), chart);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(workers);
    layout->addWidget(body, 1);
    resize(960, 560);
    connect(ok, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

void TrptCompareFrm::btnOKClick()
{
    const bool ok = guarded(this, [&] {
        std::array<QString, 4> names;
        for (size_t k = 0; k < 4; ++k)
            names[k] = cbbS[k]->currentIndex() < 0 ? QString() : paddedCode(cbbS[k]->currentText(), 24);
        const QDate from = cbbDateB->date(), to = cbbDateE->date();
        // The ids are copied from m_ids, which can still hold a worker whose picker shows no
        // choice; that slot's name is then empty.
        const std::array<int, 4> ids = m_ids;
        std::optional<ResultTable> read = readTable([=](const Db &db) { return analysis::compare(db, from, to, ids, names); });
        if (!read)
            return; // cancelled: the grid and chart keep what they show
        ResultTable t = std::move(*read);
        // The chart: each chosen worker's pieces in the range.
        QStringList categories;
        QList<double> pieces;
        for (int k = 0; k < 4; ++k) {
            // An empty slot has no w column, so columnIndex gives -1 and the slot is skipped; a
            // worker without a name is shown as 员工 followed by the slot number.
            const int c = t.columnIndex(s("w%1").arg(k + 1));
            if (c < 0)
                continue;
            categories << (names[size_t(k)].trimmed().isEmpty() ? s("员工%1").arg(k + 1) : names[size_t(k)].trimmed());
            // The pieces come from the totals row that compare filled through sumTotals.
            pieces << t.totals().value(c).toDouble();
        }
        show(std::move(t), {{s("makeCode"), 90}, {s("process"), 160}});
        // When no worker has any pieces, the chart is cleared instead of being drawn with zero
        // bars.
        const bool any = std::any_of(pieces.begin(), pieces.end(), [](double v) { return v != 0; });
        if (any)
            fillChart(chart, s("作业量比较（件数）"), categories, {{s("件数"), pieces}});
        else
            fillChart(chart, {}, {}, {});
    });
    if (!ok)
        fillChart(chart, {}, {}, {});
}

// ---- 自由统计

TrptFreeFrm::TrptFreeFrm(WindowWorkspace &ws, QWidget *parent)
    : AnalysisForm(ws, s("TrptFreeFrm"), s("自由统计"), analysis::helpText(), parent)
{
    auto *box = new QGroupBox(s("选择统计分列项"), this);
    auto *boxes = new QHBoxLayout(box);
    // Makes one checkbox in the group box per dimension, names it, and returns it for its member.
    const auto check = [&](const char *name, const char *caption) {
        auto *c = new QCheckBox(s(caption), box);
        c->setObjectName(s(name));
        boxes->addWidget(c);
        return c;
    };
    chkDate = check("chkDate", "日期");
    chkPO = check("chkPO", "订单");
    chkProcess = check("chkProcess", "工序");
    chkWorkshop = check("chkWorkshop", "车间");
    chkShopgroup = check("chkShopgroup", "班组");
    chkStaff = check("chkStaff", "工号");
    cbbDateB = datePicker(this, s("cbbDateB"), QDate::currentDate());
    cbbDateE = datePicker(this, s("cbbDateE"), QDate::currentDate());
    auto *ok = greenButton(this, s("btnOK"), s("OK"));
    lblRecordCount = new QLabel(this);
    lblRecordCount->setObjectName(s("lblRecordCount"));
    lblSumQty = new QLabel(this);
    lblSumQty->setObjectName(s("DBText1"));
    lblSumMoney = new QLabel(this);
    lblSumMoney->setObjectName(s("DBText2"));
    auto *dates = new QHBoxLayout;
    dates->addWidget(box);
    dates->addWidget(new QLabel(s("从"), this));
    dates->addWidget(cbbDateB);
    dates->addWidget(new QLabel(s("到"), this));
    dates->addWidget(cbbDateE);
    dates->addWidget(ok);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblRecordCount);
    bottom->addStretch();
    bottom->addWidget(new QLabel(s("数量合计:"), this));
    bottom->addWidget(lblSumQty);
    bottom->addWidget(new QLabel(s("金额合计:"), this));
    bottom->addWidget(lblSumMoney);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(dates);
    layout->addWidget(grid());
    layout->addLayout(bottom);
    resize(711, 520);
    connect(ok, &QPushButton::clicked, this, [this] { btnOKClick(); });
    // The export carries the totals shown under the grid as its last row.
    if (auto *excel = grid()->findChild<QAction *>(s("popExcel"))) {
        // The grid's own popExcel handler is disconnected so that only this one runs, passing
        // analysis::addFreeTotals to the export; if the grid has no such action, the export stays
        // as it was built.
        excel->disconnect();
        connect(excel, &QAction::triggered, this, [this] {
            ExportGridToExcel(grid(), analysis::addFreeTotals);
        });
    }
}

void TrptFreeFrm::btnOKClick()
{
    const bool ok = guarded(this, [&] {
        analysis::Dimensions dims;
        dims.date = chkDate->isChecked();
        dims.order = chkPO->isChecked();
        dims.process = chkProcess->isChecked();
        dims.dept = chkWorkshop->isChecked();
        dims.group = chkShopgroup->isChecked();
        dims.staff = chkStaff->isChecked();
        const QDate from = cbbDateB->date(), to = cbbDateE->date();
        // A year of piece work takes a while: read off the GUI thread, with 取消; a cancelled read leaves
        // the grid and its totals as they were.
        // The totals are summed there too: a year by order and process is hundreds of thousands of rows.
        using Read = std::pair<analysis::FreeResult, ResultTable>;
        double lag = 0;
        // readInBackground is called directly instead of through readTable, because the summary is
        // also computed off the GUI thread and comes back paired with the result.
        std::optional<Read> read = readInBackground<Read>(this, m_ws.dc.mainDb, s("正在统计…"), [&](const Db &db) {
            analysis::FreeResult r = analysis::freeStatistics(db, from, to, dims);
            ResultTable summary = r.summary();
            return Read{std::move(r), std::move(summary)};
        }, ReadFrom::Analyses, &lag);
        if (!read)
            return;
        noteStandbyLag(lag);
        const ResultTable &summary = read->second;
        show(std::move(read->first.table));
        // The first row of the summary holds the record count, the pieces and the money in its
        // first three cells.
        lblRecordCount->setText(s("共有 %1 条数据").arg(summary.text(0, 0)));
        lblSumQty->setText(summary.text(0, 1));
        lblSumMoney->setText(summary.text(0, 2));
    });
    if (!ok) {
        // A failed read leaves nothing of the earlier one, its count neither.
        clear();
        lblSumQty->clear();
        lblSumMoney->clear();
        lblRecordCount->clear();
    }
}

// ---- 异常工票

TrptExceptionFrm::TrptExceptionFrm(WindowWorkspace &ws, QWidget *parent)
    : AnalysisForm(ws, s("TrptExceptionFrm"), s("异常工票"), analysis::exceptionsHelpText(), parent)
{
    const QDate today = QDate::currentDate();
    // The range starts on the first of this month and ends today.
    cbbDateB = datePicker(this, s("cbbDateB"), QDate(today.year(), today.month(), 1));
    cbbDateE = datePicker(this, s("cbbDateE"), today);
    auto *ok = greenButton(this, s("btnOK"), s("查找"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("从"), this));
    top->addWidget(cbbDateB);
    top->addWidget(new QLabel(s("到"), this));
    top->addWidget(cbbDateE);
    top->addWidget(ok);
    top->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid());
    // Wide enough for every column at its least width, the number's title whole.
    resize(960, 480);
    connect(ok, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

void TrptExceptionFrm::btnOKClick()
{
    guarded(this, [&] {
        const QDate from = cbbDateB->date(), to = cbbDateE->date();
        std::optional<ResultTable> t = readTable([=](const Db &db) { return analysis::exceptions(db, from, to); });
        if (!t)
            return;
        show(std::move(*t),
             {{s("kind"), 72}, {s("makeCode"), 90}, {s("bindID"), 56}, {s("process"), 150}, {s("staff"), 140},
              {s("days"), 140}, {s("qty"), 56}});
    });
}
