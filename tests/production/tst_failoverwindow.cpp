// A window opened before a failover goes on working after it, without a restart: the scanning desk opened on a
// primary and its standby (a private pair of the test's own), a ticket scanned, the primary killed and the
// standby promoted; the status bar says the program is connected again (within 10 s of the promotion, without
// any action of the user; the menus' hints do not hide the note meanwhile), and the next tickets scanned in
// the same window are recorded on the new primary.
// Before it, with ReadFrom=standby, an analysis read on a standby held back says how far behind it is.
#include "data/schema/Schema.h"
#include "data/session/Startup.h"
#include "production/gui/TscanFrm.h"
#include "tests/support/ServerPair.h"
#include "tests/support/TestMain.h"
#include "tests/support/Workshop.h"
#include "widgets/ResultModel.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusTipEvent>
#include <QTest>
#include <csignal>

namespace {

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// SIGKILL to the primary's postmaster and every process it started.
void killPrimary(const QString &dir)
{
    const QString node = readFile(dir + QStringLiteral("/primary"));
    const pid_t postmaster = readFile(dir + QLatin1Char('/') + node + QStringLiteral("/data/postmaster.pid")).section(QLatin1Char('\n'), 0, 0).toInt();
    QList<pid_t> pids{postmaster};
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QString stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        // pid (name) state ppid ...
        const QStringList after = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (after.size() > 1 && after[1].toInt() == postmaster)
            pids << entry.toInt();
    }
    for (const pid_t pid : pids)
        ::kill(pid, SIGKILL);
}

void postScan(QWidget *target, const QString &text)
{
    for (const QChar ch : text) {
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch)));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch)));
    }
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, s("\r")));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, s("\r")));
    QCoreApplication::processEvents();
}

QString ticket(int step, int bundle) { return QStringLiteral("%1%2").arg(step, 3, 10, QLatin1Char('0')).arg(bundle, 7, 10, QLatin1Char('0')); }

} // namespace

class TestFailoverWindow : public QObject
{
    Q_OBJECT
private slots:
    void scanDeskAcrossFailover()
    {
        const ServerPair pair(30000);
        QVERIFY2(!pair.host.isEmpty(), qPrintable(pair.started));
        const QString &pg = pair.dir, &host = pair.host;
        const int base = pair.base;
        const ConnectionSpec &server = pair.server;
        {
            Db::withConnection(server, s("schema"), [](Db &db) {
                schema::create(db);
                const int dept = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
                schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), dept}, {s("GroupNo"), 1}});
                const int process = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
                const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}}).toInt();
                schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), process},
                                                       {s("price"), 0.5}, {s("printt"), 1}});
                for (int i = 0; i < 5; ++i)
                    schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("Qty"), 10}, {s("dateD"), QDate(2026, 3, 1)}});
                return 0;
            });
        }
        const auto stored = [&] {
            return Db::withConnection(server, s("look"), [](Db &db) { return db.scalar(s("SELECT count(*) FROM datScan")).toInt(); });
        };

        WindowWorkspace ws;
        ScriptedDialogs dialogs;
        ConnectionSpec analysesOnStandby = server;
        analysesOnStandby.analysesFromStandby = true; // ReadFrom=standby
        ws.dc.mainDb = Db::open(analysesOnStandby, QLatin1String(Connections::mainConnection));
        ws.login.user = s("dbo");
        ws.login.rightType = -1;
        {
            TmainFrm main(ws);
            main.show();

            // The analyses read the standby: held back (its replay paused) more than a few seconds behind a
            // write on the primary, 日报分析 says how far.
            ConnectionSpec standby = server;
            standby.host = host;
            standby.ports.clear();
            standby.port = base + 1;
            const auto onStandby = [&](const char *sql) {
                Db::withConnection(standby, s("standby"), [sql](Db &db) {
                    db.exec(QString::fromLatin1(sql));
                    return 0;
                });
            };
            onStandby("SELECT pg_wal_replay_pause()");
            Db::withConnection(server, s("write"), [](Db &db) { return schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}}); });
            QTest::qWait(6500);
            main.execute(s("acRptDay"));
            QVERIFY(main.workForm());
            QVERIFY2(main.workForm()->windowTitle().contains(s("备用服务器上的数据，落后")), qPrintable(main.workForm()->windowTitle()));
            onStandby("SELECT pg_wal_replay_resume()");

            main.execute(s("acScan"));
            auto *form = qobject_cast<TscanFrm *>(main.workForm());
            QVERIFY(form);
            form->cbbStaff()->setCurrentIndex(0);
            postScan(form->edtEntry(), ticket(1, 1));
            QCOMPARE(stored(), 1);

            killPrimary(pg);
            // The window notices by itself; the menus' hints under the mouse meanwhile do not hide the note.
            QTRY_VERIFY_WITH_TIMEOUT(main.statusPanel(3).startsWith(s("与数据库服务器的连接断了")), 5000);
            QStatusTipEvent tip(s("打开扫描工票窗口"));
            QCoreApplication::sendEvent(&main, &tip);
            QCOMPARE(main.statusPanel(2), s("打开扫描工票窗口"));
            QVERIFY(main.statusPanel(3).startsWith(s("与数据库服务器的连接断了")));
            ServerPair::run({s("promote"), pg});
            QElapsedTimer sincePromotion;
            sincePromotion.start();
            // Nobody touches the window: it connects again by itself, and says so.
            QTRY_VERIFY_WITH_TIMEOUT(main.statusPanel(3).startsWith(s("已重新连接数据库服务器")), 10000);
            qInfo("connected again %lld ms after the promotion: %s", sincePromotion.elapsed(), qPrintable(main.statusPanel(3)));
            QVERIFY(main.statusPanel(3).endsWith(QStringLiteral(":%1").arg(base + 1)));
            QStatusTipEvent noTip{QString()};
            QCoreApplication::sendEvent(&main, &noTip);
            QVERIFY(main.statusPanel(3).startsWith(s("已重新连接数据库服务器")));

            // The same window, the same desk: the next tickets are recorded on the new primary.
            postScan(form->edtEntry(), ticket(1, 2));
            postScan(form->edtEntry(), ticket(1, 3));
            QCOMPARE(dialogs.messages, QStringList());
            QCOMPARE(stored(), 3);
            QCOMPARE(form->tdList()->rowCount(), 4); // three scans and the totals row
            QVERIFY(form->edtEntry()->text().isEmpty());
        }
        ws.dc.mainDb = Db();
    }
};

QORVEL_TEST_MAIN(TestFailoverWindow)
#include "tst_failoverwindow.moc"
