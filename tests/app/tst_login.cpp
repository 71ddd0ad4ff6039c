#include "tests/support/TestMain.h"
#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "widgets/Dialogs.h"
#include "data/session/IniFile.h"
#include "data/session/Login.h"
#include "widgets/WindowWorkspace.h"
#include "data/session/Session.h"
#include "data/store/EngineOps.h"
#include "data/session/Startup.h"
#include "tests/support/TestDb.h"
#include "data/engine/Texts.h"
#include "app/TmainFrm.h"
#include "app/LoginDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <QThread>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
int g_serial = 0;

// The application database of a server on this machine's loopback at `port`.
ConnectionSpec localServer(int port)
{
    ConnectionSpec server;
    server.engine = Dialect::Engine::Postgres;
    server.host = s("127.0.0.1");
    server.port = port;
    server.database = s("qvsc");
    return server;
}
} // namespace

// A database with one password login (initial password 73519, right type 2), and the login dialog on it.
struct LoginFixture
{
    QTemporaryDir dir;
    QString backendName;
    QString iniPath = dir.filePath(s("Revudov.ini"));
    QString user;
    WindowWorkspace ws;
    Connections &dc = ws.dc;
    Db admin;
    ConnectionSpec server;
    std::unique_ptr<IniFile> ini;
    std::unique_ptr<LoginBackend> backend;
    std::unique_ptr<LoginSession> session;
    std::unique_ptr<LoginDialog> form;
    ScriptedDialogs dialogs;

    explicit LoginFixture(const QString &engine) : backendName(engine)
    {
        const QString name = QStringLiteral("login%1").arg(++g_serial);
        if (engine == QLatin1String("postgres")) {
            admin = createTestDatabase(engine, dir.path(), name);
            server = testServerSpec(name);
            user = QStringLiteral("zhang_%1_%2").arg(QCoreApplication::applicationPid()).arg(g_serial);
        } else {
            // Started as the program starts: the data folder from Revudov.ini, the image copied there.
            IniFile settings(iniPath);
            settings.setValue(s("DB"), s("Data Source"), s("data"));
            const startup::Prepared prepared =
                startup::prepareDatabase(dc, settings, QFileInfo(s(QORVEL_IMAGE)).path());
            if (!prepared.backend)
                qFatal("start-up failed: %s", qPrintable(prepared.failure.message));
            admin = dc.toolDb;
            server.database = dir.filePath(s("data/qvsc.db"));
            user = s("zhang");
        }
        EngineOps::forEngine(admin.dialect().engine()).createLogin(admin, user, s("73519"));
        schema::insert(admin, s("sysRight"), {{s("ldbUser"), user}, {s("rightType"), 2}});
        reopen();
    }
    void reopen()
    {
        form.reset();
        ini = std::make_unique<IniFile>(iniPath);
        if (backendName == QLatin1String("postgres"))
            backend = std::make_unique<ServerLoginBackend>(server);
        else
            backend = std::make_unique<EmbeddedLoginBackend>(server.database);
        session = std::make_unique<LoginSession>(*backend, ws, *ini);
        form = std::make_unique<LoginDialog>(*session);
        form->setPauseMs(0);
        form->show();
    }
    template <class W> W *widget(const char *name) const
    {
        W *w = form->findChild<W *>(QLatin1String(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }
    void type(const QString &name, const QString &password)
    {
        widget<QLineEdit>("edtYusa")->setText(name);
        widget<QLineEdit>("edtHimitu")->setText(password);
    }
    QString savedUser() const { return IniFile(iniPath).value(s("DB"), s("User ID"), s("<none>")); }
};

class TestLogin : public QObject
{
    Q_OBJECT
private slots:
    void firstRunShowsPrompt()
    {
        LoginFixture f(s("sqlite"));
        // The prompt is a placeholder: typing gives the name alone, and nothing of it is ever saved.
        QCOMPARE(f.widget<QLineEdit>("edtYusa")->text(), QString());
        QCOMPARE(f.widget<QLineEdit>("edtYusa")->placeholderText(), s("请输入用户名"));
        QCOMPARE(f.form->statusText(), s("欢迎使用Qorvel服装ERP工厂管理模块"));
        QCOMPARE(f.form->windowTitle(), s("用户登录"));
    }

    // A server that does not answer is not a wrong password: the cause is told, and however often it is
    // tried, the run is not ended for it. Nor does a failed login keep the user it got half-way.
    void unreachableServerIsNoWrongPassword()
    {
        QTemporaryDir dir;
        WindowWorkspace ws;
        IniFile ini(dir.filePath(s("Revudov.ini")));
        ServerLoginBackend backend(localServer(1)); // nothing listens there
        LoginSession session(backend, ws, ini);
        for (int i = 0; i < LoginSession::maxFailures + 2; ++i) {
            const LoginSession::Outcome out = session.attempt({false, s("zhang"), s("73519")});
            QCOMPARE(out.result, LoginSession::Result::Failed);
            QVERIFY2(out.status.contains(s("无法连接数据库服务器")), qPrintable(out.status));
        }
        QCOMPARE(session.failures(), 0);
        QVERIFY(ws.login.user.isEmpty());
        QCOMPARE(ini.value(s("DB"), s("User ID"), s("<none>")), s("<none>"));
    }

    // A login whose right type cannot be read is not complete: refused with the cause, never carried on
    // with a guessed right, and not counted as a wrong password.
    void rightTypeUnreadableEndsTheLogin()
    {
        LoginFixture f(s("sqlite"));
        f.admin.execDdl(s("ALTER TABLE sysRight RENAME TO sysRightGone"));
        f.type(f.user, s("73519"));
        f.form->tryLogin();
        QVERIFY(f.form->isVisible());
        QVERIFY2(f.form->statusText().startsWith(s("登录没有完成：")), qPrintable(f.form->statusText()));
        QCOMPARE(f.session->failures(), 0);
        QVERIFY(f.ws.login.user.isEmpty());
        f.admin.execDdl(s("ALTER TABLE sysRightGone RENAME TO sysRight"));
    }

    // A server that accepts the connection and then stays silent is given up on, with the cause told,
    // instead of stalling the login for as long as the silence lasts.
    void silentServerIsGivenUp()
    {
        // A listening socket that nobody answers on: the kernel completes the handshake, then silence.
        const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(silent >= 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr *>(&at), length) == 0 && ::listen(silent, 4) == 0);
        QVERIFY(::getsockname(silent, reinterpret_cast<sockaddr *>(&at), &length) == 0);
        QTemporaryDir dir;
        WindowWorkspace ws;
        IniFile ini(dir.filePath(s("Revudov.ini")));
        ServerLoginBackend backend(localServer(ntohs(at.sin_port)));
        LoginSession session(backend, ws, ini);
        const LoginSession::Outcome out = session.attempt({false, s("zhang"), s("73519")});
        QCOMPARE(out.result, LoginSession::Result::Failed);
        QVERIFY2(out.status.contains(s("无法连接数据库服务器")), qPrintable(out.status));
        QCOMPARE(session.failures(), 0);
        ::close(silent);
    }

    void fourFailuresEndTheRun_data() { addBackendRows(); }
    void fourFailuresEndTheRun()
    {
        QFETCH(QString, backend);
        LoginFixture f(backend);
        for (int i = 1; i <= 3; ++i) {
            f.type(f.user, s("wrong"));
            f.form->tryLogin();
            QVERIFY(f.form->isVisible());
            QCOMPARE(f.form->statusText(), s("登录失败！请检查填写是否正确，然后再试！"));
            QVERIFY(f.dialogs.messages.isEmpty());
        }
        f.type(s("nobody"), s("73519"));
        f.form->tryLogin();
        QVERIFY(!f.form->isVisible());
        QCOMPARE(f.form->result(), int(QDialog::Rejected));
        QCOMPARE(f.dialogs.messages, QStringList{s("系统将要退出，请与管理员联系！")});
        QCOMPARE(f.savedUser(), s("<none>"));
        QVERIFY(!f.dc.mainDb.isValid());
    }

    void threeFailuresThenSuccess_data() { addBackendRows(); }
    void threeFailuresThenSuccess()
    {
        QFETCH(QString, backend);
        LoginFixture f(backend);
        for (int i = 0; i < 3; ++i) {
            f.type(f.user, s("7351"));
            f.form->tryLogin();
        }
        QCOMPARE(f.savedUser(), s("<none>"));
        f.type(f.user, s("73519"));
        // Enter in the password box starts the attempt.
        QTest::keyClick(f.widget<QLineEdit>("edtHimitu"), Qt::Key_Return);
        QCOMPARE(f.form->result(), int(QDialog::Accepted));
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.ws.login.user, f.user);
        QCOMPARE(f.savedUser(), f.user);
        QVERIFY(f.dc.mainDb.isValid());
        if (backend == QLatin1String("postgres"))
            QCOMPARE(f.dc.mainDb.scalar(s("SELECT current_user")).toString(), s("approle"));

        // The login read the right type on the main connection; the main window shows it.
        TmainFrm main(f.ws);
        QCOMPARE(f.ws.login.rightType, 2);
        QCOMPARE(main.statusPanel(0), s("当前用户: ") + f.user);
        QCOMPARE(main.statusPanel(1), s("用户权限: 经理主管"));
        QCOMPARE(main.windowTitle(), s("Qorvel服装ERP工厂管理模块"));

        // The next run offers the saved name.
        f.reopen();
        QCOMPARE(f.widget<QLineEdit>("edtYusa")->text(), f.user);
    }

    // On the embedded file nothing ends a deleted user's session by itself: his next command (or his
    // coming back to the program) tells him, drops the open form unwritten and closes the program. A user
    // who is still there works on.
    void deletedUserEndsOnTheFile()
    {
        LoginFixture f(s("sqlite"));
        f.type(f.user, s("73519"));
        f.form->tryLogin();
        QCOMPARE(f.form->result(), int(QDialog::Accepted));
        TmainFrm main(f.ws);
        main.show();
        main.execute(s("acRptDay"));
        QVERIFY(main.workForm());
        QVERIFY(f.dialogs.messages.isEmpty());
        EngineOps::forEngine(f.admin.dialect().engine()).dropLogin(f.admin, f.user);
        main.execute(s("acRptDay"));
        QCOMPARE(f.dialogs.messages, QStringList{QString::fromUtf8(texts::loginDeleted)});
        QVERIFY(!main.workForm());
        QVERIFY(!main.isVisible());
    }

    void osAccountIsDbo_data() { addBackendRows(); }
    void osAccountIsDbo()
    {
        QFETCH(QString, backend);
        LoginFixture f(backend);
        f.type(s("whatever is typed"), QString());
        QTest::keyClick(f.widget<QCheckBox>("chkSysLogin"), Qt::Key_Space);
        QVERIFY(!f.widget<QLineEdit>("edtYusa")->isEnabled());
        QCOMPARE(f.widget<QLineEdit>("edtHimitu")->palette().color(QPalette::Base), QColor(192, 192, 192));
        f.form->tryLogin();
        QCOMPARE(f.form->result(), int(QDialog::Accepted));
        QCOMPARE(f.ws.login.user, s("dbo"));
        // The box's text is remembered even though it was not sent.
        QCOMPARE(f.savedUser(), s("whatever is typed"));
        TmainFrm main(f.ws);
        QCOMPARE(f.ws.login.rightType, -1);
        QCOMPARE(main.statusPanel(0), s("当前用户: 系统管理员"));
        QCOMPARE(main.statusPanel(1), s("用户权限: 所有权限"));
        if (backend == QLatin1String("postgres")) // no application role for the administrator
            QCOMPARE(f.dc.mainDb.scalar(s("SELECT current_user = session_user")).toBool(), true);
    }

    void passwordLoginOverTcp_data() { addServerRows(); }
    void passwordLoginOverTcp()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        LoginFixture f(backend);
        ServerLoginBackend tcp([&] {
            ConnectionSpec params = f.server;
            params.host = s("127.0.0.1");
            return params;
        }());
        QCOMPARE(tcp.probe({false, f.user, s("73519")}), f.user);
        QVERIFY_THROWS_EXCEPTION(DbError, tcp.probe({false, f.user, s("73518")}));
    }

    void connectionLossAndReconnect_data() { addServerRows(); }
    void connectionLossAndReconnect()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        LoginFixture f(backend);
        f.type(f.user, s("73519"));
        f.form->tryLogin();
        QCOMPARE(f.form->result(), int(QDialog::Accepted));
        const Db &main = f.dc.mainDb;
        const QVariant pid = main.scalar(s("SELECT pg_backend_pid()"));
        // A refused statement is no lost connection: the engine's own text, the same session.
        try {
            main.exec(s("SELECT nope FROM objColor"));
            QFAIL("a bad statement ran");
        } catch (const DbError &e) {
            QVERIFY2(e.text() != s(texts::connectionLost), qPrintable(e.text()));
        }
        QCOMPARE(main.scalar(s("SELECT pg_backend_pid()")), pid);
        QVERIFY(f.admin.scalar(s("SELECT pg_terminate_backend(?)"), {pid}).toBool());
        QTRY_VERIFY(f.admin.scalar(s("SELECT count(*) FROM pg_stat_activity WHERE pid = ?"), {pid}).toInt() == 0);

        try {
            schema::insert(main, s("objColor"), {{s("ColorCode"), s("红")}});
            QFAIL("a write on a lost connection was reported as done");
        } catch (const DbError &e) {
            QCOMPARE(e.text(), s(texts::connectionLost));
        }
        // The next statement reconnects, under the application role again; the refused write was not
        // applied, and is not applied later behind the user's back.
        QCOMPARE(main.scalar(s("SELECT current_user")).toString(), s("approle"));
        QCOMPARE(main.scalar(s("SELECT count(*) FROM objColor")).toInt(), 0);
        schema::insert(main, s("objColor"), {{s("ColorCode"), s("红")}});
        QCOMPARE(main.scalar(s("SELECT count(*) FROM objColor")).toInt(), 1);
    }

    // A refused login costs as much work for a name that does not exist as for a wrong password, so its
    // time does not tell which names are logins. Measured in the process's CPU time: the password hash is
    // pure computation, and CPU time does not grow when other work loads the machine.
    void unknownNameTakesAsLong()
    {
        LoginFixture f(s("sqlite"));
        const auto cpuNow = [] {
            timespec t{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
        };
        auto least = [&](const QString &name) {
            qint64 best = std::numeric_limits<qint64>::max();
            for (int i = 0; i < 3; ++i) {
                const qint64 start = cpuNow();
                try {
                    f.backend->probe({false, name, s("wrong")});
                    return qint64(-1); // let in
                } catch (const DbError &) {
                }
                best = std::min(best, cpuNow() - start);
            }
            return best;
        };
        const qint64 wrongPassword = least(f.user);
        const qint64 unknownName = least(s("nobody"));
        QVERIFY(wrongPassword > 0 && unknownName > 0);
        // Apart they differ a hundredfold; with the same hash work they stay within a small factor.
        QVERIFY2(unknownName * 3 > wrongPassword && wrongPassword * 3 > unknownName,
                 qPrintable(QStringLiteral("unknown %1 µs, wrong password %2 µs").arg(unknownName / 1000).arg(wrongPassword / 1000)));
    }

    void escapeGivesUp()
    {
        LoginFixture f(s("sqlite"));
        QTest::keyClick(f.widget<QLineEdit>("edtYusa"), Qt::Key_Escape);
        QCOMPARE(f.form->result(), int(QDialog::Rejected));
        QVERIFY(!f.form->isVisible());
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.savedUser(), s("<none>"));
    }

    void closeButtonDoesNotLeave()
    {
        LoginFixture f(s("sqlite"));
        f.form->close();
        QVERIFY(f.form->isVisible());
    }
};

QORVEL_TEST_MAIN(TestLogin)
#include "tst_login.moc"
