// A scan on an asynchronous primary is told "recorded" only once its standby has received it: on a pair of
// servers of the test's own, the desk's scan (as the application role, as every user works) with the
// standby streaming is recorded; with the standby's receipt held back (its WAL receiver stopped by SIGSTOP,
// so that the primary still counts it as streaming) it is told that the outcome is unknown after the wait,
// though the primary holds it (scanned again, it is refused as recorded already); with no standby streaming
// at all it is recorded.
#include "data/engine/DbError.h"
#include "data/engine/Texts.h"
#include "data/schema/Schema.h"
#include "data/session/Session.h"
#include "data/session/Startup.h"
#include "production/PieceWork.h"
#include "tests/support/ServerPair.h"
#include "tests/support/TestMain.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

QString ticket(int bundle) { return QStringLiteral("001%1").arg(bundle, 7, 10, QLatin1Char('0')); }

} // namespace

class TestStandbyReceipt : public QObject
{
    Q_OBJECT
private slots:
    void scanWaitsForTheStandby()
    {
        const ServerPair pair(38000);
        QVERIFY2(!pair.host.isEmpty(), qPrintable(pair.started));
        const QString &host = pair.host;
        const int base = pair.base;
        const ConnectionSpec &server = pair.server;
        ConnectionSpec standby = server; // its maintenance database: the workshop's may not be replayed there yet
        standby.database = s("postgres");
        standby.host = host;
        standby.ports.clear();
        standby.port = base + 1;
        int staff = 0;
        {
            staff = Db::withConnection(server, s("schema"), [](Db &db) {
                schema::create(db);
                const int dept = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
                const int worker = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), dept}, {s("GroupNo"), 1}}).toInt();
                const int process = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
                const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}}).toInt();
                schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), process},
                                                       {s("price"), 0.5}, {s("printt"), 1}});
                for (int i = 0; i < 3; ++i)
                    schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("Qty"), 10}, {s("dateD"), QDate(2026, 3, 1)}});
                return worker;
            });
        }
        const auto onServer = [](const ConnectionSpec &at, const QString &sql) {
            return Db::withConnection(at, s("look"), [&](Db &db) { return db.scalar(sql); });
        };

        // The desk works as every user does: through the application role.
        ConnectionSpec clerk = server;
        clerk.afterConnect << s("SET ROLE approle");
        const Session session{Db::open(clerk, s("desk")), administratorLogin()};
        struct Close
        {
            ~Close() { Db::remove(s("desk")); }
        } close;
        piecework::ScanDesk desk(session);
        const QDate day(2026, 3, 2);
        const auto scan = [&](int bundle) -> QString {
            try {
                desk.record(staff, day, ticket(bundle), s("1"));
                return s("recorded");
            } catch (const DbError &e) {
                return e.kind() == DbError::Kind::OutcomeUnknown ? s("unknown: ") + e.text() : s("refused: ") + e.text();
            }
        };

        // Streaming: recorded.
        QCOMPARE(scan(1), s("recorded"));

        // The standby's WAL receiver stopped: the primary still sees it streaming, its receipt does not come.
        const int receiver = onServer(standby, s("SELECT pid FROM pg_stat_wal_receiver")).toInt();
        QVERIFY(receiver > 0);
        QCOMPARE(::kill(receiver, SIGSTOP), 0);
        QElapsedTimer waited;
        waited.start();
        const QString held = scan(2);
        const qint64 ms = waited.elapsed();
        QCOMPARE(::kill(receiver, SIGCONT), 0);
        qInfo("with the standby's receipt held back: %s after %lld ms", qPrintable(held), ms);
        QCOMPARE(held, s("unknown: ") + QString::fromUtf8(texts::standbyUnconfirmed));
        QVERIFY(ms >= 2000); // it waited for the standby as long as it may
        // Stored on the primary all the same: the clerk who looks finds it there, and scanned again it is
        // refused as recorded already, never counted twice.
        QCOMPARE(onServer(server, s("SELECT count(*) FROM datScan")).toInt(), 2);
        const QString again = scan(2);
        QVERIFY2(again.contains(s("不能重复录入")), qPrintable(again));

        // No standby streaming (the standby told to follow nobody, as one whose primary is out of reach):
        // nothing to wait for, recorded.
        Db::withConnection(standby, s("unfollow"), [](Db &db) {
            db.execDdl(s("ALTER SYSTEM SET primary_conninfo = ''"));
            db.execDdl(s("SELECT pg_reload_conf()"));
            return 0;
        });
        QTRY_COMPARE_WITH_TIMEOUT(onServer(server, s("SELECT count(*) FROM pg_stat_replication")).toInt(), 0, 30000);
        QCOMPARE(scan(3), s("recorded"));
        QCOMPARE(onServer(server, s("SELECT count(*) FROM datScan")).toInt(), 3);
    }
};

QORVEL_TEST_MAIN(TestStandbyReceipt)
#include "tst_standbyreceipt.moc"
