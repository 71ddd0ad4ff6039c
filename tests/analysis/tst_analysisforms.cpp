#include "tests/support/TestMain.h"
#include "analysis/AnalysisForms.h"
#include "tests/support/TestDb.h"
#include "tests/support/Workshop.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

const QDate day(2026, 3, 9);

// Two workers in 车缝 with a day of scans on order A01 (step 1 裁片 at 1.5), one of them also by hand on
// step 2 整烫 (0.25); a third worker without work.
void addWork(const Db &db)
{
    const int dept = db.insert(s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
    const int zhang = db.insert(s("objStaff"), {{s("StaffCode"), s("张三")}, {s("DeptID"), dept}, {s("GroupNo"), 1}, {s("LevelSalary"), 3000}}).toInt();
    const int li = db.insert(s("objStaff"), {{s("StaffCode"), s("李四")}, {s("DeptID"), dept}, {s("GroupNo"), 2}}).toInt();
    db.insert(s("objStaff"), {{s("StaffCode"), s("王五")}, {s("DeptID"), dept}, {s("GroupNo"), 2}});
    const int cut = db.insert(s("objProcess"), {{s("ProcessCode"), s("裁片")}}).toInt();
    const int press = db.insert(s("objProcess"), {{s("ProcessCode"), s("整烫")}}).toInt();
    const int make = db.insert(s("objMake"), {{s("MakeCode"), s("A01")}, {s("qty"), 100}}).toInt();
    db.insert(s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), cut}, {s("price"), 1.5}, {s("printt"), 1}});
    db.insert(s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 2}, {s("ProcessID"), press}, {s("price"), 0.25}, {s("printt"), 0}});
    for (int b = 1; b <= 3; ++b) {
        db.run(s("INSERT INTO datBind (bindID, makeID, BedNo, Qty, dateD) VALUES (?, ?, 1, 10, ?)"), {b, make, day});
        db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) VALUES (?, ?, ?, 1, 1)"), {b == 3 ? li : zhang, day, b});
    }
    db.run(s("INSERT INTO datHand (staffID, dateD, MakeID, PorderID, qty, rate) VALUES (?, ?, ?, 2, 7, 1)"), {zhang, day, make});
}

void trigger(QWidget *form, const char *action) { form->findChild<QAction *>(QLatin1String(action))->trigger(); }

// The cells of the first sheet of an .xlsx file as Python's spreadsheet reader sees them: one line per row,
// cells as type:value and, for numbers and dates, the number format, separated by tabs.
QStringList readBack(const QString &file)
{
    QProcess py;
    py.start(s("/usr/bin/python3"),
             {s("-c"), s("import sys, openpyxl\n"
                         "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                         "for row in ws.iter_rows():\n"
                         "    print('\\t'.join('%s:%s%s' % (type(c.value).__name__, '' if c.value is None else c.value,\n"
                         "        '' if isinstance(c.value, str) else ' ' + c.number_format) for c in row))\n"),
              file});
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        qWarning("%s", py.readAllStandardError().constData());
    return QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestAnalysisForms : public QObject
{
    Q_OBJECT

private slots:
    // Every analysis opens from its command, captioned, with its help on F1.
    void commandsOpenTheWindows_data() { addBackendRows(); }
    void commandsOpenTheWindows()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const QList<QPair<const char *, const char *>> windows{
            {"acRptDay", "日报分析"},         {"acRptPromotion", "进度分析"}, {"acRptBalance", "生产平衡分析"},
            {"acRptMonthDay", "计件明细"},    {"acRptAbility", "产值失常监督"}, {"acRptCompare", "员工作业比较"},
            {"acRptFree", "自由统计"},        {"acRptException", "异常工票"}};
        for (const auto &[command, caption] : windows) {
            QWidget *form = w.openForm(command);
            QVERIFY2(form, command);
            QCOMPARE(form->windowTitle(), s(caption));
            w.main->execute(s("acHelp"));
            QVERIFY(!w.dialogs.messages.isEmpty());
            QVERIFY(w.dialogs.messages.takeLast().contains(s("导出至EXCEL")));
            form->close();
        }
    }

    // Free statistics by date and worker, sorted on the pieces, one column hidden, exported and read back:
    // the titles shown, the hidden column left out, the rows in the grid's order, numbers and dates typed.
    void freeStatisticsExported_data() { addBackendRows(); }
    void freeStatisticsExported()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addWork(w.dc.cnMain);
        auto *form = w.open<TrptFreeFrm>("acRptFree");
        form->chkDate->setChecked(true);
        form->chkWorkshop->setChecked(true);
        form->chkStaff->setChecked(true);
        form->cbbDateB->setDate(day.addDays(-1));
        form->cbbDateE->setDate(day);
        form->findChild<QPushButton *>(s("btnOK"))->click();
        QCOMPARE(form->lblRecordCount->text(), s("共有 2 条数据"));
        QCOMPARE(form->DBText1->text(), s("37"));
        TMyDBGrid *grid = form->grid();
        grid->setColumnHidden(grid->columnOf(s("部门")), true);
        standOn(grid, 0, s("数量"));
        trigger(form, "popSort");
        QCOMPARE(cellText(grid, 0, s("工号")), s("李四"));

        const QString file = w.dir.filePath(s("统计.xlsx"));
        w.dialogs.setNextFileName(w.dir.filePath(s("统计"))); // the suffix is added
        trigger(form, "popExcel");
        QVERIFY(QFile::exists(file));
        QCOMPARE(readBack(file), (QStringList{s("str:日期\tstr:工号\tstr:数量\tstr:金额"),
                                              s("datetime:2026-03-09 00:00:00 yyyy-m-d\tstr:李四\tint:10 0\tint:15 0.00"),
                                              s("datetime:2026-03-09 00:00:00 yyyy-m-d\tstr:张三\tint:27 0\tfloat:31.75 0.00")}));
        const auto written = [&] { return QDir(w.dir.path()).entryList({s("*.xlsx"), s("*.tmp")}, QDir::Files | QDir::Hidden); };
        QCOMPARE(written(), QStringList{s("统计.xlsx")}); // no temporary file left

        // A range without work: no rows and empty totals, whatever is ticked; cancelling the save writes nothing.
        form->cbbDateB->setDate(day.addDays(1));
        form->cbbDateE->setDate(day.addDays(2));
        for (QCheckBox *c : {form->chkDate, form->chkWorkshop, form->chkStaff})
            c->setChecked(false);
        form->findChild<QPushButton *>(s("btnOK"))->click();
        QCOMPARE(form->lblRecordCount->text(), s("共有 0 条数据"));
        QCOMPARE(form->DBText1->text(), QString());
        QCOMPARE(grid->model()->rowCount(), 0);
        w.dialogs.setNextFileName(QString());
        trigger(form, "popExcel");
        QCOMPARE(written(), QStringList{s("统计.xlsx")});
    }

    // Nothing loaded: nothing to export. A reversed range: refused with a message, the grid left empty.
    void refusals()
    {
        Workshop w(s("sqlite"), 0);
        addWork(w.dc.cnMain);
        auto *daily = w.open<TrptDayFrm>("acRptDay");
        trigger(daily, "popExcel");
        QCOMPARE(w.dialogs.messages.takeLast(), s("没有数据可供导出！"));
        QVERIFY(daily->chart->isHidden());
        daily->cbbDate->setDate(day);
        QCOMPARE(daily->grid()->model()->rowCount(), 2);
        QVERIFY(!daily->chart->isHidden());
        daily->close();

        auto *ability = w.open<TRptAbilityFrm>("acRptAbility");
        ability->cbbDateB->setDate(day);
        QCOMPARE(ability->grid()->model()->rowCount(), 3);
        ability->cbbDateE->setDate(day.addDays(-1));
        QVERIFY(w.dialogs.messages.takeLast().contains(s("结束日期早于开始日期")));
        QCOMPARE(ability->grid()->model()->rowCount(), 0);
    }
};

QORVEL_TEST_MAIN(TestAnalysisForms)
#include "tst_analysisforms.moc"
