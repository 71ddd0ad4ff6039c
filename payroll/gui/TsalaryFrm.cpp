/*
 * The 工资表 window: a grid over one month's salary sheet, one row per staff member, with a one-row
 * totals table under it kept aligned to the grid's columns. LoadSheet reads the month's items,
 * staff codes, rows and sums together in the background, then adopts the rows, shows only the
 * named items, sorts by staff code and fills the totals. Each action that reads or writes the
 * month (generate, export, refresh, print marks, slips) first posts the row being edited and stops
 * if that fails; those that change the month then reload it. Printing slips checks the column
 * widths and the paper size before the report runs.
 */
#include "payroll/gui/TsalaryFrm.h"
#include "admin/gui/AuditHistory.h"

#include "payroll/print/SlipPrint.h"

#include "data/session/Rights.h"
#include "widgets/WindowWorkspace.h"
#include "output/Report.h"
#include "output/gui/ReportHandlers.h"
#include "payroll/gui/PayrollForms.h"
#include "payroll/PaySlip.h"
#include "data/export/ResultTable.h"
#include "payroll/Salary.h"
#include "widgets/BackgroundRead.h"
#include "widgets/BusyCursor.h"
#include "widgets/Delegates.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "masterdata/gui/ImportForm.h"
#include "widgets/GridMenu.h"
#include "widgets/GridProxy.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlRecord>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
// Turns a UTF-8 literal into a QString, so every Chinese caption here is decoded as UTF-8.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// Numbers of the sheet shown as "#.##".
class SheetNumberDelegate : public ValueDelegate
{
public:
    // Money items pass moneyScale in the rules and other numeric items -1; text items get no such
    // delegate, as the constructor shows.
    SheetNumberDelegate(const QString &code, QObject *parent)
        : ValueDelegate(Kind::Decimal, Rules{false, payroll::itemKind(code) == payroll::ItemKind::Money ? moneyScale : -1, false, 1e13}, parent),
          m_column(payroll::sheetColumn(code, code))
    {
    }
    // Formats through ResultTable, so a cell reads the same as its total and as the exported
    // sheet.
    QString displayText(const QVariant &value, const QLocale &) const override
    {
        return ResultTable::displayText(m_column, value);
    }

private:
    ResultColumn m_column;
};

// The sheet's columns in grid order: the staff, the 26 items, the print mark.
QStringList sheetFields()
{
    // Index i here is column i of the totals table: 0 is the staff code, the item codes follow,
    // the print mark is last.
    QStringList out{s("staffCode")};
    out << payroll::itemCodes() << s("temprintt");
    return out;
}
} // namespace

TsalaryFrm::TsalaryFrm(WindowWorkspace &ws, QWidget *parent)
    : WorkForm(s("工资表"), payroll::sheetHelpText(), parent), m_ws(ws)
{
    setObjectName(s("TsalaryFrm"));
    m_year = makeYearPicker(this, true);
    m_month = makeMonthPicker(this, true);
    m_init = new QPushButton(s("初始化该月工资表"), this);
    m_init->setObjectName(s("btnInit"));
    m_printBar = new QPushButton(s("打印工资条"), this);
    m_printBar->setObjectName(s("btnPrintBar"));

    m_grid = new TMyDBGrid(this);
    m_grid->setObjectName(s("grdMain"));
    m_grid->horizontalHeader()->setSectionsMovable(false);
    // Saving a row is the core's action: its right, the typed-value mark and the row's formulas come with
    // the rows.
    m_sheet = new TableModel(payroll::sheetRows(ws.session()), this);
    m_sheet->setInsertAllowed(false);
    // Shown when a saved row has already been recalculated by the month's formulas; F5
    // (pRefreshClick) reads the result back.
    m_sheet->ownChangeText = s("这一行保存时已按公式重新计算过，请先“更新计算”（F5）读出计算结果，再修改这一行。\n刚才输入的内容还在，按Esc可以取消。");
    m_sheet->canDelete = [](int) { return false; };
    // The staff code comes from m_staffCodes by staffID, so the map must be filled before the rows
    // are adopted, which LoadSheet does in that order.
    m_sheet->addComputedColumn(s("staffCode"), [this](const QSqlRecord &r) -> QVariant {
        return m_staffCodes.value(r.value(s("staffID")).toInt());
    }, false);
    m_grid->setTableModel(m_sheet);
    // Text items keep the grid's default editor.
    for (const QString &code : payroll::itemCodes())
        if (payroll::itemKind(code) != payroll::ItemKind::Text)
            m_grid->setFieldDelegate(code, new SheetNumberDelegate(code, m_grid));
    m_grid->setFieldDelegate(s("temprintt"), new FlagDelegate(m_grid));

    // One row with one column per sheetFields entry, so its columns line up index for index with
    // the grid's fields.
    m_sum = new QTableWidget(1, int(sheetFields().size()), this);
    // An empty row header, which grdMainColWidthChanged later sizes to match the grid's row
    // indicators.
    m_sum->setVerticalHeaderItem(0, new QTableWidgetItem(QString()));
    m_sum->setObjectName(s("grdSum"));
    m_sum->horizontalHeader()->hide();
    m_sum->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // No scrollbars of its own; horizontal scrolling follows the grid through the header offset.
    m_sum->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sum->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sum->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_sum->setFocusPolicy(Qt::NoFocus);
    QPalette pal = m_sum->palette();
    // Takes the tooltip background, which sets the totals apart from the sheet.
    pal.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
    m_sum->setPalette(pal);
    m_sum->setFixedHeight(m_sum->verticalHeader()->defaultSectionSize() + 2 * m_sum->frameWidth());

    m_menu = new QMenu(m_grid);
    QAction *refresh = m_menu->addAction(s("更新计算"));
    refresh->setObjectName(s("pRefresh"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    // Added to the form as well, so F5 works wherever focus is inside the form, not only from the
    // open menu.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(refresh);
    m_menu->addSeparator();
    QAction *sort = m_menu->addAction(s("排序该列"));
    sort->setObjectName(s("popSort"));
    QAction *excel = m_menu->addAction(s("导至EXCEL"));
    excel->setObjectName(s("popExcel"));
    m_menu->addSeparator();
    QAction *all = m_menu->addAction(s("全部选中打印"));
    all->setObjectName(s("N3"));
    QAction *none = m_menu->addAction(s("全部取消打印"));
    none->setObjectName(s("N4"));
    m_menu->addSeparator();
    QAction *history = m_menu->addAction(s("工资来历"));
    history->setObjectName(s("popHistory"));
    // The lambda gives the year and month at the time of the import. Whether it is enabled is
    // decided once, at construction.
    addImportAction(m_menu, int(ImportForm::What::Salary), [this] { return std::pair<int, int>{year(), month()}; })
        ->setEnabled(payroll::mayChangeSalary(m_ws.login));
    m_grid->setContextMenu(m_menu);
    connect(refresh, &QAction::triggered, this, [this] { guarded(this, [&] { pRefreshClick(); }); });
    connect(sort, &QAction::triggered, this, [this] { m_grid->sortCurrentColumn(); });
    connect(excel, &QAction::triggered, this, [this] { guarded(this, [&] { popExcelClick(); }); });
    connect(all, &QAction::triggered, this, [this] { guarded(this, [&] { markAllForPrint(); }); });
    connect(none, &QAction::triggered, this, [this] { guarded(this, [&] { unmarkAllForPrint(); }); });
    connect(history, &QAction::triggered, this, [this] { showHistory(); });

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("年"), this));
    top->addWidget(m_year);
    top->addWidget(new QLabel(s("月"), this));
    top->addWidget(m_month);
    top->addWidget(m_init);
    top->addWidget(m_printBar);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_sum);
    resize(1000, 600);

    m_report.settings.titleSetup = s("设置");
    m_report.settings.titleStatus = s("状态");
    m_report.settings.titlePreview = s("预览");
    m_report.settings.jobTitle = s("打印报表");
    m_report.settings.generatingFormat = s("Generating page %p");
    m_report.settings.printingFormat = s("Printing page %p");
    m_report.settings.zoom = 100;
    attachReportWindows(m_report, this);

    // The sheet opens on the latest month that has rows (the previous month when none has, or when that
    // month lies outside the year list), not on an empty month beside a filled one.
    if (const auto [year, month] = payroll::latestSheetMonth(ws.session()); year > 0 && m_year->findText(QString::number(year)) >= 0) {
        m_year->setCurrentText(QString::number(year));
        // The index is the month minus one, since the items run from "1" to "12".
        m_month->setCurrentIndex(month - 1);
    }
    // Loaded before the pickers are connected, so the month set just above causes no second load.
    LoadSheet();
    connect(m_year, &QComboBox::currentIndexChanged, this, [this] {
        // The row being edited is written first (a refusal is shown; the other month is read all the same).
        m_grid->postCurrentRow();
        guarded(this, [&] { LoadSheet(); });
    });
    connect(m_month, &QComboBox::currentIndexChanged, this, [this] {
        // The row being edited is written first (a refusal is shown; the other month is read all the same).
        m_grid->postCurrentRow();
        guarded(this, [&] { LoadSheet(); });
    });
    connect(m_init, &QPushButton::clicked, this, [this] { guarded(this, [&] { btnInitClick(); }); });
    connect(m_printBar, &QPushButton::clicked, this, [this] { guarded(this, [&] { btnPrintBarClick(); }); });
    // A resized or scrolled grid realigns the totals under their columns.
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { grdMainColWidthChanged(); });
    connect(m_grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { grdMainColWidthChanged(); });
}

TsalaryFrm::~TsalaryFrm() = default;

void TsalaryFrm::showHistory()
{
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return;
    // The record is found through the proxy row; a staffID of 0 or less opens no history.
    const int staffId = m_sheet->record(m_grid->sourceRow(current.row())).value(s("staffID")).toInt();
    if (staffId > 0)
        showPayHistory(this, m_ws, staffId, m_staffCodes.value(staffId), year(), month());
}

int TsalaryFrm::year() const { return m_year->currentText().toInt(); }
int TsalaryFrm::month() const { return m_month->currentText().toInt(); }

namespace {
// What the sheet of a month shows, read together off the GUI thread.
struct SheetRead
{
    // The month's items, kept for their names: an item with an empty name is not shown.
    QList<payroll::Item> items;
    // Staff codes by staffID, read for the computed staffCode column.
    QHash<int, QString> staffCodes;
    QList<RowStore::Row> rows;
    QVariantList sums;
};
} // namespace

void TsalaryFrm::LoadSheet()
{
    const int y = year(), m = month();
    // The same scope is used to read the rows and to adopt them.
    const RowScope scope{{{s("year"), y}, {s("month"), m}}, {s("staffID")}};
    // Read off the GUI thread with 取消, which leaves the sheet as it was.
    std::optional<SheetRead> read = readInBackground<SheetRead>(this, m_ws.dc.mainDb, readingText(), [&](const Db &db) {
        SheetRead r;
        // The session is built on the background connection, not on the workspace's session.
        const Session session{db, m_ws.login};
        r.items = payroll::monthItems(session, y, m);
        r.staffCodes = payroll::staffCodes(session, y, m);
        r.rows = m_sheet->readRows(db, scope);
        r.sums = payroll::monthSums(session, y, m);
        return r;
    });
    // When cancelled, nothing is replaced, not even the staff codes.
    if (!read)
        return;
    QHash<QString, QString> names;
    for (const payroll::Item &i : read->items)
        names.insert(i.code, i.name);
    // Set before adoptRows, because the staffCode column reads this map.
    m_staffCodes = read->staffCodes;
    m_sheet->setReadOnly(!payroll::mayChangeSalary(m_ws.login));
    m_sheet->adoptRows(scope, read->rows);
    QList<QPair<QString, QString>> shown{{s("staffCode"), s("工号姓名")}};
    // Items without a name are left out of the grid's columns.
    for (const QString &code : payroll::itemCodes())
        if (!names.value(code).isEmpty())
            shown.append({code, names.value(code)});
    shown.append({s("temprintt"), s("打印")});
    m_grid->showColumns(shown);
    m_grid->setColumnWidthByField(s("staffCode"), 101);
    // Every item gets 50 pixels, shown or not.
    for (const QString &code : payroll::itemCodes())
        m_grid->setColumnWidthByField(code, 50);
    // The sheet in staff-code order.
    m_grid->proxy()->sort(m_grid->columnOf(s("staffCode")));
    const QStringList fields = sheetFields();
    // A totals column is hidden exactly when its grid column is.
    for (int i = 0; i < fields.size(); ++i)
        m_sum->setColumnHidden(i, m_grid->isColumnHidden(m_grid->columnOf(fields[i])));
    showSums(read->sums);
    // Aligns the totals once the columns are known.
    grdMainColWidthChanged();
    m_grid->goFirst();
}

void TsalaryFrm::showSums(const QVariantList &sums)
{
    const QStringList fields = sheetFields();
    for (int i = 0; i < fields.size(); ++i) {
        QString text;
        // With no sums, the whole row is blank, 合计 included. Columns 1 to 21 take sums[0] to
        // sums[20] (column 5 shows sums[4]); later columns stay blank.
        if (!sums.isEmpty()) {
            if (i == 0)
                text = s("合计");
            else if (i <= 21)
                text = ResultTable::displayText(payroll::sheetColumn(fields[i], fields[i]), sums[i - 1]);
        }
        auto *item = new QTableWidgetItem(text);
        // The whole text is also the tooltip.
        item->setToolTip(text); // a total wider than its column is read whole here
        m_sum->setItem(0, i, item);
    }
}

void TsalaryFrm::grdMainColWidthChanged()
{
    // Each sum stands under its column.
    const QStringList fields = sheetFields();
    for (int i = 0; i < fields.size(); ++i)
        m_sum->setColumnWidth(i, m_grid->columnWidth(m_grid->columnOf(fields[i])));
    // Under the sheet's row indicators, an empty one of the same width.
    m_sum->verticalHeader()->setFixedWidth(m_grid->verticalHeader()->width());
    // The offset keeps the totals scrolled with the grid.
    m_sum->horizontalHeader()->setOffset(m_grid->horizontalHeader()->offset());
}

void TsalaryFrm::btnInitClick()
{
    if (!payroll::mayChangeSalary(m_ws.login)) {
        Dialogs::instance().message(this, payroll::noSheetRightText());
        return;
    }
    if (!m_grid->postCurrentRow())
        return;
    // An empty cancel text gives no cancel button. The dialog appears only if generation takes
    // longer than 400 ms.
    QProgressDialog progress(s("正在生成该月工资表……"), QString(), 0, 100, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    try {
        const BusyCursor busy;
        payroll::generateMonth(m_ws.session(), year(), month(), [&](int done, int steps) {
            // The maximum is set on each call from the step count the generation reports.
            progress.setMaximum(steps);
            progress.setValue(done);
        });
    } catch (const DbError &e) {
        // The progress dialog is closed before the message appears.
        progress.reset();
        Dialogs::instance().message(this, e.text());
        return;
    }
    progress.reset();
    // Reloads so the generated rows show.
    LoadSheet();
}

void TsalaryFrm::popExcelClick()
{
    if (!m_grid->postCurrentRow())
        return;
    // The sheet as the action gives it (the same table as `report salary --xlsx`): the named items titled by
    // their names, 打印 as "y", the sum row; each column as wide as the grid shows it.
    const ResultTable sheet = payroll::salarySheet(m_ws.session(), year(), month());
    if (sheet.rowCount() == 0) {
        Dialogs::instance().message(this, s("没有数据可供导出！"));
        return;
    }
    xlsx::Sheet layout = xlsx::wholeTable(sheet);
    for (xlsx::Column &c : layout.columns)
        c.widthChars = std::max(1, (m_grid->columnWidth(m_grid->columnOf(sheet.column(c.column).name)) + 6) / 7);
    ExportTableToExcel(this, sheet, layout);
}

void TsalaryFrm::pRefreshClick()
{
    if (!m_grid->postCurrentRow())
        return;
    // Posts the edited row, then reads the month again, formulas' results included.
    LoadSheet();
}

void TsalaryFrm::markAllForPrint()
{
    if (!m_grid->postCurrentRow())
        return;
    // Marks every row of the month in the database, then reloads to show the marks.
    payroll::markAll(m_ws.session(), year(), month(), true);
    LoadSheet();
}

void TsalaryFrm::unmarkAllForPrint()
{
    if (!m_grid->postCurrentRow())
        return;
    payroll::markAll(m_ws.session(), year(), month(), false);
    LoadSheet();
}

void TsalaryFrm::btnPrintBarClick()
{
    if (!m_grid->postCurrentRow())
        return;
    const int y = year(), m = month();
    const CurrentLogin login = m_ws.login;
    std::optional<payroll::SlipPrint> read = readInBackground<payroll::SlipPrint>(
        this, m_ws.dc.mainDb, readingText(), [&](const Db &db) { return payroll::slipPrint(Session{db, login}, y, m); });
    if (!read)
        return;
    payroll::SlipPrint &print = *read;
    // A number is never cut on a slip: the columns too narrow for what they would print are named, and
    // widened when the clerk agrees and may change the items.
    if (!print.narrow.isEmpty()) {
        // Without the right to change items, the narrow columns are named and nothing prints.
        if (!payroll::mayChangeSalary(login)) {
            Dialogs::instance().message(this, payroll::slipNarrowRefusal(print.narrow));
            return;
        }
        if (!Dialogs::instance().confirm(this, payroll::slipWidenQuestion(print.narrow))) {
            Dialogs::instance().message(this, payroll::slipNotWidenedText());
            return;
        }
        // After widening, the slips are read again; if columns are still narrow, the second check
        // stops the print.
        payroll::widenSlipColumns(m_ws.session(), y, m, print.narrow);
        read = readInBackground<payroll::SlipPrint>(this, m_ws.dc.mainDb, readingText(),
                                                    [&](const Db &db) { return payroll::slipPrint(Session{db, login}, y, m); });
        if (!read)
            return;
        if (!read->narrow.isEmpty()) { // changed meanwhile by someone else
            Dialogs::instance().message(this, payroll::slipNarrowRefusal(read->narrow));
            return;
        }
    }
    // A row wider than its paper would lose its last columns without a word: A3 is offered, a row wider
    // than A3 is not printed.
    if (print.paper.name.isEmpty()) {
        Dialogs::instance().message(this, payroll::slipTooWideText(print.rowWidthMm));
        return;
    }
    // Any paper other than A4 (A3) needs the clerk's consent.
    if (print.paper.name != QLatin1String("A4") && !Dialogs::instance().confirm(this, payroll::slipPaperQuestion(print.rowWidthMm))) {
        Dialogs::instance().message(this, payroll::slipNotPrintedText());
        return;
    }
    // Runs the report with the slip project and rows that were read.
    m_report.execute(print.project, s("report1"), print.rows);
}
