#include "data/schema/Schema.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/engine/ErrorText.h"
#include "data/engine/Texts.h"
#include "production/internal/BundlesDb.h"
#include "tests/support/CutProxy.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestMain.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

int count(const Db &db, const char *where, const QVariantList &binds = {})
{
    return db.scalar(s("SELECT count(*) FROM ") + s(where), binds).toInt();
}
} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // What the engines say, told so that a clerk knows what happened, naming the field; the engine's own
    // text stays on the second line.
    void engineErrorsInWords_data() { addBackendRows(); }
    void engineErrorsInWords()
    {
        QFETCH(QString, backend);
        Db db = createTestDatabase(backend, m_dir.path(), s("words"));
        schema::insert(db, s("objMake"), {{s("MakeCode"), s("A100")}});
        const auto refusal = [&](auto &&work) -> QString {
            try {
                work();
            } catch (const DbError &e) {
                return e.text();
            }
            return s("<not refused>");
        };
        const QString duplicate = refusal([&] { schema::insert(db, s("objMake"), {{s("MakeCode"), s("a100")}}); });
        QCOMPARE(duplicate.section(QLatin1Char('\n'), 0, 0), s("“制单号”与已有的记录相同，不能重复保存。请改用其他值。"));
        QVERIFY2(duplicate.section(QLatin1Char('\n'), 1).contains(s("unique"), Qt::CaseInsensitive), qPrintable(duplicate));
        // A quantity row keyed by order, colour and size: named as the clerk sees it, the same on both engines.
        const Db::Values cell{{s("MakeID"), 1}, {s("ColorID"), 2}, {s("SizeID"), 3}};
        schema::insert(db, s("objMakeQty"), cell);
        const QString sameCell = refusal([&] { schema::insert(db, s("objMakeQty"), cell); });
        QCOMPARE(sameCell.section(QLatin1Char('\n'), 0, 0), s("“颜色”、“尺码”与已有的记录相同，不能重复保存。请改用其他值。"));
        const QString missing = refusal([&] { schema::insert(db, s("objMake"), {{s("StyleCode"), s("S1")}}); });
        QVERIFY2(missing.startsWith(s("“制单号”必须填写")), qPrintable(missing));
        if (backend == QLatin1String("postgres")) {
            const QString range = refusal([&] { schema::insert(db, s("objMake"), {{s("MakeCode"), s("B1")}, {s("qty"), 3000000000LL}}); });
            QVERIFY2(range.startsWith(s("数值超出了允许的范围")), qPrintable(range));
        }
        QCOMPARE(count(db, "objMake"), 1);
    }

    // The classes that cannot be brought about on demand, as each engine reports them.
    void errorClasses_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        const int lite = int(Dialect::Engine::Sqlite), pg = int(Dialect::Engine::Postgres);
        QTest::newRow("sqlite locked") << lite << s("5") << s("database is locked") << s("数据库正被其他用户或程序占用");
        QTest::newRow("sqlite busy snapshot") << lite << s("517") << s("database is locked") << s("数据库正被其他用户或程序占用");
        QTest::newRow("sqlite full") << lite << s("13") << s("database or disk is full") << s("磁盘空间已满");
        QTest::newRow("sqlite read-only") << lite << s("8") << s("attempt to write a readonly database")
                                          << s("数据库文件“/data/qvsc.db”只能读取");
        QTest::newRow("sqlite not a database") << lite << s("26") << s("file is not a database")
                                               << s("数据库文件“/data/qvsc.db”不是本系统的数据库");
        QTest::newRow("sqlite no table") << lite << s("1") << s("no such table: sysVersion")
                                         << s("数据库文件“/data/qvsc.db”不是本系统的数据库");
        QTest::newRow("sqlite io") << lite << s("778") << s("disk I/O error") << s("读写数据库文件“/data/qvsc.db”时出错");
        QTest::newRow("pg disk full") << pg << s("53100") << s("could not extend file") << s("磁盘空间已满");
        QTest::newRow("pg read-only") << pg << s("25006") << s("cannot execute INSERT in a read-only transaction")
                                      << s("数据库只能读取");
        QTest::newRow("pg lock") << pg << s("55P03") << s("could not obtain lock") << s("数据库正被其他用户或程序占用");
        QTest::newRow("pg no table") << pg << s("42P01") << s("relation \"sysversion\" does not exist")
                                     << s("数据库不是本系统的数据库");
        QTest::newRow("other stays as it is") << pg << s("42601") << s("syntax error") << s("syntax error");
    }
    void errorClasses()
    {
        QFETCH(int, engine);
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(QString, start);
        const auto e = Dialect::Engine(engine);
        const QString file = e == Dialect::Engine::Sqlite ? s("/data/qvsc.db") : QString();
        const QString shown = errortext::userText(QSqlError(QString(), text, QSqlError::StatementError, code), e, file);
        QVERIFY2(shown.startsWith(start), qPrintable(shown));
        QVERIFY2(shown.endsWith(text), qPrintable(shown)); // the engine's text for the administrator
    }

    // A transaction begun inside another is a savepoint: its rollback leaves the outer work alone.
    void nestedTransactionIsSavepoint_data() { addBackendRows(); }
    void nestedTransactionIsSavepoint()
    {
        QFETCH(QString, backend);
        Db db = createTestDatabase(backend, m_dir.path(), s("nested"));
        {
            Transaction outer(db);
            schema::insert(db, s("objColor"), {{s("ColorCode"), s("RED")}});
            {
                Transaction inner(db);
                schema::insert(db, s("objColor"), {{s("ColorCode"), s("BLUE")}});
            } // not committed: rolled back to the savepoint
            {
                Transaction inner(db);
                schema::insert(db, s("objColor"), {{s("ColorCode"), s("GREEN")}});
                inner.commit();
            }
            outer.commit();
        }
        QCOMPARE(db.column(s("SELECT ColorCode FROM objColor ORDER BY ColorID")), QVariantList({s("RED"), s("GREEN")}));
        QVERIFY(!db.inTransaction());
    }

    // The embedded engine commits a new row when its statement is stepped to the end; a commit that fails
    // there (the disk is full) must reach the user, and the row must not look saved.
    void fullDiskAtCommitIsReported()
    {
        Db db = createTestDatabase(s("sqlite"), m_dir.path(), s("full"));
        schema::insert(db, s("objMake"), {{s("MakeCode"), s("SMALL")}});
        db.execDdl(s("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString file = db.databaseFile();
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = rlim_t(QFileInfo(file).size() + 64 * 1024);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString refusal;
        try {
            // A row that fits the page cache and not the file: it is written out only at the commit.
            schema::insert(db, s("objMake"), {{s("MakeCode"), s("BIG")}, {s("Remark"), QString(1024 * 1024, QLatin1Char('x'))}});
        } catch (const DbError &e) {
            refusal = e.text();
        }
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY2(refusal.contains(s("磁盘")) || refusal.contains(s("空间")), qPrintable(refusal));
        Db::remove(db.connectionName());
        ConnectionSpec again;
        again.database = file;
        const Db check = Db::open(again, s("full-check"));
        QCOMPARE(count(check, "objMake WHERE MakeCode=?", {s("BIG")}), 0);
        QCOMPARE(count(check, "objMake WHERE MakeCode=?", {s("SMALL")}), 1);
        Db::remove(s("full-check"));
    }

    // A read whose connection breaks (an analysis, a list) says the connection was lost, in the program's
    // words, and the next read reconnects by itself.
    void lostRead_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("postgres") << (configuredBackends().contains(s("postgres")) ? s("postgres") : QString());
    }
    void lostRead()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        Db admin = createTestDatabase(backend, m_dir.path(), s("cutread"));
        const QString role = s("qv_cut_%1").arg(QCoreApplication::applicationPid());
        if (admin.scalar(s("SELECT 1 FROM pg_roles WHERE rolname=?"), {role}).isNull())
            admin.execDdl(s("CREATE ROLE %1 LOGIN SUPERUSER PASSWORD 'cut-me'").arg(role));
        schema::insert(admin, s("objMake"), {{s("MakeCode"), s("M1")}});
        CutProxy proxy(qEnvironmentVariableIntValue("QORVEL_PG_PORT"));
        ConnectionSpec params = testServerSpec(s("cutread"));
        params.host = s("127.0.0.1");
        params.port = proxy.port();
        params.user = role;
        params.password = s("cut-me");
        params.options += s(";sslmode=disable");
        Db db = Db::open(params, s("cutread-tcp"));
        proxy.cutAfter("FROM objMake");
        try {
            QSqlQuery q = db.exec(s("SELECT MakeCode FROM objMake WHERE MakeID > ?"), {0});
            while (q.next()) {
            }
            QFAIL("a read over a cut connection was reported as done");
        } catch (const DbError &e) {
            QCOMPARE(e.kind(), DbError::Kind::ConnectionLost);
            QCOMPARE(e.text(), s(texts::connectionLost));
        }
        QCOMPARE(count(db, "objMake"), 1);
        Db::remove(s("cutread-tcp"));
    }

    // A statement prepared once (the scanning desk's) goes on working after its connection was lost right
    // after a COMMIT and reopened: the record is told saved, and the next one is stored too (what the
    // statement had prepared on the lost connection is not freed on the new one, inside the next
    // transaction, which failed that transaction).
    void preparedStatementAfterLostCommit_data() { addServerRows(); }
    void preparedStatementAfterLostCommit()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        Db admin = createTestDatabase(backend, m_dir.path(), s("cutkept"));
        const QString role = s("qv_cut_%1").arg(QCoreApplication::applicationPid());
        if (admin.scalar(s("SELECT 1 FROM pg_roles WHERE rolname=?"), {role}).isNull())
            admin.execDdl(s("CREATE ROLE %1 LOGIN SUPERUSER PASSWORD 'cut-me'").arg(role));
        CutProxy proxy(qEnvironmentVariableIntValue("QORVEL_PG_PORT"));
        ConnectionSpec params = testServerSpec(s("cutkept"));
        params.host = s("127.0.0.1");
        params.port = proxy.port();
        params.user = role;
        params.password = s("cut-me");
        params.options += s(";sslmode=disable");
        {
            Db db = Db::open(params, s("cutkept-tcp"));
            Statement insert(db, s("INSERT INTO objColor (ColorCode) VALUES (?)"));
            insert.run({s("A")});
            proxy.cutAfter("COMMIT");
            insert.run({s("B")}); // the reply is lost; the server is asked and says it is stored
            QVERIFY(!proxy.armed());
            insert.run({s("C")});
            QCOMPARE(count(admin, "objColor"), 3);
        }
        Db::remove(s("cutkept-tcp"));
    }

    // A COMMIT's reply lost and the one server of the ini out of reach from then on: the program asks once,
    // and says it cannot tell, without the wait for a promoted standby that an ini of several servers has
    // (the window would stand still for it).
    void lostCommitOneServerAway_data() { addServerRows(); }
    void lostCommitOneServerAway()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        Db admin = createTestDatabase(backend, m_dir.path(), s("cutaway"));
        const QString role = s("qv_cut_%1").arg(QCoreApplication::applicationPid());
        if (admin.scalar(s("SELECT 1 FROM pg_roles WHERE rolname=?"), {role}).isNull())
            admin.execDdl(s("CREATE ROLE %1 LOGIN SUPERUSER PASSWORD 'cut-me'").arg(role));
        CutProxy proxy(qEnvironmentVariableIntValue("QORVEL_PG_PORT"));
        ConnectionSpec params = testServerSpec(s("cutaway"));
        params.host = s("127.0.0.1");
        params.port = proxy.port();
        params.user = role;
        params.password = s("cut-me");
        params.options += s(";sslmode=disable;gssencmode=disable");
        {
            Db db = Db::open(params, s("cutaway-tcp"));
            Transaction tx(db);
            schema::insert(db, s("objColor"), {{s("ColorCode"), s("A")}});
            proxy.cutAfter("COMMIT", true);
            try {
                tx.commit();
                QFAIL("a commit whose reply was lost, with no server to ask, was told done");
            } catch (const DbError &e) {
                QCOMPARE(e.kind(), DbError::Kind::OutcomeUnknown);
            }
            QVERIFY(!proxy.armed());
            QCOMPARE(proxy.refused(), 1);
            QTRY_COMPARE(count(admin, "objColor"), 1); // the server had the COMMIT
        }
        Db::remove(s("cutaway-tcp"));
    }

    // The server's connection breaks after a statement was sent. Cut after COMMIT: the work is stored, and
    // the program says so (no retry, no second copy). Cut before it: nothing is stored and the user is told
    // it was not done; doing it again stores it once.
    void lostReply_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<bool>("stored");
        // Without a configured server the rows say so and the test skips.
        const QString pg = configuredBackends().contains(s("postgres")) ? s("postgres") : QString();
        QTest::newRow("cut after COMMIT") << pg << s("cutcommit") << QByteArray("COMMIT") << true;
        QTest::newRow("cut on the INSERT") << pg << s("cutinsert") << QByteArray("INSERT INTO datBind") << false;
    }
    void lostReply()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        QFETCH(QString, name);
        QFETCH(QByteArray, marker);
        QFETCH(bool, stored);
        Db admin = createTestDatabase(backend, m_dir.path(), name);
        const QString role = s("qv_cut_%1").arg(QCoreApplication::applicationPid());
        if (admin.scalar(s("SELECT 1 FROM pg_roles WHERE rolname=?"), {role}).isNull())
            admin.execDdl(s("CREATE ROLE %1 LOGIN SUPERUSER PASSWORD 'cut-me'").arg(role));
        const int makeId = schema::insert(admin, s("objMake"), {{s("MakeCode"), s("M1")}}).toInt();
        const int colorId = schema::insert(admin, s("objColor"), {{s("ColorCode"), s("RED")}}).toInt();
        const int sizeId = schema::insert(admin, s("objSize"), {{s("sizeCode"), s("L")}}).toInt();

        CutProxy proxy(qEnvironmentVariableIntValue("QORVEL_PG_PORT"));
        ConnectionSpec params = testServerSpec(name);
        params.host = s("127.0.0.1");
        params.port = proxy.port();
        params.user = role;
        params.password = s("cut-me");
        params.options += s(";sslmode=disable");
        Db db = Db::open(params, name + s("-tcp"));
        const auto spread = [&] {
            bundles::generateSpread(db, makeId, s("1"), {{sizeId, 2}}, {{colorId, 10}, {colorId, 5}}, QDate(2026, 12, 1));
        };

        proxy.cutAfter(marker);
        try {
            spread();
            QVERIFY2(stored, "a spread whose statements never reached the server was reported as done");
        } catch (const DbError &e) {
            QVERIFY2(!stored, qPrintable(e.text()));
            QCOMPARE(e.kind(), DbError::Kind::ConnectionLost);
            QCOMPARE(e.text(), s(texts::connectionLost));
        }
        QVERIFY(!proxy.armed()); // the cut did happen
        QCOMPARE(count(admin, "datBind"), stored ? 2 : 0);
        if (!stored)
            spread(); // reconnects by itself; stored once
        QCOMPARE(count(admin, "datBind"), 2);
        QCOMPARE(count(db, "datBind"), 2);
        Db::remove(name + s("-tcp"));
    }
};

QORVEL_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
