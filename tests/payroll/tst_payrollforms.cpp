#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"

#include "output/Report.h"
#include "output/gui/ReportHandlers.h"
#include "payroll/Formula.h"
#include "payroll/Salary.h"
#include "payroll/internal/SalaryDb.h"
#include "payroll/SalaryAnalyses.h"
#include "payroll/print/SlipPrint.h"
#include "payroll/gui/TItemFrm.h"
#include "payroll/gui/TsalaryFrm.h"
#include "payroll/gui/TrptSalaryFrm.h"
#include "widgets/ResultModel.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include "tests/support/Background.h"
#include "tests/support/TestDb.h"
#include "tests/support/Workshop.h"
#include "widgets/BackgroundRead.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"

#include <QAction>
#include <QFocusEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableWidget>
#include <QStyledItemDelegate>
#include <QTest>
#include <QThread>

#include <functional>

namespace {

void trigger(QWidget *form, const char *action) { form->findChild<QAction *>(QLatin1String(action))->trigger(); }

int rowOf(TMyDBGrid *grid, const QString &field, const QString &text)
{
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (cellText(grid, r, field) == text)
            return r;
    return -1;
}

// Picks an item of a drop-down list as the user does.
void pick(QComboBox *combo, const QString &text)
{
    combo->setCurrentIndex(combo->findText(text));
    emit combo->activated(combo->currentIndex());
}

QVariant stored(const Db &db, const QString &sql, const QVariantList &binds = {}) { return db.scalar(sql, binds); }

// Two workers (王小明 scanned 10 pieces at 2 in the month, 李四 nothing) in the form's month, whose items
// are January 2004's.
// The sheet's report runs write the PDF file `pdf`, without their setup and status windows.
void printsTo(TsalaryFrm *form, const QString &pdf)
{
    form->RvSystem1().overrideSetup = [pdf](ReportSystem &r, OverrideMode mode) {
        if (mode == OverrideMode::Show) {
            r.destination = ReportDestination::File;
            r.fileFormat = ReportFileFormat::Pdf;
            r.fileName = pdf;
        }
    };
    form->RvSystem1().overrideStatus = nullptr;
}

struct SheetMonth
{
    int year, month, wang, li;
    explicit SheetMonth(const Db &db)
    {
        const QDate prev = QDate::currentDate().addMonths(-1);
        year = prev.year();
        month = prev.month();
        payroll::copyLastSettings(db, year, month);
        wang = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}}).toInt();
        li = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李四")}}).toInt();
        const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}}).toInt();
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("price"), 2}, {s("printt"), 1}});
        const int bundle = schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("Qty"), 10}}).toInt();
        db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) VALUES (?, ?, ?, 1, 1)"),
               {wang, QDate(year, month, 3), bundle});
    }
};

} // namespace

class TestPayrollForms : public QObject
{
    Q_OBJECT
private slots:
    // The items of a month: the copy and its rights, the unnamed rule, B00 locked, a bad formula refused
    // with its token, and the total print width.
    void itemForm_data() { addBackendAndRightRows(); }
    void itemForm()
    {
        QFETCH(QString, backend);
        QFETCH(int, rightType);
        if (rightType == 0)
            return; // the main window refuses the command (the registers test)
        Workshop w(backend, rightType);
        auto *form = w.open<TItemFrm>("acItem");
        const QDate prev = QDate::currentDate().addMonths(-1);
        QCOMPARE(form->year(), prev.year());
        QCOMPARE(form->month(), prev.month());
        TMyDBGrid *grid = form->grdMain();
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(form->lblSumW()->text(), s("20"));
        form->btnCopy()->click();
        if (rightType == 2) {
            QCOMPARE(w.dialogs.messages, QStringList{s("您没有设置工资项目的权限！")});
            QCOMPARE(grid->model()->rowCount(), 0);
            // Nor the staff-code width: the box is read-only, and a width put into it all the same is refused
            // by the action, the box showing what is stored again.
            QVERIFY(form->dbCodeW()->isReadOnly());
            form->dbCodeW()->setText(s("25"));
            QFocusEvent leave(QEvent::FocusOut); // leaving the box saves it
            QApplication::sendEvent(form->dbCodeW(), &leave);
            QCOMPARE(payroll::staffCodeWidth(w.dc.mainDb), 20);
            QCOMPARE(form->dbCodeW()->text(), s("20"));
            QCOMPARE(w.dialogs.messages.value(1), s("您没有设置工资项目的权限！"));
            // A month with items shows them read-only.
            payroll::copyLastSettings(w.dc.mainDb, form->year(), form->month());
            form->LoadMonth();
            QCOMPARE(grid->model()->rowCount(), 26);
            QVERIFY(!typeCell(grid, 0, s("ItemName"), s("x")));
            return;
        }
        QCOMPARE(w.dialogs.messages, QStringList());
        QCOMPARE(grid->model()->rowCount(), 26);
        QCOMPARE(cellText(grid, 0, s("NameType")), s("数值"));
        QCOMPARE(cellText(grid, 5, s("NameType")), s("金额类"));
        QCOMPARE(cellText(grid, 21, s("NameType")), s("文字说明"));
        QCOMPARE(form->lblSumW()->text(), QString::number(20 + 14 * 3 + 18 + 16 + 14 * 3 + 18 + 14 + 16 + 18 + 30));
        QCOMPARE(grid->model()->index(5, grid->columnOf(s("ItemCode"))).data(Qt::BackgroundRole).value<QColor>(), QColor(166, 202, 240));
        QCOMPARE(grid->model()->index(5, grid->columnOf(s("printWidth"))).data(Qt::BackgroundRole).value<QColor>(), QColor(166, 202, 240));
        QVERIFY(!grid->model()->index(6, grid->columnOf(s("ItemName"))).data(Qt::BackgroundRole).isValid());

        // An edit leaves the columns as they are (a long name is the cell's tooltip, not a wider column).
        QList<int> widths;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            widths << grid->columnWidth(c);
        const int a01 = rowOf(grid, s("ItemCode"), s("A01"));
        QVERIFY(typeCell(grid, a01, s("ItemName"), s("出勤天数（含节假日加班与调休）")));
        leaveRow(grid);
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            QCOMPARE(grid->columnWidth(c), widths[c]);

        // B00: only the print width.
        standOn(grid, 5, s("ItemName"));
        QVERIFY(!typeCell(grid, 5, s("ItemName"), s("x")));
        QVERIFY(typeCell(grid, 5, s("printWidth"), s("20")));
        leaveRow(grid);
        QCOMPARE(form->lblSumW()->text(), QString::number(20 + 14 * 3 + 20 + 16 + 14 * 3 + 18 + 14 + 16 + 18 + 30));

        // A formula with a quote is refused with its token; nothing is written.
        const int b02 = rowOf(grid, s("ItemCode"), s("B02"));
        standOn(grid, b02, s("expression"));
        QVERIFY(typeCell(grid, b02, s("expression"), s("iif(A02=0,50,0)'")));
        leaveRow(grid);
        QVERIFY2(w.dialogs.messages.value(0).contains(s("“'”")), qPrintable(w.dialogs.messages.join(u'|')));
        press(grid, Qt::Key_Escape);
        press(grid, Qt::Key_Escape);
        QCOMPARE(stored(w.dc.mainDb, s("SELECT expression FROM defItem WHERE year=? AND month=? AND ItemCode='B02'"),
                        {form->year(), form->month()}).toString(), s("iif(A02=0,50,0)"));

        // An unnamed item loses its expression and print width.
        standOn(grid, 6, s("ItemName"));
        QVERIFY(typeCell(grid, 6, s("ItemName"), QString()));
        leaveRow(grid);
        QSqlQuery q = w.dc.mainDb.exec(s("SELECT expression, printWidth FROM defItem WHERE year=? AND month=? AND ItemCode='B01'"),
                                       {form->year(), form->month()});
        QVERIFY(q.next());
        QVERIFY(q.value(0).toString().isEmpty());
        QCOMPARE(q.value(1).toInt(), 0);
    }

    // Generating, editing with the row recalculation, the second save refused, F5, marks and the sum row.
    void sheetForm_data() { addBackendRows(); }
    void sheetForm()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 1);
        const SheetMonth m(w.dc.mainDb);
        auto *form = w.open<TsalaryFrm>("acSalary");
        TMyDBGrid *grid = form->grdMain();
        QCOMPARE(grid->model()->rowCount(), 0);
        form->btnInit()->click();
        QCOMPARE(w.dialogs.messages, QStringList());
        QCOMPARE(grid->model()->rowCount(), 2);
        // In staff-code order, titled by the item names, unnamed items hidden.
        QCOMPARE(cellText(grid, 0, s("staffCode")), s("李四"));
        QCOMPARE(cellText(grid, 1, s("staffCode")), s("王小明"));
        QCOMPARE(grid->model()->headerData(grid->columnOf(s("A01")), Qt::Horizontal).toString(), s("出勤天数"));
        QVERIFY(grid->isColumnHidden(grid->columnOf(s("A04"))));
        QCOMPARE(cellText(grid, 1, s("B00")), s("20"));
        QCOMPARE(cellText(grid, 1, s("B02")), s("50"));
        QCOMPARE(cellText(grid, 1, s("B10")), s("70"));
        QCOMPARE(cellText(grid, 0, s("B00")), QString()); // zero shows nothing
        QCOMPARE(form->grdSum()->item(0, 0)->text(), s("合计"));
        QCOMPARE(form->grdSum()->item(0, 1 + 5)->text(), s("20")); // B00
        QCOMPARE(form->grdSum()->item(0, 1 + 5)->toolTip(), s("20")); // whole, however narrow its column
        QCOMPARE(form->grdSum()->item(0, 1 + 5 + 10)->text(), s("120")); // B10

        // A02 of 王小明 typed: his formulas follow on the server, shown after F5.
        QVERIFY(typeCell(grid, 1, s("A02"), s("1.5")));
        leaveRow(grid);
        QCOMPARE(w.dialogs.messages, QStringList());
        QCOMPARE(stored(w.dc.mainDb, s("SELECT B02 FROM datSalary WHERE staffID=?"), {m.wang}).toDouble(), 0.0);
        QCOMPARE(stored(w.dc.mainDb, s("SELECT changedd FROM datSalary WHERE staffID=?"), {m.wang}).toInt(), 1);
        QCOMPARE(cellText(grid, 1, s("B02")), s("50"));
        // A second save before refreshing is refused, saying why (the row's own recalculation, not another
        // user), and the typed value stays in the row; the first save stands.
        QVERIFY(typeCell(grid, 1, s("A03"), s("2")));
        leaveRow(grid);
        QCOMPARE(w.dialogs.messages.size(), 1);
        QVERIFY2(w.dialogs.messages.first().contains(s("更新计算")) && !w.dialogs.messages.first().contains(s("其他用户")),
                 qPrintable(w.dialogs.messages.first()));
        QCOMPARE(cellText(grid, 1, s("A03")), s("2"));
        QCOMPARE(stored(w.dc.mainDb, s("SELECT A03 FROM datSalary WHERE staffID=?"), {m.wang}).toDouble(), 0.0);
        w.dialogs.messages.clear();
        press(grid, Qt::Key_Escape);
        press(grid, Qt::Key_Escape);
        trigger(form, "pRefresh");
        QCOMPARE(cellText(grid, 1, s("A02")), s("1.5"));
        QCOMPARE(cellText(grid, 1, s("B02")), QString());
        QCOMPARE(cellText(grid, 1, s("A03")), QString());
        QVERIFY(typeCell(grid, 1, s("A03"), s("2")));
        leaveRow(grid);
        QCOMPARE(w.dialogs.messages, QStringList());

        // A new generation keeps the typed default of the changed row, formulas apply to all.
        form->btnInit()->click();
        QCOMPARE(cellText(grid, 1, s("A02")), s("1.5"));
        QCOMPARE(cellText(grid, 1, s("B01")), s("16")); // round(A03*8,2)

        trigger(form, "N3");
        QCOMPARE(cellText(grid, 0, s("temprintt")), s("y"));
        QCOMPARE(stored(w.dc.mainDb, s("SELECT sum(temprintt) FROM datSalary")).toInt(), 2);
        trigger(form, "N4");
        QCOMPARE(stored(w.dc.mainDb, s("SELECT sum(temprintt) FROM datSalary")).toInt(), 0);
        // No row can be added or deleted.
        standOn(grid, 1, s("A01"));
        press(grid, Qt::Key_Down);
        QCOMPARE(grid->model()->rowCount(), 2);
    }

    // The grid shows what the sheet's action gives the command line and the export, cell by cell: the
    // order of names with numbers inside (工人2 before 工人10), exact half-away rounding (1.005, 2.675),
    // nothing for zero, the print mark as "y", the sum row.
    void sheetAsTheActionGivesIt_data() { addBackendRows(); }
    void sheetAsTheActionGivesIt()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 1);
        const Db &db = w.dc.mainDb;
        const SheetMonth m(db);
        const int ten = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("工人10")}}).toInt();
        const int two = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("工人2")}}).toInt();
        auto *form = w.open<TsalaryFrm>("acSalary");
        TMyDBGrid *grid = form->grdMain();
        form->btnInit()->click();
        db.run(s("UPDATE datSalary SET A02=1.005, B02=2.675, temprintt=1 WHERE staffID=?"), {two});
        db.run(s("UPDATE datSalary SET A02=0.5 WHERE staffID=?"), {ten});
        trigger(form, "pRefresh");
        const ResultTable sheet = payroll::salarySheet(db, m.year, m.month);
        QStringList shown, given;
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            QStringList line, expected;
            for (int v = 0, k = 0; v < grid->model()->columnCount(); ++v) {
                const int c = grid->horizontalHeader()->logicalIndex(v);
                if (grid->isColumnHidden(c))
                    continue;
                if (r == 0)
                    QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(), sheet.column(k).caption);
                const QModelIndex idx = grid->model()->index(r, c);
                line << qobject_cast<QStyledItemDelegate *>(grid->itemDelegateForIndex(idx))->displayText(idx.data(Qt::EditRole), QLocale());
                expected << sheet.text(r, k++);
            }
            shown << line.join(QLatin1Char('|'));
            given << expected.join(QLatin1Char('|'));
        }
        QCOMPARE(shown, given);
        QCOMPARE(sheet.rowCount(), 4);
        QCOMPARE(sheet.text(0, 0), s("工人2")); // 工 (gong) before 李 and 王
        QCOMPARE(sheet.text(1, 0), s("工人10"));
        const int a02 = sheet.columnIndex(s("A02")), b02 = sheet.columnIndex(s("B02")), mark = sheet.columnIndex(s("temprintt"));
        QCOMPARE(sheet.text(0, a02), s("1.01"));
        QCOMPARE(sheet.text(0, b02), s("2.68"));
        QCOMPARE(sheet.text(1, a02), s(".5"));
        QCOMPARE(sheet.text(1, sheet.columnIndex(s("B00"))), QString()); // no piece work: zero shows nothing
        QCOMPARE(sheet.text(0, mark), s("y"));
        QCOMPARE(sheet.text(1, mark), QString());
        // The sum row under the grid is the action's totals row.
        for (int k = 1; k < sheet.columnCount() - 1; ++k) {
            const int c = int(payroll::itemCodes().indexOf(sheet.column(k).name)) + 1;
            QCOMPARE(form->grdSum()->item(0, c)->text(), sheet.totalsText(k));
        }
        QCOMPARE(sheet.totalsText(a02), s("1.51"));

        // 导至EXCEL writes the same table: the item names as titles, 打印 as "y", numbers as numbers.
        const QString file = w.dir.filePath(s("工资表.xlsx"));
        w.dialogs.setNextFileName(file);
        trigger(form, "popExcel");
        QProcess py;
        py.start(s("/usr/bin/python3"), {s("-c"), s("import sys, openpyxl\n"
                                                    "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                    "for row in ws.iter_rows(max_row=2):\n"
                                                    "    print('|'.join('' if c.value is None else str(c.value) for c in row))\n"),
                                         file});
        QVERIFY(py.waitForFinished(30000));
        const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(s("工号姓名|出勤天数|")) && lines[0].endsWith(s("|打印")), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(s("工人2|")) && lines[1].contains(s("|1.01|")) && lines[1].endsWith(s("|y")), qPrintable(lines[1]));
    }

    // Saving a row and working out its formulas are one write: when the formulas cannot be worked out,
    // the row is not saved either, and the clerk is told.
    void sheetRowAndFormulasOneWrite_data() { addBackendRows(); }
    void sheetRowAndFormulasOneWrite()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 1);
        const SheetMonth m(w.dc.mainDb);
        auto *form = w.open<TsalaryFrm>("acSalary");
        TMyDBGrid *grid = form->grdMain();
        form->btnInit()->click();
        // Another writer left a formula the pass refuses.
        w.dc.mainDb.run(s("UPDATE defItem SET expression='A01;' WHERE year=? AND month=? AND ItemCode='B02'"), {m.year, m.month});
        QVERIFY(typeCell(grid, 1, s("A02"), s("1.5")));
        leaveRow(grid);
        QCOMPARE(w.dialogs.messages.size(), 1);
        QVERIFY2(w.dialogs.messages.first().contains(s("B02")), qPrintable(w.dialogs.messages.first()));
        QCOMPARE(stored(w.dc.mainDb, s("SELECT A02 FROM datSalary WHERE staffID=?"), {m.wang}).toDouble(), 0.0);
        QCOMPARE(stored(w.dc.mainDb, s("SELECT changedd FROM datSalary WHERE staffID=?"), {m.wang}).toInt(), 0);
    }

    // The sheet opens on the previous month while no month has rows, then on the latest month that has.
    void opensOnLatestMonthWithRows()
    {
        Workshop w(s("sqlite"), 1);
        const QDate previous = QDate::currentDate().addMonths(-1), current = QDate::currentDate();
        auto *form = w.open<TsalaryFrm>("acSalary");
        QCOMPARE(form->cbbMonth()->currentText().toInt(), previous.month());
        form->close();
        payroll::copyLastSettings(w.dc.mainDb, current.year(), current.month());
        schema::insert(w.dc.mainDb, s("objStaff"), {{s("StaffCode"), s("王小明")}});
        payroll::generateMonth(w.dc.mainDb, current.year(), current.month());
        form = w.open<TsalaryFrm>("acSalary");
        QCOMPARE(form->cbbYear()->currentText().toInt(), current.year());
        QCOMPARE(form->cbbMonth()->currentText().toInt(), current.month());
        QCOMPARE(form->grdMain()->model()->rowCount(), 1);
    }

    // Right type 2 reads the sheet but neither generates nor edits.
    void sheetRights_data() { addBackendRows(); }
    void sheetRights()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 2);
        const SheetMonth m(w.dc.mainDb);
        payroll::generateMonth(w.dc.mainDb, m.year, m.month);
        auto *form = w.open<TsalaryFrm>("acSalary");
        form->btnInit()->click();
        QCOMPARE(w.dialogs.messages, QStringList{s("您没有操作工资表的权限！")});
        QCOMPARE(form->grdMain()->model()->rowCount(), 2);
        QVERIFY(!typeCell(form->grdMain(), 0, s("A01"), s("3")));
        trigger(form, "N3"); // marks are for everyone
        QCOMPARE(stored(w.dc.mainDb, s("SELECT sum(temprintt) FROM datSalary")).toInt(), 2);
    }

    // Pay slip columns from the staff-code width and the print widths, in inches, from the left margin on;
    // a print to PDF of the marked rows.
    void paySlip_data() { addBackendRows(); }
    void paySlip()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 1);
        const SheetMonth m(w.dc.mainDb);
        const Db &db = w.dc.mainDb;
        payroll::setStaffCodeWidth(db, 30);
        db.run(s("UPDATE defItem SET printWidth=0 WHERE year=? AND month=?"), {m.year, m.month});
        db.run(s("UPDATE defItem SET printWidth=15 WHERE year=? AND month=? AND ItemCode='A01'"), {m.year, m.month});
        db.run(s("UPDATE defItem SET printWidth=20 WHERE year=? AND month=? AND ItemCode='B00'"), {m.year, m.month});
        payroll::generateMonth(db, m.year, m.month);
        db.run(s("UPDATE datSalary SET temprintt=1 WHERE staffID=?"), {m.wang});

        ReportProject project;
        project.setProjectFile(reportFile(s("rptBar.rav")));
        project.open();
        payroll::placeSlipColumns(project, payroll::slipColumns(db, m.year, m.month));
        const QString page = s("report1.page1");
        const auto box = [&](const char *name) { return project.component(page, QLatin1String(name)).box; };
        QCOMPARE(project.component(page, s("Text1")).text, s("部门姓名"));
        QCOMPARE(box("DataText1").left(), 8 / 25.4);
        QCOMPARE(box("DataText1").width(), 30 / 25.4);
        QCOMPARE(box("Text2").left(), 38 / 25.4);
        QCOMPARE(box("DataText2").width(), 15 / 25.4);
        QCOMPARE(project.component(page, s("Text2")).text, s("出勤天数"));
        QCOMPARE(box("Text7").left(), 53 / 25.4);
        QCOMPARE(box("DataText7").width(), 20 / 25.4);
        for (int n = 3; n <= 27; ++n)
            if (n != 7) {
                QVERIFY(!project.component(page, QStringLiteral("Text%1").arg(n)).visible);
                QVERIFY(!project.component(page, QStringLiteral("DataText%1").arg(n)).visible);
            }

        auto *form = w.open<TsalaryFrm>("acSalary");
        const QString pdf = w.dir.filePath(s("slips.pdf"));
        printsTo(form, pdf);
        QCOMPARE(form->RvSystem1().settings.jobTitle, s("打印报表"));
        form->btnPrintBar()->click();
        QCOMPARE(w.dialogs.messages, QStringList());
        QProcess p;
        p.start(s("pdftotext"), {pdf, s("-")});
        QVERIFY(p.waitForFinished());
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(text.contains(s("王小明")) && !text.contains(s("李四")) && text.contains(s("计件工资")) &&
                     text.contains(s("出勤天数")) && !text.contains(s("全勤奖")),
                 qPrintable(text));
    }

    // A slip row wider than A4 landscape between its margins (8 mm either side: 281 mm) is never cut
    // silently: 工资设置 says so beside 总宽度, printing offers A3 (declined: nothing printed) and refuses a
    // row wider than A3 holds (404 mm).
    void slipWiderThanPaper_data()
    {
        QTest::addColumn<int>("b00Width"); // with the staff code's 30 and A01's 15 mm
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("paper"); // of the file written; empty: nothing written
        QTest::newRow("fills A4 to its margins") << 236 << false << false << s("A4");
        QTest::newRow("A3 taken") << 237 << true << true << s("A3");
        QTest::newRow("A3 declined") << 268 << true << false << QString();
        QTest::newRow("fills A3 to its margins") << 359 << true << true << s("A3");
        QTest::newRow("wider than A3") << 360 << false << false << QString();
    }
    void slipWiderThanPaper()
    {
        QFETCH(int, b00Width);
        QFETCH(bool, asked);
        QFETCH(bool, accept);
        QFETCH(QString, paper);
        Workshop w(s("sqlite"), 1);
        const SheetMonth m(w.dc.mainDb);
        const Db &db = w.dc.mainDb;
        payroll::setStaffCodeWidth(db, 30);
        db.run(s("UPDATE defItem SET printWidth=0 WHERE year=? AND month=?"), {m.year, m.month});
        db.run(s("UPDATE defItem SET printWidth=15 WHERE year=? AND month=? AND ItemCode='A01'"), {m.year, m.month});
        db.run(s("UPDATE defItem SET printWidth=? WHERE year=? AND month=? AND ItemCode='B00'"), {b00Width, m.year, m.month});
        payroll::generateMonth(db, m.year, m.month);
        db.run(s("UPDATE datSalary SET temprintt=1"));

        auto *settings = w.open<TItemFrm>("acItem");
        settings->cbbYear()->setCurrentText(QString::number(m.year));
        settings->cbbMonth()->setCurrentIndex(m.month - 1);
        QCOMPARE(settings->lblWidthNote()->isVisibleTo(settings), b00Width + 45 > 281);

        auto *form = w.open<TsalaryFrm>("acSalary");
        const QString pdf = w.dir.filePath(s("wide.pdf"));
        printsTo(form, pdf);
        w.dialogs.messages.clear();
        w.dialogs.setNextConfirm(accept);
        form->btnPrintBar()->click();
        // 否 says that nothing was printed and how to print on A4.
        QCOMPARE(w.dialogs.messages.size(), paper == s("A4") ? 0 : asked && !accept ? 2 : 1);
        if (!w.dialogs.messages.isEmpty())
            QCOMPARE(w.dialogs.messages.first().contains(s("A3")) && w.dialogs.messages.first().contains(s("毫米")), true);
        QCOMPARE(w.dialogs.messages.value(0).endsWith(s("吗？")), asked);
        if (asked && !accept)
            QVERIFY(w.dialogs.messages.last().startsWith(s("没有打印工资条")));
        QCOMPARE(QFile::exists(pdf), !paper.isEmpty());
        if (paper.isEmpty())
            return;
        QProcess info;
        info.start(s("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished());
        const QString pageSize = QString::fromUtf8(info.readAllStandardOutput());
        // Landscape: A4 842 × 595 points, A3 1191 × 842.
        QVERIFY2(pageSize.contains(paper == s("A4") ? s("842") : s("1191")), qPrintable(pageSize));
        QProcess text;
        text.start(s("pdftotext"), {pdf, s("-")});
        QVERIFY(text.waitForFinished());
        QVERIFY(QString::fromUtf8(text.readAllStandardOutput()).contains(s("计件工资"))); // B00, the last column
    }

    // A value on a slip is never shrunk or cut: 工资设置 names the items too narrow for the month's
    // values (a piece wage of 5924.37 in 8 mm, a bank's name in 10 mm); printing widens them when the clerk
    // agrees, and otherwise prints nothing, naming what each needs. The row starts inside the margin.
    void slipNeverCutsAValue_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("rightType");
        QTest::addColumn<bool>("widen"); // the answer to the question (asked of whoever may change items)
        for (const QString &backend : configuredBackends()) {
            const QByteArray b = backend.toUtf8();
            QTest::newRow(b + " widened") << backend << 1 << true;
            QTest::newRow(b + " declined") << backend << 1 << false;
            QTest::newRow(b + " may not widen") << backend << 2 << false;
        }
    }
    void slipNeverCutsAValue()
    {
        QFETCH(QString, backend);
        QFETCH(int, rightType);
        QFETCH(bool, widen);
        Workshop w(backend, rightType);
        const SheetMonth m(w.dc.mainDb);
        const Db &db = w.dc.mainDb;
        payroll::setStaffCodeWidth(db, 30);
        db.run(s("UPDATE defItem SET printWidth=0 WHERE year=? AND month=?"), {m.year, m.month});
        db.run(s("UPDATE defItem SET printWidth=8 WHERE year=? AND month=? AND ItemCode='B00'"), {m.year, m.month});
        db.run(s("UPDATE defItem SET ItemName=?, expression=?, printWidth=10 WHERE year=? AND month=? AND ItemCode='T01'"),
               {s("开户行"), s("工行卡"), m.year, m.month});
        payroll::generateMonth(db, m.year, m.month);
        db.run(s("UPDATE datSalary SET B00=5924.37, temprintt=1 WHERE staffID=?"), {m.wang});
        const auto widths = [&] {
            return stored(db, s("SELECT printWidth FROM defItem WHERE year=? AND month=? AND ItemCode='B00'"), {m.year, m.month}).toInt() * 1000 +
                   stored(db, s("SELECT printWidth FROM defItem WHERE year=? AND month=? AND ItemCode='T01'"), {m.year, m.month}).toInt();
        };

        // 工资设置 shows both before anyone prints (李四's row, not marked, counts too).
        const QList<payroll::SlipNarrowColumn> narrow = payroll::narrowSlipColumns(Session{db, administratorLogin()}, m.year, m.month);
        QCOMPARE(narrow.size(), 2);
        QCOMPARE(narrow[0].field, s("B00"));
        QVERIFY(narrow[0].neededMm > 12 && narrow[0].neededMm < 18); // "5924.37" at 9 points
        QCOMPARE(narrow[1].field, s("T01"));
        QVERIFY(narrow[1].neededMm > 10 && narrow[1].neededMm < 14);
        if (rightType == 1) {
            auto *settings = w.open<TItemFrm>("acItem");
            settings->cbbYear()->setCurrentText(QString::number(m.year));
            settings->cbbMonth()->setCurrentIndex(m.month - 1);
            QVERIFY(settings->lblWidthNote()->isVisibleTo(settings));
            QVERIFY2(settings->lblWidthNote()->text().contains(s("计件工资（B00）宽8毫米，需要%1毫米").arg(narrow[0].neededMm)) &&
                         settings->lblWidthNote()->text().contains(s("开户行（T01）宽10毫米")),
                     qPrintable(settings->lblWidthNote()->text()));
        }

        auto *form = w.open<TsalaryFrm>("acSalary");
        const QString pdf = w.dir.filePath(s("slips.pdf"));
        printsTo(form, pdf);
        w.dialogs.messages.clear();
        w.dialogs.setNextConfirm(widen);
        form->btnPrintBar()->click();
        QCOMPARE(QFile::exists(pdf), widen);
        if (!widen) {
            QCOMPARE(widths(), 8 * 1000 + 10);
            QVERIFY2(w.dialogs.messages.last().startsWith(s("没有打印工资条")), qPrintable(w.dialogs.messages.join(QLatin1Char('|'))));
            QVERIFY(w.dialogs.messages.first().contains(s("计件工资（B00）宽8毫米，需要%1毫米").arg(narrow[0].neededMm)));
            QCOMPARE(w.dialogs.messages.size(), rightType == 1 ? 2 : 1); // the question, then what 否 leaves
            return;
        }
        QCOMPARE(widths(), narrow[0].neededMm * 1000 + narrow[1].neededMm);
        QProcess p;
        p.start(s("pdftotext"), {s("-bbox"), pdf, s("-")});
        QVERIFY(p.waitForFinished());
        const QString html = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(html.contains(s(">5924.37<")) && html.contains(s(">工行卡<")) && !html.contains(QChar(0x2026)), qPrintable(html));
        // 王小明 starts at the margin, not at the sheet's edge.
        const QRegularExpressionMatch name = QRegularExpression(s("xMin=\"([\\d.]+)\"[^>]*>王小明<")).match(html);
        QVERIFY2(name.hasMatch() && name.captured(1).toDouble() >= 8 / 25.4 * 72, qPrintable(html));
    }

    // The analyses: the item picked by name after a month, the bands with their chart, the group averages;
    // another month clears the choice and the grid keeps its result.
    void analyses_data() { addBackendRows(); }
    void analyses()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 2);
        const SheetMonth m(w.dc.mainDb);
        payroll::generateMonth(w.dc.mainDb, m.year, m.month);
        auto *grade = w.open<TrptSgradeFrm>("acRptSgrade");
        QCOMPARE(grade->cbbYear()->currentText(), QString::number(QDate::currentDate().year()));
        QCOMPARE(grade->cbbItem()->count(), 0);
        grade->cbbYear()->setCurrentText(QString::number(m.year));
        grade->cbbMonth()->setCurrentIndex(m.month - 1);
        QCOMPARE(grade->cbbItem()->count(), 13);
        QCOMPARE(grade->cbbItem()->currentIndex(), -1);
        pick(grade->cbbItem(), s("应发工资"));
        QCOMPARE(w.dialogs.messages, QStringList());
        TMyDBGrid *grid = grade->grdMain();
        QCOMPARE(grid->model()->rowCount(), 1); // 李四 50 and 王小明 70: one band
        QCOMPARE(grid->model()->index(0, grid->columnOf(s("colName"))).data().toString(), payroll::bandLabel(100));
        QCOMPARE(grid->model()->index(0, grid->columnOf(s("manQty"))).data().toString(), s("2"));
        QVERIFY(grid->isColumnHidden(grid->columnOf(s("colOrder"))));
        auto *series = qobject_cast<QBarSeries *>(grade->chart()->chart()->series().value(0));
        QVERIFY(series);
        QCOMPARE(series->barSets().value(0)->at(0), 2.0);
        // Exported from its menu, as every analysis.
        QVERIFY(grid->findChild<QAction *>(s("popExcel")) || grade->findChild<QAction *>(s("popExcel")));
        // A text item is refused with a message, and nothing of the previous item stays on screen.
        pick(grade->cbbItem(), s("备注"));
        QCOMPARE(w.dialogs.messages.size(), 1);
        QCOMPARE(grid->model()->rowCount(), 0);
        QVERIFY(grade->chart()->chart()->series().isEmpty());
        // Another month offers its own items, none picked yet.
        grade->cbbMonth()->setCurrentIndex(m.month == 1 ? 1 : 0);
        QCOMPARE(grade->cbbItem()->currentIndex(), -1);
        QCOMPARE(grid->model()->rowCount(), 0);
        grade->close();

        auto *group = w.open<TrptSgroupFrm>("acRptSgroup");
        group->cbbYear()->setCurrentText(QString::number(m.year));
        group->cbbMonth()->setCurrentIndex(m.month - 1);
        pick(group->cbbItem(), s("计件工资"));
        // Both workers are without a department: no group.
        QCOMPARE(group->grdMain()->model()->rowCount(), 0);
        const int dept = schema::insert(w.dc.mainDb, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        w.dc.mainDb.run(s("UPDATE objStaff SET DeptID=?, GroupNo=3"), {dept});
        pick(group->cbbItem(), s("计件工资"));
        QCOMPARE(group->grdMain()->model()->rowCount(), 1);
        QCOMPARE(group->grdMain()->model()->headerData(2, Qt::Horizontal).toString(), s("平均工资"));
        QCOMPARE(group->tdMain()->table().value(0, 2).toDouble(), 10.0);
    }

    // The salary sheet and the salary analyses read in the background: 取消 keeps what the window shows
    // although the sheet changed meanwhile (its sums too); a read left to run shows the progress window,
    // then the new values.
    void readsInTheBackground_data() { addBackendRows(); }
    void readsInTheBackground()
    {
        QFETCH(QString, backend);
        Workshop w(backend, -1);
        const SheetMonth m(w.dc.mainDb);
        payroll::generateMonth(w.dc.mainDb, m.year, m.month);
        const auto slowly = [&](bool cancel, const std::function<void()> &read) {
            if (cancel)
                setBeforeBackgroundRead([](const Db &own) { own.exec(background::slowStatement(own)).next(); });
            else
                setBeforeBackgroundRead([](const Db &) { QThread::msleep(700); });
            bool shown = false;
            background::lookForProgress(&shown, cancel, cancel ? 500 : 450);
            read();
            setBeforeBackgroundRead({});
            return shown;
        };
        const auto raise = [&] { w.dc.mainDb.run(s("UPDATE datSalary SET B03 = B03 + 100, B10 = B10 + 100")); };

        auto *form = w.open<TsalaryFrm>("acSalary");
        TMyDBGrid *grid = form->grdMain();
        const auto shown = [&] {
            return QStringList{cellText(grid, 1, s("B03")), cellText(grid, 1, s("B10")), form->grdSum()->item(0, 1 + 5 + 3)->text()};
        };
        const QStringList before = shown();
        QCOMPARE(before, (QStringList{QString(), s("70"), QString()}));
        raise();
        QVERIFY(slowly(true, [&] { trigger(form, "pRefresh"); }));
        QCOMPARE(shown(), before);
        QVERIFY(slowly(false, [&] { trigger(form, "pRefresh"); }));
        QCOMPARE(shown(), (QStringList{s("100"), s("170"), s("200")}));
        form->close();

        auto *grade = w.open<TrptSgradeFrm>("acRptSgrade");
        grade->cbbYear()->setCurrentText(QString::number(m.year));
        grade->cbbMonth()->setCurrentIndex(m.month - 1);
        pick(grade->cbbItem(), s("应发工资"));
        const auto bands = [&] { return grade->tdMain()->table().rowCount() ? grade->tdMain()->table().value(0, 0).toInt() : 0; };
        QCOMPARE(bands(), 200); // 150 and 170
        raise();
        QVERIFY(slowly(true, [&] { pick(grade->cbbItem(), s("应发工资")); }));
        QCOMPARE(bands(), 200);
        QVERIFY(slowly(false, [&] { pick(grade->cbbItem(), s("应发工资")); }));
        QCOMPARE(bands(), 300);
        QCOMPARE(w.dialogs.messages, QStringList());
    }
};

QORVEL_TEST_MAIN(TestPayrollForms)
#include "tst_payrollforms.moc"
