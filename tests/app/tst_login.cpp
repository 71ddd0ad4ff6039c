#include "DataModule.h"
#include "IniFile.h"
#include "Login.h"
#include "Session.h"
#include "Startup.h"
#include "TmainFrm.h"
#include "TtataimaFrm.h"

#include "Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

// A provisioned database with one password login, and the login dialog on it.
struct LoginFixture
{
    QTemporaryDir dir;
    QString file = dir.filePath(s("qvsc.db"));
    QString iniPath = dir.filePath(s("Revudov.ini"));
    TdcFrm dc;
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<EmbeddedLoginBackend> backend;
    std::unique_ptr<LoginSession> session;
    std::unique_ptr<TtataimaFrm> form;
    ScriptedDialogs dialogs;

    LoginFixture()
    {
        startup::provisionDatabase(s(QORVEL_IMAGE), file);
        startup::openTool(dc, file);
        embeddedLogins::create(dc.cnTool, s("zhang"), s("73519"));
        dc.cnTool.insert(s("sysRight"), {{s("ldbUser"), s("zhang")}, {s("rightType"), 2}});
        currentLogin() = CurrentLogin();
        reopen();
    }
    void reopen()
    {
        form.reset();
        ini = std::make_unique<IniFile>(iniPath);
        backend = std::make_unique<EmbeddedLoginBackend>(file);
        session = std::make_unique<LoginSession>(*backend, dc, *ini);
        form = std::make_unique<TtataimaFrm>(*session);
        form->setPauseMs(0);
        form->show();
    }
    void type(const QString &user, const QString &password)
    {
        widget<QLineEdit>("edtYusa")->setText(user);
        widget<QLineEdit>("edtHimitu")->setText(password);
    }
    template <class W> W *widget(const char *name) const
    {
        W *w = form->findChild<W *>(QLatin1String(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }
    QString savedUser() const { return IniFile(iniPath).value(s("DB"), s("User ID"), s("<none>")); }
};

class TestLogin : public QObject
{
    Q_OBJECT
private slots:
    void firstRunShowsPrompt()
    {
        LoginFixture f;
        QCOMPARE(f.widget<QLineEdit>("edtYusa")->text(), s("请输入用户名"));
        QCOMPARE(f.form->statusText(), s("欢迎使用Qorvel服装ERP工厂管理模块"));
        QCOMPARE(f.form->windowTitle(), s("用户登录"));
    }

    void fourFailuresEndTheRun()
    {
        LoginFixture f;
        for (int i = 1; i <= 3; ++i) {
            f.type(s("zhang"), s("wrong"));
            f.form->btnTorokuClick();
            QVERIFY(f.form->isVisible());
            QCOMPARE(f.form->statusText(), s("登录失败！请检查填写是否正确，然后再试！"));
            QVERIFY(f.dialogs.messages.isEmpty());
        }
        f.type(s("nobody"), s("73519"));
        f.form->btnTorokuClick();
        QVERIFY(!f.form->isVisible());
        QCOMPARE(f.form->result(), int(QDialog::Rejected));
        QCOMPARE(f.dialogs.messages, QStringList{s("系统将要退出，请与管理员联系！")});
        QCOMPARE(f.savedUser(), s("<none>"));
        QVERIFY(!f.dc.cnMain.isValid());
    }

    void threeFailuresThenSuccess()
    {
        LoginFixture f;
        for (int i = 0; i < 3; ++i) {
            f.type(s("zhang"), s("7351"));
            f.form->btnTorokuClick();
        }
        QCOMPARE(f.savedUser(), s("<none>"));
        f.type(s("zhang"), s("73519"));
        // Enter in the password box starts the attempt.
        QTest::keyClick(f.widget<QLineEdit>("edtHimitu"), Qt::Key_Return);
        QCOMPARE(f.form->result(), int(QDialog::Accepted));
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(currentLogin().user, s("zhang"));
        QCOMPARE(f.savedUser(), s("zhang"));
        QVERIFY(f.dc.cnMain.isValid());

        // The main window reads the right type on the main connection.
        TmainFrm main(f.dc);
        QCOMPARE(currentLogin().rightType, 2);
        QCOMPARE(main.statusPanel(0), s("当前用户: zhang"));
        QCOMPARE(main.statusPanel(1), s("用户权限: 经理主管"));
        QCOMPARE(main.windowTitle(), s("Qorvel服装ERP工厂管理模块"));

        // The next run offers the saved name.
        f.reopen();
        QCOMPARE(f.widget<QLineEdit>("edtYusa")->text(), s("zhang"));
    }

    void osAccountIsDbo()
    {
        LoginFixture f;
        f.type(s("whatever is typed"), QString());
        QTest::keyClick(f.widget<QCheckBox>("chkSysLogin"), Qt::Key_Space);
        QVERIFY(!f.widget<QLineEdit>("edtYusa")->isEnabled());
        QCOMPARE(f.widget<QLineEdit>("edtHimitu")->palette().color(QPalette::Base), QColor(192, 192, 192));
        QTest::mouseClick(f.widget<QPushButton>("btnToroku"), Qt::LeftButton);
        QCOMPARE(f.form->result(), int(QDialog::Accepted));
        QCOMPARE(currentLogin().user, s("dbo"));
        // The box's text is remembered even though it was not sent.
        QCOMPARE(f.savedUser(), s("whatever is typed"));
        TmainFrm main(f.dc);
        QCOMPARE(currentLogin().rightType, -1);
        QCOMPARE(main.statusPanel(0), s("当前用户: 系统管理员"));
        QCOMPARE(main.statusPanel(1), s("用户权限: 所有权限"));
    }

    void escapeGivesUp()
    {
        LoginFixture f;
        QTest::keyClick(f.widget<QLineEdit>("edtYusa"), Qt::Key_Escape);
        QCOMPARE(f.form->result(), int(QDialog::Rejected));
        QVERIFY(!f.form->isVisible());
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.savedUser(), s("<none>"));
    }

    void closeButtonDoesNotLeave()
    {
        LoginFixture f;
        f.form->close();
        QVERIFY(f.form->isVisible());
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
