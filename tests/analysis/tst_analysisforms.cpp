#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"
#include "analysis/gui/AnalysisForms.h"
#include "tests/support/Background.h"
#include "widgets/BackgroundRead.h"
#include "tests/support/TestDb.h"
#include "tests/support/Workshop.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include "analysis/Analyses.h"
#include "data/rules/Pickers.h"
#include "data/export/ResultTable.h"
#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <functional>
#include <tuple>

namespace {

const QDate day(2026, 3, 9);

// Two workers in 车缝 with a day of scans on order A01 (step 1 裁片 at 1.5), one of them also by hand on
// step 2 整烫 (0.25); a third worker without work.
void addWork(const Db &db)
{
    const int dept = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
    const int zhang = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("张三")}, {s("DeptID"), dept}, {s("GroupNo"), 1}, {s("LevelSalary"), 3000}}).toInt();
    const int li = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李四")}, {s("DeptID"), dept}, {s("GroupNo"), 2}}).toInt();
    schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王五")}, {s("DeptID"), dept}, {s("GroupNo"), 2}});
    const int cut = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("裁片")}}).toInt();
    const int press = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("整烫")}}).toInt();
    const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("A01")}, {s("qty"), 100}}).toInt();
    schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), cut}, {s("price"), 1.5}, {s("printt"), 1}});
    schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 2}, {s("ProcessID"), press}, {s("price"), 0.25}, {s("printt"), 0}});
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

// What a grid shows: its visible columns' titles, then each row's cells, one line per row.
QStringList shownTexts(TMyDBGrid *grid)
{
    const QAbstractItemModel *m = grid->model();
    QStringList header;
    QList<int> visible;
    for (int c = 0; c < m->columnCount(); ++c)
        if (!grid->isColumnHidden(c)) {
            visible << c;
            header << m->headerData(c, Qt::Horizontal).toString();
        }
    QStringList shown{header.join(QLatin1Char('|'))};
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList line;
        for (int c : visible)
            line << m->index(r, c).data().toString();
        shown << line.join(QLatin1Char('|'));
    }
    return shown;
}

// What a grid shows, cell by cell (its visible columns, every row with the totals row), beside what the
// action's table gives for the same columns: one line per row, the header first.
QPair<QStringList, QStringList> shownAndGiven(TMyDBGrid *grid, const ResultTable &table)
{
    QStringList given, expectedHeader;
    QList<int> visible;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c)) {
            visible << c;
            expectedHeader << table.column(c).caption;
        }
    given << expectedHeader.join(QLatin1Char('|'));
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList line;
        for (int c : visible)
            line << table.text(r, c);
        given << line.join(QLatin1Char('|'));
    }
    if (table.hasTotals()) {
        QStringList line;
        for (int c : visible)
            line << table.totalsText(c);
        given << line.join(QLatin1Char('|'));
    }
    return {shownTexts(grid), given};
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
        addWork(w.dc.mainDb);
        auto *form = w.open<TrptFreeFrm>("acRptFree");
        form->chkDate->setChecked(true);
        form->chkWorkshop->setChecked(true);
        form->chkStaff->setChecked(true);
        form->cbbDateB->setDate(day.addDays(-1));
        form->cbbDateE->setDate(day);
        form->findChild<QPushButton *>(s("btnOK"))->click();
        QCOMPARE(form->lblRecordCount->text(), s("共有 2 条数据"));
        QCOMPARE(form->lblSumQty->text(), s("37"));
        TMyDBGrid *grid = form->grid();
        grid->setColumnHidden(grid->columnOf(s("部门")), true);
        standOn(grid, 0, s("数量"));
        trigger(form, "popSort");
        QCOMPARE(cellText(grid, 0, s("工号")), s("李四"));
        // 筛选该值 and 筛选取消, as the help promises.
        standOn(grid, 0, s("工号"));
        trigger(form, "popFilter");
        QCOMPARE(grid->model()->rowCount(), 1);
        trigger(form, "popUnFilter");
        QCOMPARE(grid->model()->rowCount(), 2);

        const QString file = w.dir.filePath(s("统计.xlsx"));
        w.dialogs.setNextFileName(w.dir.filePath(s("统计"))); // the suffix is added
        trigger(form, "popExcel");
        QVERIFY(QFile::exists(file));
        QCOMPARE(readBack(file), (QStringList{s("str:日期\tstr:工号\tstr:数量\tstr:金额"),
                                              s("datetime:2026-03-09 00:00:00 yyyy-m-d\tstr:李四\tint:10 0\tint:15 0.00"),
                                              s("datetime:2026-03-09 00:00:00 yyyy-m-d\tstr:张三\tint:27 0\tfloat:31.75 0.00"),
                                              s("str:合计\tNoneType: General\tint:37 0\tfloat:46.75 0.00")}));
        const auto written = [&] { return QDir(w.dir.path()).entryList({s("*.xlsx"), s("*.tmp")}, QDir::Files | QDir::Hidden); };
        QCOMPARE(written(), QStringList{s("统计.xlsx")}); // no temporary file left
        // The same as comma-separated text, by the type chosen in the dialog.
        w.dialogs.setNextFileName(w.dir.filePath(s("统计")), s("CSV 文本，逗号分隔 (*.csv)"));
        trigger(form, "popExcel");
        QFile text(w.dir.filePath(s("统计.csv")));
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray bytes = text.readAll();
        // As the command line writes it: no byte order mark, dates as YYYY-MM-DD.
        QCOMPARE(QString::fromUtf8(bytes).split(s("\r\n"), Qt::SkipEmptyParts),
                 (QStringList{s("日期,工号,数量,金额"), s("2026-03-09,李四,10,15.00"), s("2026-03-09,张三,27,31.75"), s("合计,,37,46.75")}));

        // A range without work: no rows and empty totals, whatever is ticked; cancelling the save writes nothing.
        form->cbbDateB->setDate(day.addDays(1));
        form->cbbDateE->setDate(day.addDays(2));
        for (QCheckBox *c : {form->chkDate, form->chkWorkshop, form->chkStaff})
            c->setChecked(false);
        form->findChild<QPushButton *>(s("btnOK"))->click();
        QCOMPARE(form->lblRecordCount->text(), s("共有 0 条数据"));
        QCOMPARE(form->lblSumQty->text(), QString());
        QCOMPARE(grid->model()->rowCount(), 0);
        w.dialogs.setNextFileName(QString());
        trigger(form, "popExcel");
        QCOMPARE(written(), QStringList{s("统计.xlsx")});
    }

    // Every analysis window shows its action's table cell by cell, as the command line writes it: the
    // same captions, rows, order, number formats and totals row.
    void windowsShowTheActionsTables_data() { addBackendRows(); }
    void windowsShowTheActionsTables()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        addWork(db);
        const int make = db.scalar(s("SELECT MakeID FROM objMake WHERE MakeCode = ?"), {s("A01")}).toInt();
        const int zhang = db.scalar(s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {s("张三")}).toInt();
        const int li = db.scalar(s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {s("李四")}).toInt();
        const auto same = [](TMyDBGrid *grid, const ResultTable &table) {
            const auto [shown, given] = shownAndGiven(grid, table);
            QCOMPARE(shown, given);
            QVERIFY(given.size() > 1);
        };

        auto *daily = w.open<TrptDayFrm>("acRptDay");
        daily->cbbDate->setDate(day);
        same(daily->grid(), analysis::dailyOutput(db, day));
        daily->close();

        auto *progress = w.open<TrptPromotionFrm>("acRptPromotion");
        progress->cbbMake->setCurrentIndex(progress->cbbMake->findData(make));
        progress->pgcMain->setCurrentIndex(3);
        same(progress->grids[3], analysis::progressProcess(db, make, QDate::currentDate()));
        // Above the tabs, the order's delivery date and expected day as the forecast gives them.
        const std::optional<analysis::OrderForecast> forecast = analysis::orderForecast(db, make, QDate::currentDate());
        QVERIFY(forecast);
        QVERIFY2(progress->lblForecast->text().contains(s("预计完成 ") + forecast->expectedText()), qPrintable(progress->lblForecast->text()));
        progress->close();

        auto *month = w.open<TrptMonthDayFrm>("acRptMonthDay");
        month->cbbYear->setCurrentText(QString::number(day.year()));
        month->cbbMonth->setCurrentIndex(day.month() - 1);
        month->cbbStaff->setCurrentIndex(month->cbbStaff->findData(zhang));
        same(month->grid(), analysis::monthDetail(db, zhang, day.year(), day.month()));
        month->close();
        // Opened again, it shows the worker it kept, in its picker too, with his month.
        month = w.open<TrptMonthDayFrm>("acRptMonthDay");
        QCOMPARE(month->cbbStaff->currentData().toInt(), zhang);
        QVERIFY(month->grid()->model()->rowCount() > 0);
        month->close();

        auto *ability = w.open<TRptAbilityFrm>("acRptAbility");
        ability->cbbDateB->setDate(day.addDays(-3));
        ability->cbbDateE->setDate(day);
        same(ability->grid(), analysis::ability(db, day.addDays(-3), day));
        ability->close();

        auto *compare = w.open<TrptCompareFrm>("acRptCompare");
        compare->cbbDateB->setDate(day);
        compare->cbbDateE->setDate(day);
        compare->cbbS[0]->setCurrentIndex(compare->cbbS[0]->findData(zhang));
        compare->cbbS[1]->setCurrentIndex(compare->cbbS[1]->findData(li));
        compare->btnOKClick();
        same(compare->grid(), analysis::compare(db, day, day, {zhang, li, 0, 0},
                                                {pickers::staffNameOf(compare->cbbS[0]->currentText()), pickers::staffNameOf(compare->cbbS[1]->currentText()), {}, {}}));
        compare->close();

        auto *free = w.open<TrptFreeFrm>("acRptFree");
        free->chkPO->setChecked(true);
        free->chkStaff->setChecked(true);
        free->cbbDateB->setDate(day);
        free->cbbDateE->setDate(day);
        free->btnOKClick();
        analysis::Dimensions dims;
        dims.order = dims.staff = true;
        const analysis::FreeResult result = analysis::freeStatistics(db, day, day, dims);
        same(free->grid(), result.table);
        QCOMPARE(free->lblSumQty->text(), result.summary().text(0, 1));
        QCOMPARE(free->lblSumMoney->text(), result.summary().text(0, 2));
        free->close();

        auto *exceptions = w.open<TrptExceptionFrm>("acRptException");
        db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) VALUES (?, ?, 1, 1, 1)"), {li, day});
        exceptions->cbbDateB->setDate(day);
        exceptions->cbbDateE->setDate(day);
        exceptions->btnOKClick();
        same(exceptions->grid(), analysis::exceptions(db, day, day));
        // At its first size the window shows every column, the number's long title too.
        exceptions->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(exceptions->window()));
        const QHeaderView *header = exceptions->grid()->horizontalHeader();
        const int last = header->logicalIndexAt(header->length() - 1);
        QTRY_VERIFY2(header->sectionPosition(last) + header->sectionSize(last) <= exceptions->grid()->viewport()->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(exceptions->grid()->viewport()->width())));
    }

    // Every analysis reads in the background. 取消 of a read that lasts stops it, and the window keeps what
    // it showed although the records changed meanwhile (the free statistics' totals too); a read that lasts
    // and is left to run shows the progress window, then the new table.
    void readsInTheBackground_data() { addBackendRows(); }
    void readsInTheBackground()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        addWork(db);
        db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) SELECT staffID, dateD, 3, 1, 1 FROM datScan "
                 "WHERE bindID = 1")); // 张三 claims bundle 3 as well
        const int make = db.scalar(s("SELECT MakeID FROM objMake WHERE MakeCode = ?"), {s("A01")}).toInt();
        const int zhang = db.scalar(s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {s("张三")}).toInt();
        const int li = db.scalar(s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {s("李四")}).toInt();
        QWidget *form = nullptr; // the window open now
        // Each window: how it is opened on the day's work (its grid), and how it reads again.
        const QList<std::tuple<const char *, std::function<TMyDBGrid *()>, std::function<void()>>> windows{
            {"日报分析",
             [&] {
                 auto *f = w.open<TrptDayFrm>("acRptDay");
                 form = f;
                 f->cbbDate->setDate(day);
                 return f->grid();
             },
             [&] { qobject_cast<TrptDayFrm *>(form)->cbbDateChange(); }},
            {"进度分析",
             [&] {
                 auto *f = w.open<TrptPromotionFrm>("acRptPromotion");
                 form = f;
                 f->cbbMake->setCurrentIndex(f->cbbMake->findData(make));
                 f->pgcMain->setCurrentIndex(3);
                 return f->grids[3];
             },
             [&] { qobject_cast<TrptPromotionFrm *>(form)->loadTab(3); }},
            {"生产平衡分析",
             [&] {
                 auto *f = w.open<TrptBalanceFrm>("acRptBalance");
                 form = f;
                 f->chkMake->setChecked(true);
                 f->cbbMake->setCurrentIndex(f->cbbMake->findData(make));
                 return f->grid();
             },
             [&] { qobject_cast<TrptBalanceFrm *>(form)->LoadBalance(); }},
            {"计件明细",
             [&] {
                 auto *f = w.open<TrptMonthDayFrm>("acRptMonthDay");
                 form = f;
                 f->cbbYear->setCurrentText(QString::number(day.year()));
                 f->cbbMonth->setCurrentIndex(day.month() - 1);
                 f->cbbStaff->setCurrentIndex(f->cbbStaff->findData(zhang));
                 return f->grid();
             },
             [&] { qobject_cast<TrptMonthDayFrm *>(form)->LoadMonthDetail(); }},
            {"产值失常监督",
             [&] {
                 auto *f = w.open<TRptAbilityFrm>("acRptAbility");
                 form = f;
                 f->cbbDateB->setDate(day.addDays(-3));
                 f->cbbDateE->setDate(day);
                 return f->grid();
             },
             [&] { qobject_cast<TRptAbilityFrm *>(form)->LoadAbility(); }},
            {"员工作业比较",
             [&] {
                 auto *f = w.open<TrptCompareFrm>("acRptCompare");
                 form = f;
                 f->cbbDateB->setDate(day);
                 f->cbbDateE->setDate(day);
                 f->cbbS[0]->setCurrentIndex(f->cbbS[0]->findData(zhang));
                 f->cbbS[1]->setCurrentIndex(f->cbbS[1]->findData(li));
                 f->btnOKClick();
                 return f->grid();
             },
             [&] { qobject_cast<TrptCompareFrm *>(form)->btnOKClick(); }},
            {"自由统计",
             [&] {
                 auto *f = w.open<TrptFreeFrm>("acRptFree");
                 form = f;
                 f->chkStaff->setChecked(true);
                 f->cbbDateB->setDate(day);
                 f->cbbDateE->setDate(day);
                 f->btnOKClick();
                 return f->grid();
             },
             [&] { qobject_cast<TrptFreeFrm *>(form)->btnOKClick(); }},
            {"异常工票",
             [&] {
                 auto *f = w.open<TrptExceptionFrm>("acRptException");
                 form = f;
                 f->cbbDateB->setDate(day);
                 f->cbbDateE->setDate(day);
                 f->btnOKClick();
                 return f->grid();
             },
             [&] { qobject_cast<TrptExceptionFrm *>(form)->btnOKClick(); }}};
        const auto freeTotals = [&] {
            const auto *f = qobject_cast<TrptFreeFrm *>(form);
            return f ? QStringList{f->lblRecordCount->text(), f->lblSumQty->text(), f->lblSumMoney->text()} : QStringList();
        };
        for (const auto &[name, open, read] : windows) {
            TMyDBGrid *grid = open();
            const QStringList before = shownTexts(grid), totals = freeTotals();
            QVERIFY2(before.size() > 1, name);
            // More work by hand for 张三 on the day (beyond the order's pieces, in the end).
            db.run(s("UPDATE datHand SET qty = qty + 50 WHERE staffID = ?"), {zhang});

            setBeforeBackgroundRead([](const Db &own) { own.exec(background::slowStatement(own)).next(); });
            bool shown = false;
            background::lookForProgress(&shown, true, 500);
            read();
            QVERIFY2(shown, name);
            QCOMPARE(shownTexts(grid), before);
            QCOMPARE(freeTotals(), totals);

            setBeforeBackgroundRead([](const Db &) { QThread::msleep(700); });
            background::lookForProgress(&shown, false, 450);
            read();
            QVERIFY2(shown, name);
            QVERIFY2(shownTexts(grid) != before, name);
            QVERIFY2(!background::shownProgress(), name);
            if (!totals.isEmpty())
                QVERIFY(freeTotals().value(1) != totals.value(1));
            setBeforeBackgroundRead({});
            form->close();
        }
        QVERIFY(w.dialogs.messages.isEmpty()); // nothing went wrong on the way
    }

    // Nothing loaded: nothing to export. A reversed range: refused with a message, the grid left empty.
    void refusals()
    {
        Workshop w(s("sqlite"), 0);
        addWork(w.dc.mainDb);
        auto *daily = w.open<TrptDayFrm>("acRptDay");
        QCOMPARE(daily->grid()->model()->rowCount(), 0); // today: nothing done yet
        QVERIFY(daily->chart->isHidden());
        daily->cbbDate->setDate(day);
        QCOMPARE(daily->grid()->model()->rowCount(), 2);
        QVERIFY(!daily->chart->isHidden());
        daily->close();
        // With work today, the window opens on it at once.
        w.dc.mainDb.run(s("INSERT INTO datBind (bindID, makeID, BedNo, Qty, dateD) SELECT 4, makeID, 1, 10, ? FROM datBind WHERE bindID=1"),
                        {QDate::currentDate()});
        w.dc.mainDb.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) SELECT staffID, ?, 4, 1, 1 FROM datScan WHERE bindID=1"),
                        {QDate::currentDate()});
        daily = w.open<TrptDayFrm>("acRptDay");
        QCOMPARE(daily->grid()->model()->rowCount(), 1);
        daily->close();

        auto *ability = w.open<TRptAbilityFrm>("acRptAbility");
        trigger(ability, "popExcel");
        QCOMPARE(w.dialogs.messages.takeLast(), s("没有数据可供导出！"));
        ability->cbbDateB->setDate(day);
        QCOMPARE(ability->grid()->model()->rowCount(), 3);
        ability->cbbDateE->setDate(day.addDays(-1));
        QVERIFY(w.dialogs.messages.takeLast().contains(s("结束日期早于开始日期")));
        QCOMPARE(ability->grid()->model()->rowCount(), 0);
        ability->close();

        // 作业量比较: a refused range leaves neither the grid nor the chart of the comparison before it.
        auto *compare = w.open<TrptCompareFrm>("acRptCompare");
        compare->cbbS[0]->setCurrentIndex(0);
        compare->cbbDateB->setDate(day);
        compare->cbbDateE->setDate(day);
        compare->btnOKClick();
        QVERIFY(compare->grid()->model()->rowCount() > 0);
        QCOMPARE(compare->chart->chart()->series().size(), 1);
        compare->cbbDateB->setDate(day.addDays(1));
        compare->btnOKClick();
        QVERIFY(w.dialogs.messages.takeLast().contains(s("结束日期早于开始日期")));
        QCOMPARE(compare->grid()->model()->rowCount(), 0);
        QVERIFY(compare->chart->chart()->series().isEmpty());
        QVERIFY(compare->chart->chart()->title().isEmpty());
    }
};

QORVEL_TEST_MAIN(TestAnalysisForms)
#include "tst_analysisforms.moc"
