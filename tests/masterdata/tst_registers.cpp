/*
 * Drives the register forms of the main window through a Workshop fixture, built for one backend
 * and one right type. Each test seeds tables with schema::insert, opens a form by its command
 * name, and works its TMyDBGrid with keys, clicks or direct calls. It then checks what the
 * database holds, what the grid shows and what messages w.dialogs recorded. Answers are queued on
 * w.dialogs with setNextInput, setNextConfirm and setNextFileName, so they must be set before the
 * action that asks for them. Right type -1 logs in as dbo, and type 2 sees registers read-only.
 */
#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"
#include "data/store/Connections.h"
#include "widgets/Delegates.h"
#include "widgets/Dialogs.h"
#include "widgets/GridProxy.h"
#include "widgets/HelpHook.h"
#include "masterdata/gui/ImportForm.h"
#include "masterdata/gui/RegisterForms.h"
#include "payroll/gui/TsalaryFrm.h"
#include "data/session/Session.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"
#include "tests/support/TestDb.h"
#include "tests/support/Workshop.h"
#include "app/TmainFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QTableView>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QStyledItemDelegate>
#include <QTest>


// Qt Test runs each private slot as a test function, and a slot named with a _data suffix fills
// the table that its namesake reads through QFETCH.
class TestRegisters : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a right type with a command and the refusal text expected from
    // commandRefusal, where an empty QString means the command is allowed. Type 0 is refused
    // salary, item and grade but may open staff, and backup, restore and user administration are
    // refused to everyone but dbo.
    void commandRights_data()
    {
        QTest::addColumn<int>("rightType");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("refusal");
        const QString noRight = s("您没有此项操作权限！");
        const QString adminOnly = s("只有系统管理员才有此项操作权限！");
        QTest::newRow("0 salary") << 0 << s("acSalary") << noRight;
        QTest::newRow("0 item") << 0 << s("acItem") << noRight;
        QTest::newRow("0 grade") << 0 << s("acRptSgrade") << noRight;
        QTest::newRow("1 salary") << 1 << s("acSalary") << QString();
        QTest::newRow("2 salary") << 2 << s("acSalary") << QString();
        QTest::newRow("dbo salary") << -1 << s("acSalary") << QString();
        QTest::newRow("2 users") << 2 << s("acSysUser") << adminOnly;
        QTest::newRow("0 backup") << 0 << s("acBackup") << adminOnly;
        QTest::newRow("1 restore") << 1 << s("acRestore") << adminOnly;
        QTest::newRow("dbo restore") << -1 << s("acRestore") << QString();
        QTest::newRow("0 staff") << 0 << s("acStaff") << QString();
    }
    void commandRights()
    {
        QFETCH(int, rightType);
        QFETCH(QString, command);
        QFETCH(QString, refusal);
        // A negative right type stands for the dbo login, and any other logs in as a clerk with
        // that type, so "dbo restore" passes where "1 restore" is refused.
        CurrentLogin login{rightType < 0 ? s("dbo") : s("clerk"), rightType};
        QCOMPARE(commandRefusal(command, login), refusal);
    }

    // addBackendAndRightRows supplies the backend and rightType columns read below, so this test
    // runs once per backend and right.
    void registersByRight_data() { addBackendAndRightRows(); }
    void registersByRight()
    {
        QFETCH(QString, backend);
        QFETCH(int, rightType);
        Workshop w(backend, rightType);
        // One stored colour gives the colour grid a row 0 to type into later.
        schema::insert(w.dc.mainDb, s("objColor"), {{s("ColorCode"), s("红")}});
        // Once the workshop has logged in, status panel 1 must show something.
        QCOMPARE(w.main->statusPanel(1).isEmpty(), false);
        // Each register command must leave a work form open. The failure text appends the recorded
        // messages joined by '|', so a refusal shows up in the log. The grid must be read-only
        // exactly when rightType is 2.
        for (const char *command : {"acDept", "acProcess", "acColor", "acSize", "acStaff"}) {
            w.main->execute(QLatin1String(command));
            QWidget *form = w.main->workForm();
            QVERIFY2(form, qPrintable(QLatin1String(command) + w.dialogs.messages.join(QLatin1Char('|'))));
            auto *grid = form->findChild<TMyDBGrid *>();
            QCOMPARE(grid->tableModel()->isReadOnly(), rightType == 2);
        }
        // Opening colours after the loop must leave a single subwindow, because each command
        // replaces the form before it.
        auto *colors = w.open<TcolorFrm>("acColor");
        TMyDBGrid *grid = colors->grid();
        QCOMPARE(w.main->mdiArea()->subWindowList().size(), 1);
        // typeCell must report success when the grid accepts the edit, and the manager's read-only
        // grid must refuse it.
        QCOMPARE(typeCell(grid, 0, s("ColorCode"), s("蓝")), rightType != 2);
        QTest::keyClick(grid, Qt::Key_Down); // a new row, for those who may add
        leaveRow(grid);
        // Rows come back in ColorID order, so the seeded colour comes first.
        const QVariantList stored = w.dc.mainDb.column(s("SELECT ColorCode FROM objColor ORDER BY ColorID"));
        // For the manager the seeded colour stays, and no new row is left in the grid. Other
        // rights overwrote row 0, and the blank row that Down opened was dropped when it was left,
        // so one row is stored.
        if (rightType == 2) {
            QCOMPARE(stored, QVariantList{s("红")});
            QCOMPARE(grid->model()->rowCount(), 1);
        } else {
            QCOMPARE(stored, QVariantList{s("蓝")});
        }
    }

    // Runs on sqlite as dbo. It checks that a new form closes the old one, that help text follows
    // the open form, and that F1 reaches the main window's help.
    void oneFormAtATimeAndHelp()
    {
        Workshop w(s("sqlite"), -1);
        auto *dept = w.open<TDeptFrm>("acDept");
        // A QPointer becomes null once its QObject is destroyed, which is how the check after
        // opening colours proves the department form was deleted and not merely hidden.
        QPointer<QWidget> first(dept);
        w.main->execute(s("acHelp"));
        QCOMPARE(w.dialogs.messages.takeLast(), s("如果不分组，则小组数填0"));
        w.open<TcolorFrm>("acColor");
        QVERIFY(first.isNull());
        QCOMPARE(w.main->mdiArea()->subWindowList().size(), 1);
        QVERIFY(!helpHook::isSet());
        // The F1 key click is sent only after the main window is active, since
        // qWaitForWindowActive waits for that and a shortcut on an inactive window may not fire.
        w.main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.main.get()));
        QTest::keyClick(w.main.get(), Qt::Key_F1);
        QVERIFY(!w.dialogs.messages.isEmpty());
        // With the colour form open, F1 must show helpHook::defaultText().
        QCOMPARE(w.dialogs.messages.takeLast(), helpHook::defaultText());
        w.open<TprocessFrm>("acProcess");
        w.main->execute(s("acHelp"));
        QCOMPARE(w.dialogs.messages.takeLast(), s("此处登记的工序并非针对具体款式的，具体款式的工序在具体制单中登记。"));
        // The staff form is opened and at once closed, and closing must leave no help hook set.
        w.open<TstaffFrm>("acStaff")->close();
        QVERIFY(!helpHook::isSet());
        // The commands of forms that came last are there and enabled.
        QVERIFY(w.main->command(s("acItem")) && w.main->command(s("acItem"))->isEnabled());
        QCOMPARE(w.main->command(s("acHelp"))->shortcut(), QKeySequence(Qt::Key_F1));
    }

    // For each backend, malformed entries get the none message and well-formed ones get the ticket
    // header. The fields are filled only for the ticket that matches the scan seeded in
    // ticketTracking, and are empty otherwise.
    void ticketTracking_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        const QString none = s("无此票号!");
        for (const QString &b : configuredBackends()) {
            // The row's name owns its bytes: newRow copies them, a temporary's would be gone by then.
            const auto row = [&](const char *name) { return (b + QLatin1Char(' ') + QLatin1String(name)).toLocal8Bit(); };
            // The wrong inputs cover all zeros, 9 or 11 digits, and a leading sign, and all give
            // the same none message.
            QTest::newRow(row("ten zeros").constData()) << b << s("0000000000") << none;
            QTest::newRow(row("9 digits").constData()) << b << s("001000012") << none;
            QTest::newRow(row("11 digits").constData()) << b << s("00100001234") << none;
            QTest::newRow(row("sign").constData()) << b << s("+010000123") << none;
            // Every ticket number that prints can be traced, the steps above 214 too.
            QTest::newRow(row("above 32 bits").constData())
                << b << s("2150000001") << s("票号 2150000001 的有关信息为：\n\n生产日期：\n职工：\n制单号：\n工序：");
            QTest::newRow(row("scanned").constData())
                << b << s("0010000123")
                << s("票号 0010000123 的有关信息为：\n\n生产日期：2004-2-20\n职工：王小明\n制单号：M001\n工序：上领");
            QTest::newRow(row("never scanned").constData())
                << b << s("0020000123") << s("票号 0020000123 的有关信息为：\n\n生产日期：\n职工：\n制单号：\n工序：");
        }
    }
    // Runs with right type 0, which commandRights_data does not refuse this report.
    void ticketTracking()
    {
        QFETCH(QString, backend);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        // Seeds one process, one make with order steps 1 and 2 both on that process, bind 123 of
        // that make, and one scan of step 1 by the worker on 2004-02-20. The "scanned" row's
        // expected text is built from exactly these values.
        const int process = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
        const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}}).toInt();
        for (int step : {1, 2})
            schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), step}, {s("ProcessID"), process}});
        schema::insert(db, s("datBind"), {{s("bindID"), 123}, {s("makeID"), make}, {s("Qty"), 10}});
        const int worker = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}}).toInt();
        schema::insert(db, s("datScan"), {{s("staffID"), worker}, {s("dateD"), QDate(2004, 2, 20)}, {s("bindID"), 123}, {s("PorderID"), 1}});
        // The queued text answers the input box that acRptTicket opens.
        w.dialogs.setNextInput(typed);
        w.main->execute(s("acRptTicket"));
        QCOMPARE(w.dialogs.messages.last(), shown);
        // Cancelling the input box ends the command silently.
        const qsizetype shownCount = w.dialogs.messages.size();
        w.main->execute(s("acRptTicket"));
        QCOMPARE(w.dialogs.messages.size(), shownCount + 1); // only the input box's own prompt
    }

    // Runs with right type 1, for which registersByRight expects editable grids.
    void staffRegister_data() { addBackendRows(); }
    void staffRegister()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 1);
        const Db &db = w.dc.mainDb;
        schema::insert(db, s("objDept"), {{s("deptCode"), s("裁床")}});
        // The sewing department's id is kept because the grid shows department names but the table
        // stores ids.
        const int sewing = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        auto *form = w.open<TstaffFrm>("acStaff");
        TMyDBGrid *grid = form->grid();
        w.main->execute(s("acHelp"));
        // The staff form's help must begin with the caption of the LevelSalary column.
        QVERIFY(w.dialogs.messages.takeLast().startsWith(s("能力工资")));

        // A new worker, typed by keyboard: the department by name, group forced to 0, flag false.
        QTest::keyClick(grid, Qt::Key_Down);
        // GroupNo is typed as 3 but must be stored and shown as 0. The date "1990-5-3" must be
        // parsed to 1990-05-03.
        typeCell(grid, 0, s("StaffCode"), s("王小明"));
        typeCell(grid, 0, s("DeptID"), s("车缝"));
        typeCell(grid, 0, s("GroupNo"), s("3"));
        typeCell(grid, 0, s("BirthDay"), s("1990-5-3"));
        typeCell(grid, 0, s("LevelSalary"), s("1500.5"));
        QTest::keyClick(grid, Qt::Key_Down); // leaves the row: written, and a second new row
        // objStaff holds only the new worker at this point, so the first row fetched is that
        // worker.
        QSqlQuery q = db.exec(s("SELECT DeptID, GroupNo, Firedd, BirthDay, LevelSalary FROM objStaff"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), sewing);
        QCOMPARE(q.value(1).toInt(), 0);
        // Firedd was never typed, so it must be stored as 0.
        QCOMPARE(q.value(2).toInt(), 0);
        QCOMPARE(q.value(3).toDate(), QDate(1990, 5, 3));
        QCOMPARE(q.value(4).toDouble(), 1500.5);
        // The grid shows the department's name while the table holds sewing's id.
        QCOMPARE(cellText(grid, 0, s("DeptID")), s("车缝"));
        QCOMPARE(cellText(grid, 0, s("GroupNo")), s("0"));

        // An unknown department is refused (a slip of the keys never stores a worker without one); left
        // empty it stores 0 and shows empty; a flag typed Y shows y.
        typeCell(grid, 1, s("StaffCode"), s("O'Neil"));
        typeCell(grid, 1, s("DeptID"), s("无此部门"));
        // The list of messages is checked for being non-empty before takeLast, so a missing
        // refusal fails the check instead of crashing the test.
        QVERIFY(!w.dialogs.messages.isEmpty() && w.dialogs.messages.takeLast().contains(s("“无此部门”不在")));
        typeCell(grid, 1, s("DeptID"), QString());
        typeCell(grid, 1, s("Firedd"), s("Y"));
        leaveRow(grid);
        // Both values are read back through bound parameters, so the quote in the name needs no
        // escaping.
        QCOMPARE(db.scalar(s("SELECT DeptID FROM objStaff WHERE StaffCode=?"), {s("O'Neil")}).toInt(), 0);
        QCOMPARE(db.scalar(s("SELECT Firedd FROM objStaff WHERE StaffCode=?"), {s("O'Neil")}).toInt(), 1);
        QCOMPARE(cellText(grid, 1, s("DeptID")), QString());
        QCOMPARE(cellText(grid, 1, s("Firedd")), s("y"));

        // Other text cannot be typed into the flag; letters in a number or a date are refused and the
        // cell stays in edit.
        const QModelIndex flag = grid->model()->index(1, grid->columnOf(s("Firedd")));
        grid->setCurrentIndex(flag);
        grid->edit(flag);
        auto *flagEdit = qobject_cast<QLineEdit *>(editorOf(grid));
        QVERIFY(flagEdit);
        flagEdit->clear();
        typeText(flagEdit, s("x"));
        QCOMPARE(flagEdit->text(), QString());
        QTest::keyClick(flagEdit, Qt::Key_Escape);
        const QModelIndex group = grid->model()->index(1, grid->columnOf(s("GroupNo")));
        grid->setCurrentIndex(group);
        grid->edit(group);
        auto *groupEdit = qobject_cast<QLineEdit *>(editorOf(grid));
        QVERIFY(groupEdit);
        // Letters in the integer GroupNo cell must draw the integer prompt on Tab. The same editor
        // must stay open, so the cell is not left.
        typeText(groupEdit, s("abc"));
        QTest::keyClick(groupEdit, Qt::Key_Tab);
        QCOMPARE(w.dialogs.messages.last(), s("请输入整数。"));
        QVERIFY(editorOf(grid) == groupEdit);
        QTest::keyClick(groupEdit, Qt::Key_Escape);

        // Sorting the department column orders by id; filters replace each other.
        schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李四")}, {s("DeptID"), 1}, {s("GroupNo"), 2}});
        // The form is reopened so that it reloads and shows the row just inserted straight into
        // the table, giving 3 rows.
        w.open<TstaffFrm>("acStaff");
        form = qobject_cast<TstaffFrm *>(w.main->workForm());
        grid = form->grid();
        QCOMPARE(grid->model()->rowCount(), 3);
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf(s("DeptID"))));
        // Sorting on DeptID orders rows by id 0, 1, 2, so O'Neil is first and 王小明 is last.
        grid->sortCurrentColumn();
        QCOMPARE(cellText(grid, 0, s("StaffCode")), s("O'Neil")); // id 0
        QCOMPARE(cellText(grid, 2, s("StaffCode")), s("王小明")); // id 2, though 车缝 < 裁床 by name
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf(s("StaffCode"))));
        // Filtering on O'Neil's name leaves one row, and the filter text doubles the quote.
        grid->filterCurrentValue();
        QCOMPARE(grid->proxy()->filterText(), s("StaffCode = 'O''Neil'"));
        QCOMPARE(grid->model()->rowCount(), 1);
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf(s("Firedd"))));
        grid->filterCurrentValue(); // Firedd = 1: does not narrow the name filter further, replaces it
        QCOMPARE(grid->proxy()->filterText(), s("Firedd = 1"));
        QCOMPARE(grid->model()->rowCount(), 1);
        // Cancelling brings back all 3 rows.
        grid->cancelFilter();
        QCOMPARE(grid->model()->rowCount(), 3);
        // An empty numeric cell shows all rows again.
        db.exec(s("UPDATE objStaff SET LevelSalary=NULL"));
        w.open<TstaffFrm>("acStaff");
        grid = qobject_cast<TstaffFrm *>(w.main->workForm())->grid();
        // The name filter first narrows the grid to one row. The rise back to 3 then proves the
        // empty-cell filter replaced the name filter rather than being ignored.
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf(s("StaffCode"))));
        grid->filterCurrentValue();
        QCOMPARE(grid->model()->rowCount(), 1);
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf(s("LevelSalary"))));
        grid->filterCurrentValue();
        QCOMPARE(grid->model()->rowCount(), 3);
    }

    // Runs as the manager (type 2) on sqlite. The memo must show Remark but refuse edits, and the
    // name cell must lack ItemIsEditable.
    void managerSeesStaffReadOnly()
    {
        Workshop w(s("sqlite"), 2);
        schema::insert(w.dc.mainDb, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("Remark"), s("老员工")}});
        auto *form = w.open<TstaffFrm>("acStaff");
        QVERIFY(form->memo()->isReadOnly());
        QCOMPARE(form->memo()->toPlainText(), s("老员工"));
        TMyDBGrid *grid = form->grid();
        const QModelIndex name = grid->model()->index(0, grid->columnOf(s("StaffCode")));
        QVERIFY(!(grid->model()->flags(name) & Qt::ItemIsEditable));
        // The confirmation is answered yes, so if the row is still there afterwards, the grid
        // refused the delete and not the dialog.
        w.dialogs.setNextConfirm(true);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM objStaff")).toInt(), 1);
    }


    // Moving through cells rewrites nothing: not a department that shares its name with another, not the
    // department whose name is empty for a worker without one, not a pick list's next name under Up/Down.
    void codeCellsKeepTheirIds_data() { addBackendRows(); }
    // 王小明 points at the second of two departments that share a name, and Li Si has department 0
    // while a nameless department exists. Rewriting either cell from its shown name would change
    // its stored id.
    void codeCellsKeepTheirIds()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        schema::insert(db, s("objDept"), {{s("deptCode"), s("裁床")}});
        const int sewing = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        const int sewing2 = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        schema::insert(db, s("objDept"), {{s("deptCode"), QString()}});
        schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), sewing2}});
        schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李四")}, {s("DeptID"), 0}});
        // Reads one worker's stored department id by name, with the name bound as a parameter.
        const auto deptOf = [&](const char *name) {
            return db.scalar(s("SELECT DeptID FROM objStaff WHERE StaffCode=?"), {s(name)}).toInt();
        };
        TMyDBGrid *grid = w.open<TstaffFrm>("acStaff")->grid();

        standOn(grid, 0, s("StaffCode"));
        // Eight Tabs from row 0's StaffCode cell must end on row 1, and eight Backtabs walk back.
        for (int i = 0; i < 8; ++i) // across the first row into the second, and back
            press(grid, Qt::Key_Tab);
        QCOMPARE(grid->currentIndex().row(), 1);
        for (int i = 0; i < 8; ++i)
            press(grid, Qt::Key_Backtab);
        standOn(grid, 0, s("DeptID"));
        // F2 opens a combo editor with its list closed. A plain Down must then move a row and
        // close the editor rather than pick the next name.
        press(grid, Qt::Key_F2); // editing, with the pick list closed
        QVERIFY(qobject_cast<QComboBox *>(grid->openEditor()));
        press(grid, Qt::Key_Down); // a row down, not the next name
        QCOMPARE(grid->currentIndex().row(), 1);
        QVERIFY(!grid->openEditor());
        press(grid, Qt::Key_F2);
        press(grid, Qt::Key_Up);
        QCOMPARE(grid->currentIndex().row(), 0);
        press(grid, Qt::Key_Down);
        press(grid, Qt::Key_Up);
        // After all that movement, the ids must be unchanged and neither row may be marked dirty.
        QCOMPARE(deptOf("王小明"), sewing2);
        QCOMPARE(deptOf("李四"), 0);
        QVERIFY(!grid->tableModel()->isRowDirty(0) && !grid->tableModel()->isRowDirty(1));

        // Alt+Down opens the pick list, and then the arrows choose in it. A name two departments share
        // gives the first by id, and the user is told.
        standOn(grid, 1, s("DeptID"));
        // Li Si's cell starts empty because department 0 has no name. One Down in the open list
        // followed by Return picks 车缝, and Tab then Up leaves the row so it is saved.
        press(grid, Qt::Key_Down, Qt::AltModifier);
        auto *combo = qobject_cast<QComboBox *>(grid->openEditor());
        QVERIFY(combo && combo->view()->isVisible());
        QCOMPARE(combo->currentText(), QString());
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QTRY_VERIFY(!combo->view()->isVisible());
        QCOMPARE(combo->currentText(), s("车缝"));
        press(grid, Qt::Key_Tab);
        press(grid, Qt::Key_Up);
        // Of the two departments named 车缝, the one with the smaller id (sewing, not sewing2) is
        // stored, and the message names that id through arg().
        QCOMPARE(deptOf("李四"), sewing);
        QCOMPARE(w.dialogs.messages.last(), s("“部门”中名为“车缝”的有2个，已选用编号最小的一个（编号%1）。").arg(sewing));

        // Emptying the cell stores no department, not the one without a name.
        standOn(grid, 1, s("DeptID"));
        // Typing "x" and erasing it with Backspace leaves the cell empty. Leaving the row must
        // then store 0, not the nameless department's id.
        keyIn(grid, s("x"));
        press(grid, Qt::Key_Backspace);
        press(grid, Qt::Key_Tab);
        press(grid, Qt::Key_Up);
        QCOMPARE(deptOf("李四"), 0);
    }

    // Money shows and compares at the column's scale; a changed amount is always saved, a negative one
    // refused.
    void moneyAtItsScale_data() { addBackendRows(); }
    // Runs with right type 1. One worker has an ordinary amount and the other has smallMoneyMax,
    // which the grid must show as 214748.3647.
    void moneyAtItsScale()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 1);
        const Db &db = w.dc.mainDb;
        schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("LevelSalary"), 12345.67}});
        schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李四")}, {s("LevelSalary"), smallMoneyMax}});
        TMyDBGrid *grid = w.open<TstaffFrm>("acStaff")->grid();
        QCOMPARE(cellText(grid, 0, s("LevelSalary")), s("12345.67"));
        QCOMPARE(cellText(grid, 1, s("LevelSalary")), s("214748.3647"));
        standOn(grid, 0, s("LevelSalary"));
        // 12345.71 differs from the stored 12345.67 by 0.04, and the changed amount must be saved
        // when the row is left by Tab then Down.
        keyIn(grid, s("12345.71"));
        press(grid, Qt::Key_Tab);
        press(grid, Qt::Key_Down);
        QCOMPARE(db.scalar(s("SELECT LevelSalary FROM objStaff WHERE StaffCode=?"), {s("王小明")}).toDouble(), 12345.71);

        standOn(grid, 1, s("LevelSalary"));
        // A negative amount is refused on Tab with a message giving the range 0 to 214748.3647,
        // and the editor stays open. Escape then Up leaves the row, and the stored value must
        // still be smallMoneyMax.
        keyIn(grid, s("-1"));
        press(grid, Qt::Key_Tab);
        QCOMPARE(w.dialogs.messages.last(), s("“能力工资”不能为负数。请输入数字，范围为0至214748.3647。"));
        QVERIFY(grid->openEditor());
        press(grid, Qt::Key_Escape);
        press(grid, Qt::Key_Up);
        QCOMPARE(db.scalar(s("SELECT LevelSalary FROM objStaff WHERE StaffCode=?"), {s("李四")}).toDouble(), smallMoneyMax);
    }

    // Ctrl+Delete deletes the row, editor open or not; Alt with a letter types nothing.
    void commandKeysInACell_data() { addBackendRows(); }
    // Runs with right type 0. Two sizes are seeded, S and M, and the deletion check shows that
    // grid row 1 is M.
    void commandKeysInACell()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        for (const char *z : {"S", "M"})
            schema::insert(db, s("objSize"), {{s("sizeCode"), s(z)}});
        TMyDBGrid *grid = w.open<TsizeFrm>("acSize")->grid();
        standOn(grid, 1, s("sizeCode"));
        // With an editor open on M, a confirmed Ctrl+Delete must still delete that row, leaving S
        // alone in the table.
        keyIn(grid, s("X"));
        QVERIFY(grid->openEditor());
        w.dialogs.setNextConfirm(true);
        press(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.dialogs.messages.last(), s("确定要删除这条记录吗？"));
        QCOMPARE(db.column(s("SELECT sizeCode FROM objSize")), QVariantList{s("S")});

        standOn(grid, 0, s("sizeCode"));
        // Alt+Y on a cell that is not being edited must open no editor. With "L" being edited,
        // Alt+Y must add nothing to the text.
        press(grid, Qt::Key_Y, Qt::AltModifier);
        QVERIFY(!grid->openEditor());
        keyIn(grid, s("L"));
        press(grid, Qt::Key_Y, Qt::AltModifier);
        QCOMPARE(GridDelegate::editorText(grid->openEditor()), s("L"));
    }

    // A row refused on the way out keeps the selection and the keyboard: the key that tried to leave does
    // not move the highlight away from the row being edited.
    void refusedRowKeepsSelectionAndKeys_data() { addBackendRows(); }
    // Runs with right type 0 on one stored colour. A new row holding a name too long for its
    // column is refused when Up tries to leave it.
    void refusedRowKeepsSelectionAndKeys()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        schema::insert(w.dc.mainDb, s("objColor"), {{s("ColorCode"), s("RED")}});
        auto *form = w.open<TcolorFrm>("acColor");
        TMyDBGrid *grid = form->grid();
        form->activateWindow();
        standOn(grid, 0, s("ColorCode"));
        press(grid, Qt::Key_Down); // a new row
        keyIn(grid, s("VeryLongColourName"));
        press(grid, Qt::Key_Up);
        QVERIFY2(w.dialogs.messages.last().contains(s("太长")), qPrintable(w.dialogs.messages.last()));
        // Queued events are processed before the selection and focus are read, so any change they
        // make is included in the check.
        QCoreApplication::processEvents();
        QCOMPARE(grid->currentIndex().row(), 1);
        const QModelIndexList selected = grid->selectionModel()->selectedIndexes();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 1);
        // The keyboard must stay on the open editor if one exists, and otherwise on the grid
        // itself.
        QWidget *keys = grid->openEditor() ? grid->openEditor() : grid;
        QCOMPARE(QApplication::focusWidget(), keys);
    }

    // The first Escape cancels the cell's edit, the second the row's; the row indicator keeps its width.
    void escapeOnAChangedRow_data() { addBackendRows(); }
    // Runs with right type 0 on one size, S. The vertical header's width is taken before any edit
    // so it can be compared once the row is dirty.
    void escapeOnAChangedRow()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        schema::insert(db, s("objSize"), {{s("sizeCode"), s("S")}});
        TMyDBGrid *grid = w.open<TsizeFrm>("acSize")->grid();
        const int indicator = grid->verticalHeader()->width();
        standOn(grid, 0, s("sizeCode"));
        keyIn(grid, s("X"));
        // Return commits "X" to the cell, which marks the row dirty without writing it.
        press(grid, Qt::Key_Return);
        QVERIFY(grid->tableModel()->isRowDirty(0));
        QCOMPARE(cellText(grid, 0, s("sizeCode")), s("X"));
        QCOMPARE(grid->verticalHeader()->width(), indicator);
        // F2 and Return both open the editor on the current text, so typing appends to "X". Escape
        // restores "X" only, and the row stays dirty.
        press(grid, Qt::Key_F2); // edits "X" as it is
        keyIn(grid, s("L"));
        QCOMPARE(GridDelegate::editorText(grid->openEditor()), s("XL"));
        press(grid, Qt::Key_Escape);
        QVERIFY(!grid->openEditor());
        QCOMPARE(cellText(grid, 0, s("sizeCode")), s("X"));
        press(grid, Qt::Key_Return); // so does Enter
        keyIn(grid, s("S"));
        QCOMPARE(GridDelegate::editorText(grid->openEditor()), s("XS"));
        // The second Escape cancels the whole row, bringing back "S" and clearing the dirty mark.
        // Down then Up leaves the row, and the table must still hold "S".
        press(grid, Qt::Key_Escape);
        press(grid, Qt::Key_Escape);
        QCOMPARE(cellText(grid, 0, s("sizeCode")), s("S"));
        QVERIFY(!grid->tableModel()->isRowDirty(0));
        press(grid, Qt::Key_Down);
        press(grid, Qt::Key_Up);
        QCOMPARE(db.column(s("SELECT sizeCode FROM objSize")), QVariantList{s("S")});
    }

    // A mouse click leaves a cell and a row through the same check and save as the keys; so does closing
    // the form.
    void leavingByMouseAndByClosing_data() { addBackendRows(); }
    // Runs with right type 0 on two departments with 1 and 2 groups. Each way of leaving a row
    // must go through the same check and save.
    void leavingByMouseAndByClosing()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        schema::insert(db, s("objDept"), {{s("deptCode"), s("裁床")}, {s("groups"), 1}});
        schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}, {s("groups"), 2}});
        const auto groupsOf = [&](const char *dept) {
            return db.scalar(s("SELECT groups FROM objDept WHERE deptCode=?"), {s(dept)}).toInt();
        };
        auto *form = w.open<TDeptFrm>("acDept");
        TMyDBGrid *grid = form->grid();
        standOn(grid, 0, s("groups"));
        // 99999999999 is above 2147483647, so the click on another row is refused. The current row
        // stays 0 with its editor open.
        keyIn(grid, s("99999999999"));
        clickCell(grid, 1, s("deptCode"));
        QCOMPARE(w.dialogs.messages.last(), s("数值太大，请输入不超过2147483647的整数。"));
        QCOMPARE(grid->currentIndex().row(), 0);
        QVERIFY(grid->openEditor());
        press(grid, Qt::Key_Escape);
        // After Escape, typing "5" is accepted, and the click then moves to row 1 and saves 5.
        keyIn(grid, s("5"));
        clickCell(grid, 1, s("deptCode"));
        QCOMPARE(grid->currentIndex().row(), 1);
        QCOMPARE(groupsOf("裁床"), 5);

        standOn(grid, 1, s("groups"));
        // A negative group count makes close() return false. Running another command or closing
        // the main window is refused in the same way, and the form stays.
        keyIn(grid, s("-3"));
        QVERIFY(!form->close());
        QCOMPARE(w.dialogs.messages.last(), s("“小组数”不能为负数。请输入不小于0的整数。"));
        // Opening another form or quitting leaves the row the same way: the form stays, the row with it.
        w.main->execute(s("acColor"));
        QCOMPARE(w.main->workForm(), form);
        QVERIFY(!w.main->close());
        QCOMPARE(w.main->workForm(), form);
        // Escape drops "-3". Once "7" is typed, close() succeeds and saves the value.
        press(grid, Qt::Key_Escape);
        keyIn(grid, s("7"));
        QVERIFY(form->close());
        QCOMPARE(groupsOf("车缝"), 7);
    }

    // The grid's own menu answers a right click, also on a cell being edited.
    void contextMenus()
    {
        // Runs with right type 0 on sqlite, with one worker and one size, so each grid has a row
        // 0.
        Workshop w(s("sqlite"), 0);
        schema::insert(w.dc.mainDb, s("objStaff"), {{s("StaffCode"), s("王小明")}});
        schema::insert(w.dc.mainDb, s("objSize"), {{s("sizeCode"), s("S")}});
        // Stands on the code column of whichever register the grid shows, found by columnOf
        // returning a non-negative index, and types "A" so an editor is open. It returns the popup
        // that a right click on that editor brought up, or null if the timer never ran.
        const auto rightClickEditor = [](TMyDBGrid *grid) -> QPointer<QWidget> {
            standOn(grid, 0, grid->columnOf(s("StaffCode")) >= 0 ? s("StaffCode") : s("sizeCode"));
            keyIn(grid, s("A"));
            QWidget *editor = grid->openEditor();
            QPointer<QWidget> shown;
            bool looked = false;
            // The timer is queued before the event is sent so that it can look at and close
            // whatever popup opens, even if sendEvent does not return while that popup is shown.
            QTimer::singleShot(50, [&] {
                shown = QApplication::activePopupWidget();
                looked = true;
                if (shown)
                    shown->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), editor->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(editor, &event);
            if (!QTest::qWaitFor([&] { return looked; }))
                return nullptr;
            return shown;
        };
        TMyDBGrid *staff = w.open<TstaffFrm>("acStaff")->grid();
        QPointer<QWidget> menu = rightClickEditor(staff);
        // The staff grid's menu must contain the action named popFilter.
        QVERIFY(menu && menu->findChild<QAction *>(s("popFilter")));
        // A simple register's menu holds 导入… alone.
        QPointer<QWidget> sizes = rightClickEditor(w.open<TsizeFrm>("acSize")->grid());
        QVERIFY(sizes);
        // The size grid's popup must hold exactly one action.
        const QList<QAction *> actions = sizes->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->text(), s("导入…"));
    }

    // Forms open wide enough for their columns; captions carry no application name.
    void formSizesAndCaptions()
    {
        // A display name is set before the Workshop is built, and the check below needs it to have
        // been cleared by then.
        QGuiApplication::setApplicationDisplayName(s("Qorvel服装ERP工厂管理模块"));
        Workshop w(s("sqlite"), 0);
        // Qt appends a display name to every top-level caption that does not already end with it.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QString());
        TMyDBGrid *grid = w.open<TprocessFrm>("acProcess")->grid();
        QCOMPARE(w.main->workForm()->windowTitle(), s("工序登记"));
        // QTRY_VERIFY waits until layout gives the viewport a width. A horizontal scrollbar
        // maximum of 0 then means every column fits without scrolling.
        QTRY_VERIFY(grid->viewport()->width() > 0);
        QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
    }

    // A row being entered shows while a filter is on, and is written like any other.
    void newRowUnderAFilter_data() { addBackendRows(); }
    // Runs with right type 0. The sizes S, M and S let a filter on row 1 (M) narrow the grid to a
    // single row.
    void newRowUnderAFilter()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        for (const char *z : {"S", "M", "S"})
            schema::insert(db, s("objSize"), {{s("sizeCode"), s(z)}});
        TMyDBGrid *grid = w.open<TsizeFrm>("acSize")->grid();
        // The tester checks that the proxy's signals stay consistent while a row is added under
        // the filter.
        QAbstractItemModelTester proxyTester(grid->proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        standOn(grid, 1, s("sizeCode"));
        grid->filterCurrentValue();
        QCOMPARE(grid->model()->rowCount(), 1);
        // Down under the filter opens a new row, shown as row 1. Typing "XL" and pressing Up
        // writes it, and cancelling the filter shows S, M, S and XL.
        press(grid, Qt::Key_Down);
        QCOMPARE(grid->model()->rowCount(), 2);
        QCOMPARE(grid->currentIndex().row(), 1);
        keyIn(grid, s("XL"));
        press(grid, Qt::Key_Up);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objSize WHERE sizeCode='XL'")).toInt(), 1);
        grid->cancelFilter();
        QCOMPARE(grid->model()->rowCount(), 4);
        QCOMPARE(grid->proxy()->filterText(), QString());
    }

    void gridRowHandling_data() { addBackendRows(); }
    // Runs with right type 0 on one size. Testers watch both the source model and the proxy while
    // rows are added, dropped and deleted.
    void gridRowHandling()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        schema::insert(db, s("objSize"), {{s("sizeCode"), s("S")}});
        TMyDBGrid *grid = w.open<TsizeFrm>("acSize")->grid();
        QAbstractItemModelTester tester(grid->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxyTester(grid->proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf(s("sizeCode"))));

        // Leaving an unchanged new row drops it.
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->model()->rowCount(), 2);
        leaveRow(grid);
        QCOMPARE(grid->model()->rowCount(), 1);

        // Escape cancels a typed row: the first the cell's edit, the second the row.
        QTest::keyClick(grid, Qt::Key_Down);
        // With the false argument, typeCell leaves the editor open for the Escape that follows.
        typeCell(grid, 1, s("sizeCode"), s("M"), false);
        QTest::keyClick(editorOf(grid), Qt::Key_Escape);
        QTest::keyClick(grid, Qt::Key_Escape);
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objSize")).toInt(), 1);

        // A name too wide for its column is refused with the column and its limit; the row stays in edit.
        QTest::keyClick(grid, Qt::Key_Down);
        // The refusal must name the column's caption and the limit 10. The row must stay current
        // and dirty while the table keeps one row.
        typeCell(grid, 1, s("sizeCode"), s("特大特大特号"));
        leaveRow(grid);
        QVERIFY(!w.dialogs.messages.isEmpty());
        QVERIFY2(w.dialogs.messages.last().contains(s("尺码")) && w.dialogs.messages.last().contains(s("10")),
                 qPrintable(w.dialogs.messages.last()));
        QCOMPARE(grid->currentIndex().row(), 1);
        // sourceRow maps the proxy's row 1 to the model's row before asking isRowDirty.
        QVERIFY(grid->tableModel()->isRowDirty(grid->sourceRow(1)));
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objSize")).toInt(), 1);
        typeCell(grid, 1, s("sizeCode"), s("XL"));
        leaveRow(grid);
        QCOMPARE(db.column(s("SELECT sizeCode FROM objSize ORDER BY sizeID")), (QVariantList{s("S"), s("XL")}));

        // Typing and going straight down writes the row and opens the next one.
        grid->setCurrentIndex(grid->model()->index(1, grid->columnOf(s("sizeCode"))));
        QTest::keyClick(grid, Qt::Key_Down);
        // Down pressed in the editor writes XXL and opens another new row, making 4 rows. Leaving
        // that blank row drops it, back to 3.
        typeCell(grid, 2, s("sizeCode"), s("XXL"), false);
        QTest::keyClick(editorOf(grid), Qt::Key_Down);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objSize WHERE sizeCode='XXL'")).toInt(), 1);
        QCOMPARE(grid->model()->rowCount(), 4);
        leaveRow(grid);
        QCOMPARE(grid->model()->rowCount(), 3);

        // Deleting asks first.
        grid->setCurrentIndex(grid->model()->index(1, grid->columnOf(s("sizeCode"))));
        // A refused confirmation keeps all 3 rows. An accepted one deletes grid row 1 (XL),
        // leaving S and XXL.
        w.dialogs.setNextConfirm(false);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objSize")).toInt(), 3);
        w.dialogs.setNextConfirm(true);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.dialogs.messages.last(), s("确定要删除这条记录吗？"));
        QCOMPARE(db.column(s("SELECT sizeCode FROM objSize ORDER BY sizeID")), (QVariantList{s("S"), s("XXL")}));
        QCOMPARE(grid->model()->rowCount(), 2);
    }

    // 导入…: the file's rows previewed with their verdicts, nothing written until 导入 (and then only with
    // the refused rows left out when asked), the verdicts saved with their reasons.
    void importWindow_data() { addBackendRows(); }
    // Runs as dbo with one department, 车缝. The CSV has a header and two rows, and the second names
    // a department that is not stored, so it is refused.
    void importWindow()
    {
        QFETCH(QString, backend);
        Workshop w(backend, -1);
        schema::insert(w.dc.mainDb, s("objDept"), {{s("deptCode"), s("车缝")}});
        const QString file = w.dir.filePath(s("staff.csv")), verdicts = w.dir.filePath(s("verdicts.csv"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(s("姓名,部门,组别\n张三,车缝,2\n李四,后整,1\n").toUtf8());
        f.close();
        auto *form = w.open<ImportForm>("acImport");
        // Finds a button of the form by its exact text, and qFatal ends the run when no button
        // matches.
        const auto button = [&](const char *text) {
            for (auto *b : form->findChildren<QPushButton *>())
                if (b->text() == s(text))
                    return b;
            qFatal("no button %s", text);
        };
        const auto box = [&](const char *text) {
            for (auto *b : form->findChildren<QCheckBox *>())
                if (b->text() == s(text))
                    return b;
            qFatal("no box %s", text);
        };
        // The tester watches the preview model as it is filled and refreshed.
        QAbstractItemModelTester tester(form->grid()->model());
        w.dialogs.setNextFileName(file);
        button("选择文件…")->click();
        // Column 3 of the preview holds a row's reason. While a refused row is shown and skipping
        // is off, 导入 stays disabled and nothing is written.
        QCOMPARE(form->grid()->model()->rowCount(), 2);
        QCOMPARE(form->grid()->model()->index(1, 3).data().toString(), s("部门“后整”不存在（请先在部门登记中加入）"));
        QVERIFY(!button("导入")->isEnabled());
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM objStaff")).toInt(), 0);
        // Checking the skip box enables 导入. The confirmed import then writes only 张三.
        box("跳过被拒绝的行")->click();
        QVERIFY(button("导入")->isEnabled());
        w.dialogs.setNextConfirm(true);
        button("导入")->click();
        QCOMPARE(w.dc.mainDb.column(s("SELECT StaffCode FROM objStaff")), QVariantList{s("张三")});
        QVERIFY2(w.dialogs.messages.last().startsWith(s("已导入：新增 1")), qPrintable(w.dialogs.messages.join(s("|"))));
        // Previewed again: the written row is now unchanged (and hidden), the refused one still there.
        QVERIFY(form->grid()->isRowHidden(0));
        QVERIFY(!button("导入")->isEnabled());
        w.dialogs.setNextFileName(verdicts);
        button("导出结果…")->click();
        QFile saved(verdicts);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), s("行,内容,结果,说明\r\n2,张三,不变,\r\n3,李四,拒绝,部门“后整”不存在（请先在部门登记中加入）\r\n"));

        // The file saved again after the preview: 导入 writes nothing and shows the file as it is now.
        box("跳过被拒绝的行")->click();
        const auto rewrite = [&](const char *text) {
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(s(text).toUtf8());
            f.close();
        };
        rewrite("姓名,部门,组别\n王五,车缝,3\n");
        w.dialogs.setNextConfirm(true);
        QVERIFY(!button("导入")->isEnabled());
        // An explicit preview of the one-row file gives a single verdict.
        form->preview(file);
        QCOMPARE(form->outcome().verdicts.size(), 1);
        // Only a new row's value changed: no verdict shows it, the rows do.
        rewrite("姓名,部门,组别\n王五,车缝,4\n");
        // The file changed after that preview, so 导入 writes nothing, shows the message and
        // previews again.
        button("导入")->click();
        QCOMPARE(w.dialogs.messages.last(), s("文件或登记在预览之后有了改动，没有导入任何内容。已重新预览，请核对后再点“导入”。"));
        QCOMPARE(w.dc.mainDb.column(s("SELECT StaffCode FROM objStaff")), QVariantList{s("张三")});
        // The messages are cleared so that the next last() must come from the click that follows.
        w.dialogs.messages.clear();
        rewrite("姓名,部门,组别\n王五,车缝,4\n赵六,车缝,1\n");
        w.dialogs.setNextConfirm(true);
        button("导入")->click();
        QCOMPARE(w.dialogs.messages.last(), s("文件或登记在预览之后有了改动，没有导入任何内容。已重新预览，请核对后再点“导入”。"));
        QCOMPARE(w.dc.mainDb.column(s("SELECT StaffCode FROM objStaff")), QVariantList{s("张三")});
        // The re-preview after the refused import picked up both rows of the rewritten file.
        QCOMPARE(form->outcome().verdicts.size(), 2);
        // ...and a file changed while the window is open is previewed again by itself.
        rewrite("姓名,部门,组别\n王五,车缝,4\n赵六,车缝,1\n钱七,车缝,1\n");
        // QTRY_COMPARE waits for the window to preview the changed file on its own. The confirmed
        // import then brings objStaff to 4: 张三 plus the three new names.
        QTRY_COMPARE(form->outcome().verdicts.size(), 3);
        w.dialogs.setNextConfirm(true);
        button("导入")->click();
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM objStaff")).toInt(), 4);
    }

    // 导入… in the menu of each register's grid opens the import window set to that register (the salary
    // sheet's to its month); not offered to the manager, whose registers are read-only.
    void importFromRegisters_data()
    {
        // Each row gives a backend, a right, a command and the ImportForm::What value that the
        // import window's choice box must show. The row name joins backend, command and right.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("rightType");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("what");
        for (const QString &backend : configuredBackends()) {
            const auto row = [&](int right, const char *command, ImportForm::What what) {
                QTest::newRow(qPrintable(s("%1 %2 %3").arg(backend, s(command)).arg(right))) << backend << right << s(command) << int(what);
            };
            row(-1, "acStaff", ImportForm::What::Staff);
            row(-1, "acColor", ImportForm::What::Registers);
            row(-1, "acMake", ImportForm::What::Order);
            row(1, "acSalary", ImportForm::What::Salary);
            row(2, "acStaff", ImportForm::What::Staff);
            row(2, "acMake", ImportForm::What::Order);
            row(2, "acSalary", ImportForm::What::Salary);
        }
    }
    void importFromRegisters()
    {
        QFETCH(QString, backend);
        QFETCH(int, rightType);
        QFETCH(QString, command);
        QFETCH(int, what);
        Workshop w(backend, rightType);
        // openForm opens the register by command. Its 导入… action is looked up among the form's
        // QAction children by text, and the last match is kept.
        QWidget *form = w.openForm(command.toLatin1().constData());
        QAction *import = nullptr;
        for (QAction *a : form->findChildren<QAction *>())
            if (a->text() == s("导入…"))
                import = a;
        QVERIFY(import);
        // For the manager the action must be disabled, and the test ends there.
        if (rightType == 2) { // the manager reads registers only
            QVERIFY(!import->isEnabled());
            return;
        }
        // The salary form's year and month are read before the trigger so they can be compared
        // with the spin boxes. {0, 0} stays for other forms and is never checked.
        std::pair<int, int> month{0, 0};
        if (auto *salary = qobject_cast<TsalaryFrm *>(form))
            month = {salary->year(), salary->month()};
        import->trigger();
        // QTRY_VERIFY waits until the import window has become the work form.
        QTRY_VERIFY(qobject_cast<ImportForm *>(w.main->workForm()));
        auto *importForm = qobject_cast<ImportForm *>(w.main->workForm());
        const auto *choice = importForm->findChild<QComboBox *>();
        // The choice box's index must equal the integer value of the What the row recorded.
        QCOMPARE(choice->currentIndex(), what);
        if (what == int(ImportForm::What::Salary)) {
            const QList<QSpinBox *> spins = importForm->findChildren<QSpinBox *>();
            QCOMPARE(spins.size(), 2);
            QVERIFY(month.first > 0);
            // Year is expected in the first spin box and month in the second.
            QCOMPARE(std::pair(spins[0]->value(), spins[1]->value()), month);
        }
    }
};

QORVEL_TEST_MAIN(TestRegisters)
#include "tst_registers.moc"
