/*
 * Qt Test cases that drive the administration windows through a Workshop fixture, then check what
 * its dialog stub collected and what reached the database. Each case queues the stub's next input
 * or confirmation before the click or command that asks for it, so that order matters. Data-driven
 * cases run once per row of their _data slot: one per backend, or a table of right types and
 * commands. The others run on sqlite only. The helpers in the anonymous namespace build unique
 * names and read a list widget's texts.
 */
#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"

#include "admin/Backup.h"
#include "admin/SysInit.h"
#include "station/core/Station.h"
#include "admin/gui/AuditForms.h"
#include "admin/gui/TstationFrm.h"
#include "admin/AuditLog.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"
#include "admin/gui/TsysUserFrm.h"
#include "admin/Users.h"
#include "admin/internal/UsersDb.h"
#include "data/store/Connections.h"
#include "masterdata/gui/RegisterForms.h"
#include "tests/support/TestDb.h"
#include "tests/support/Workshop.h"
#include "widgets/HelpHook.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {
// Shared by every uniqueName call in the process. It is incremented before use, so the first name
// ends in 1.
int g_serial = 0;
QString uniqueName(const char *stem)
{
    // Example: stem "clerk", pid 4242, on the second call gives "clerk_4242_2". The pid separates
    // runs and the serial separates calls within one run.
    return QStringLiteral("%1_%2_%3").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid()).arg(++g_serial);
}
// Returns every row's text in list order, for contains() checks.
QStringList items(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}
} // namespace

class TestAdminForms : public QObject
{
    Q_OBJECT
private slots:
    // The administrator adds a clerk, gives him a right by picking it, and deletes him.
    void usersForm_data() { addBackendRows(); }
    void usersForm()
    {
        QFETCH(QString, backend);
        // In maintenanceRights' rows, right type -1 is the administrator.
        Workshop w(backend, -1);
        auto *form = w.open<TsysUserFrm>("acSysUser");
        QCOMPARE(form->windowTitle(), s("用户及权限"));
        auto *list = form->findChild<QListWidget *>(s("lbUsers"));
        auto *right = form->findChild<QComboBox *>(s("cbbRight"));
        auto *add = form->findChild<QPushButton *>(s("btnAddUser"));
        auto *del = form->findChild<QPushButton *>(s("btnDeleteUser"));
        QVERIFY(!items(list).contains(s("dbo")));
        // The combo holds three rights, and its index is the number users::rightOf reads back.
        QCOMPARE(right->count(), 3);
        w.main->execute(s("acHelp"));
        QCOMPARE(w.dialogs.messages.value(0), s("的”生产统计“”财务人事“等权限。"));
        // Cleared so that the takeLast() checks below see only messages from their own step.
        w.dialogs.messages.clear();

        // Deleting with nobody selected.
        list->clearSelection();
        // Both the selection and the current row are cleared, so the form has no user to delete.
        list->setCurrentRow(-1);
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(w.dialogs.messages.takeLast(), s("没有选择具体用户！"));

        // Cancelling the name asks nothing further; a bad name is refused.
        w.dialogs.setNextInput(std::nullopt);
        QTest::mouseClick(add, Qt::LeftButton);
        // After a cancel, only the prompt was recorded: no refusal and no success message.
        QCOMPARE(w.dialogs.messages, QStringList{QString()}); // the input box's empty prompt only
        w.dialogs.setNextInput(s("office\\li"));
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(w.dialogs.messages.takeLast(), s("非法的用户名！用户名中不能有反斜杠“\\”（不用“域\\用户”的写法）。"));

        // A unique name keeps reruns on a kept server database from meeting a leftover user.
        const QString name = uniqueName("clerk");
        w.dialogs.setNextInput(name);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(w.dialogs.messages.takeLast(),
                 s("用户") + name + s("添加成功！初始密码为73519，请通知操作员及时更改！\n下一步请授予操作权限。"));
        QVERIFY(items(list).contains(name));
        QCOMPARE(list->currentItem()->text(), name);
        QCOMPARE(right->currentIndex(), 0);
        QCOMPARE(form->statusText(), users::rightDescription(0));

        // Picking a right stores it at once and describes it.
        right->setCurrentIndex(2);
        // Reading the stored right, with no save step, shows that the index change alone wrote it.
        QCOMPARE(users::rightOf(w.dc.mainDb, name), 2);
        QCOMPARE(form->statusText(), s("拥有全部查看权限，但不能修改任何数据。"));
        // Coming back to the user shows his stored right without writing it again.
        list->setCurrentRow(-1);
        list->setCurrentItem(list->findItems(name, Qt::MatchExactly).constFirst());
        QCOMPARE(right->currentIndex(), 2);

        // The first click is answered No and must leave the user. The second is answered Yes.
        w.dialogs.setNextConfirm(false);
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(w.dialogs.messages.takeLast(), s("确定要删除用户 ") + name + s(" 吗？"));
        QVERIFY(items(list).contains(name));
        w.dialogs.setNextConfirm(true);
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(w.dialogs.messages.takeLast(), s("已经成功将用户 ") + name + s(" 删除。"));
        QVERIFY(!items(list).contains(name));
        // The database is checked too, not just the widget.
        QVERIFY(!users::listUsers(w.dc.mainDb).contains(name));
    }

    // 用户及权限 shows how many workers the station has locked; 工位登录 sets PINs (refusing a bad one), puts
    // the locked first, unlocks, and lets a department record at the station by ticking it.
    void stationLogins_data() { addBackendRows(); }
    void stationLogins()
    {
        QFETCH(QString, backend);
        Workshop w(backend, -1);
        const Db &db = w.dc.mainDb;
        const int sew = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        const int wang = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), sew}}).toInt();
        const int li = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李四")}, {s("DeptID"), sew}}).toInt();
        station::setPin(w.ws.session(), li, s("1357"));
        // Each of the maxPinFailures wrong PINs is refused, and together they lock 李四. The fixed
        // date keeps the test independent of today.
        for (int i = 0; i < station::maxPinFailures; ++i)
            QVERIFY_THROWS_EXCEPTION(station::Refusal, station::login(db, s("李四"), s("0000"), QDate(2026, 12, 13)));
        auto *users = w.open<TsysUserFrm>("acSysUser");
        auto *button = users->findChild<QPushButton *>(s("btnStation"));
        QCOMPARE(button->text(), s("工位登录（1人锁定）"));

        // The form is built directly with the users window as parent, so its slots can be called
        // without clicking.
        TstationFrm form(w.ws, users);
        auto *workers = form.findChild<QTableWidget *>(s("grdStaffPin"));
        // Column 3 holds the worker's name, and the locked worker sorts to row 0.
        QCOMPARE(workers->item(0, 3)->text(), s("李四")); // the locked first
        QVERIFY(form.findChild<QLabel *>(s("lblLocked"))->text().contains(s("1名员工")));
        // Selects every row whose name matches. The names here are unique, so one row is selected.
        const auto select = [&](const QString &name) {
            for (int r = 0; r < workers->rowCount(); ++r)
                if (workers->item(r, 3)->text() == name)
                    workers->selectRow(r);
        };
        select(s("王小明"));
        // Two digits are fewer than the four the rule asks for.
        w.dialogs.setNextInput(s("12"));
        form.btnSetPinClick();
        QCOMPARE(w.dialogs.messages.takeLast(), s("PIN码要是4到8位数字。"));
        // No staffPin row proves the refused PIN wrote nothing.
        QCOMPARE(db.scalar(s("SELECT count(*) FROM staffPin WHERE StaffID = ?"), {wang}).toInt(), 0);
        w.dialogs.setNextInput(s("2468"));
        form.btnSetPinClick();
        QCOMPARE(w.dialogs.messages.takeLast(), s("王小明的PIN码已设置。"));
        // Logging in with the new PIN resolves to his staff id.
        QCOMPARE(station::login(db, s("王小明"), s("2468"), QDate(2026, 12, 13)).staffId, wang);
        select(s("李四"));
        form.btnUnlockClick();
        QCOMPARE(station::lockedCount(db), 0);
        QVERIFY(form.findChild<QLabel *>(s("lblLocked"))->isHidden());

        auto *depts = form.findChild<QTableWidget *>(s("grdDeptStation"));
        // Column 1 holds the department name, and column 2 the check box tested below.
        QCOMPARE(depts->item(0, 1)->text(), s("车缝"));
        QVERIFY(!station::login(db, s("王小明"), s("2468"), QDate(2026, 12, 13)).mayRecord);
        // Until a department records, the window says that every scan at the station is refused.
        auto *none = form.findChild<QLabel *>(s("lblNoneRecords"));
        QVERIFY(!none->isHidden() && none->text().contains(s("还没有部门可以在工位录入")));
        // Ticking the box alone, with no save button, is enough for the next login to allow
        // recording.
        depts->item(0, 2)->setCheckState(Qt::Checked);
        QVERIFY(station::login(db, s("王小明"), s("2468"), QDate(2026, 12, 13)).mayRecord);
        QVERIFY(none->isHidden());
    }

    // Only the administrator reaches users, backup and restore; he cannot change his password here, and
    // nobody can while a window is open. A refusal leaves the open window open.
    void maintenanceRights_data()
    {
        QTest::addColumn<int>("rightType");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("refusal");
        const QString onlyAdmin = s("只有系统管理员才有此项操作权限！");
        // Three rights times four commands gives twelve rows, all refused with the same message.
        for (int r : {0, 1, 2})
            for (const char *c : {"acSysUser", "acBackup", "acRestore", "acSysInit"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(c)).arg(r))) << r << s(c) << onlyAdmin;
        // The administrator, with right type -1, is refused acPWD itself.
        QTest::newRow("acPWD administrator") << -1 << s("acPWD") << s("管理员不可在此更改密码！");
        // Right 0 would be allowed to change the password, but the acDept window opened in the
        // test is still open.
        QTest::newRow("acPWD window open") << 0 << s("acPWD") << s("更改密码前请关闭所有打开窗口！");
    }
    void maintenanceRights()
    {
        QFETCH(int, rightType);
        QFETCH(QString, command);
        QFETCH(QString, refusal);
        Workshop w(s("sqlite"), rightType);
        // A work window is opened first, so the case can show that a refusal leaves it open.
        QWidget *open = w.openForm("acDept");
        // The command is enabled, so the refusal comes from executing it rather than from a
        // disabled action.
        QVERIFY(w.main->command(command)->isEnabled());
        w.main->execute(command);
        QCOMPARE(w.dialogs.messages, QStringList{refusal});
        QCOMPARE(w.main->workForm(), open);
    }

    // 操作记录: the administrator and the manager open it, the others are refused; its grid shows what
    // the core's report gives for the same choice, and the worker filter narrows it to his entries.
    void auditWindow_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("rightType");
        // Right types -1, 0, 1 and 2 for each configured backend.
        for (const QString &b : configuredBackends())
            for (int r : {-1, 0, 1, 2})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(b).arg(r))) << b << r;
    }
    void auditWindow()
    {
        QFETCH(QString, backend);
        QFETCH(int, rightType);
        Workshop w(backend, rightType);
        // An administrator session independent of the right under test, so the three entries below
        // exist in every row.
        const Session admin{w.dc.mainDb, administratorLogin()};
        const QString name = QStringLiteral("audit_%1").arg(QCoreApplication::applicationPid());
        QVERIFY(users::addUser(admin, name).ok);
        users::setRight(admin, name, 1);
        QVERIFY(users::deleteUser(admin, name).ok);
        // Rights 0 and 1 are refused. Rights -1 and 2 open the window.
        if (rightType == 0 || rightType == 1) {
            w.main->execute(s("acAudit"));
            QCOMPARE(w.dialogs.messages, QStringList{s("只有系统管理员和经理主管才可以查看操作记录！")});
            QCOMPARE(w.main->workForm(), nullptr);
            return;
        }
        auto *form = w.open<TauditFrm>("acAudit");
        form->btnOKClick();
        // On failure, the collected messages become the failure text.
        QVERIFY2(w.dialogs.messages.isEmpty(), qPrintable(w.dialogs.messages.join(QLatin1Char('\n'))));
        audit::Filter all;
        // The expected table covers the seven days up to today, which holds the entries just
        // written.
        all.from = QDate::currentDate().addDays(-7);
        all.to = QDate::currentDate();
        const ResultTable expected = auditlog::entries(w.ws.session(), all);
        // The user's addition, right change and deletion give at least three rows.
        QVERIFY(expected.rowCount() >= 3);
        const ResultTable &shown = form->result()->table();
        QCOMPARE(shown.rowCount(), expected.rowCount());
        // Compared cell by cell as text, so the grid must show the report's values and column
        // order.
        for (int r = 0; r < expected.rowCount(); ++r)
            for (int c = 0; c < expected.columnCount(); ++c)
                QCOMPARE(shown.text(r, c), expected.text(r, c));
        // One kind.
        form->cbbKind->setCurrentIndex(form->cbbKind->findData(s("right.change")));
        form->btnOKClick();
        QCOMPARE(form->result()->table().rowCount(), 1);
        QVERIFY(form->result()->table().text(0, form->result()->table().columnIndex(s("detail"))).contains(s("财务人事")));
    }

    // From the menu: the backup closes the open window and names its file; answering No to the restore
    // question changes nothing; Yes brings the backed-up data back.
    void backupAndRestoreFromTheMenu()
    {
        Workshop w(s("sqlite"), -1);
        schema::insert(w.dc.mainDb, s("objColor"), {{s("ColorCode"), s("红")}});
        w.openForm("acDept");
        w.main->execute(s("acBackup"));
        QVERIFY(!w.main->workForm());
        // Native separators, because the message shows the path in that form.
        const QString file = QDir::toNativeSeparators(backup::filePath(QFileInfo(w.dc.mainDb.databaseFile()).path()));
        QCOMPARE(w.dialogs.messages, QStringList{s("备份成功！请妥善保存以下文件：\n\n") + file});
        QVERIFY(QFileInfo::exists(file));

        // A second colour after the backup: the database now has two and the backup file one.
        schema::insert(w.dc.mainDb, s("objColor"), {{s("ColorCode"), s("绿")}});
        QWidget *open = w.openForm("acDept");
        w.dialogs.messages.clear();
        // Answering No must leave the window open and both colours in place.
        w.dialogs.setNextConfirm(false);
        w.main->execute(s("acRestore"));
        QCOMPARE(w.dialogs.messages, QStringList{s("恢复数据使您最新录入的数据需要重新录入，确定要恢复吗？")});
        QCOMPARE(w.main->workForm(), open);
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM objColor")).toInt(), 2);

        w.dialogs.messages.clear();
        w.dialogs.setNextConfirm(true);
        w.main->execute(s("acRestore"));
        QVERIFY(!w.main->workForm());
        // Yes produces the question, a warning and the success, in this order.
        QCOMPARE(w.dialogs.messages, (QStringList{s("恢复数据使您最新录入的数据需要重新录入，确定要恢复吗？"),
                                                  s("恢复数据前要确保所有用户均不在使用本数据库。"), s("恢复成功！")}));
        // One colour again proves the backup's contents replaced the current ones.
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM objColor")).toInt(), 1);
        // The forms work on the restored database.
        QVERIFY(w.openForm("acDept"));
    }

    // 初始化系统: a wrong confirmation changes nothing; the right one backs up first, then empties orders,
    // bundles, piece work and salaries, and keeps registers and rights.
    void initializeSystem()
    {
        Workshop w(s("sqlite"), -1);
        const Db &db = w.dc.mainDb;
        schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}});
        const QVariant staff = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王")}});
        const QVariant make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M1")}});
        // One row in each work table (bundle, routing step, scan, salary) and in each kept table
        // (colour, staff, right) separates what the initialisation clears from what it keeps.
        const QVariant bind = schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("Qty"), 10}});
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}});
        schema::insert(db, s("datScan"), {{s("staffID"), staff}, {s("dateD"), QDate(2026, 1, 5)}, {s("bindID"), bind}, {s("PorderID"), 1}});
        schema::insert(db, s("datSalary"), {{s("year"), 2026}, {s("month"), 1}, {s("staffID"), staff}});
        schema::insert(db, s("sysRight"), {{s("ldbUser"), s("li")}, {s("rightType"), 1}});
        const auto count = [&](const char *table) { return db.scalar(s("SELECT count(*) FROM ") + s(table)).toInt(); };

        // Text close to the required confirmation, but not equal to it.
        w.dialogs.setNextInput(s("初始化"));
        w.main->execute(s("acSysInit"));
        // The first message is the question, the second the refusal.
        QCOMPARE(w.dialogs.messages, (QStringList{sysinit::question(), s("输入不符，没有清除任何数据。")}));
        QCOMPARE(count("objMake"), 1);

        w.dialogs.messages.clear();
        w.dialogs.setNextInput(s("初始化系统"));
        w.main->execute(s("acSysInit"));
        const QString file = backup::filePath(QFileInfo(db.databaseFile()).path());
        // value(1), because value(0) is the question.
        QCOMPARE(w.dialogs.messages.value(1), s("初始化系统完成。清除前的数据已备份到：\n\n") + QDir::toNativeSeparators(file));
        for (const QString &t : sysinit::clearedTables())
            QCOMPARE(count(qPrintable(t)), 0);
        QCOMPARE(count("objColor"), 1);
        QCOMPARE(count("objStaff"), 1);
        QCOMPARE(count("sysRight"), 1);
        // defItem is not one of the cleared tables, so it still has rows.
        QVERIFY(count("defItem") > 0);
        // The backup holds what was cleared.
        ConnectionSpec params;
        params.database = file;
        params.readOnly = true;
        QCOMPARE(Db::withConnection(params, s("cleared"), [](Db &b) { return b.scalar(s("SELECT count(*) FROM datScan")).toInt(); }), 1);
    }
};

// The macro supplies main() for this class, and the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QORVEL_TEST_MAIN(TestAdminForms)
#include "tst_adminforms.moc"
