// Backups and restores on a primary with a hot standby (a private pair of the test's own, a small generated
// workshop on it): a restore is refused while the standby follows, through the command line and the window,
// and goes through once the administrator says the standby will be rebuilt (then rebuilt, it holds the
// restored data); a backup meant for the standby
// is taken there (a standby held back gives a dump without the primary's latest write) and restores to the
// same data; with the standby stopped the backup comes from the primary and says so.
#include "admin/Backup.h"
#include "admin/gui/AdminForms.h"
#include "admin/internal/BackupDb.h"
#include "data/schema/Schema.h"
#include "data/session/Startup.h"
#include "data/store/Connections.h"
#include "tests/support/TestMain.h"
#include "tests/support/Workshop.h"
#include "widgets/Dialogs.h"
#include "widgets/WindowWorkspace.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

struct Ran
{
    int status = -1;
    QString out;
    QString err;
};

Ran runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Ran ran;
    if (!p.waitForFinished(300000))
        p.kill();
    ran.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.out = QString::fromUtf8(p.readAllStandardOutput());
    ran.err = QString::fromUtf8(p.readAllStandardError());
    return ran;
}

QString pgcluster() { return QStringLiteral(QORVEL_SCRIPTS "/pgcluster.sh"); }

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// Every table's rows (the commit marks left out: they are the engine's bookkeeping of each write), as one
// text to compare.
QString fingerprint(const ConnectionSpec &at)
{
    return Db::withConnection(at, s("fingerprint"), [](Db &db) {
        QStringList tables;
        QSqlQuery q = db.exec(s("SELECT table_schema, table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE' "
                                "AND table_schema NOT IN ('pg_catalog', 'information_schema') "
                                "AND lower(table_name) <> 'syscommitmark' ORDER BY 1, 2"));
        while (q.next())
            tables << db.handle().driver()->escapeIdentifier(q.value(0).toString(), QSqlDriver::TableName) + QLatin1Char('.') +
                          db.handle().driver()->escapeIdentifier(q.value(1).toString(), QSqlDriver::TableName);
        QStringList out;
        for (const QString &table : tables)
            out << table + QLatin1Char(' ') +
                       db.scalar(s("SELECT count(*)::text || ' ' || coalesce(md5(string_agg(t::text, '|' ORDER BY t::text)), '') FROM %1 t").arg(table))
                           .toString();
        return out.join(QLatin1Char('\n'));
    });
}

// The rows the server's sessions have read so far (its own statistics: a standby counts its own reads).
qlonglong rowsRead(const ConnectionSpec &at)
{
    return Db::withConnection(at, s("stats"), [](Db &db) {
        return db.scalar(s("SELECT sum(tup_returned) FROM pg_stat_database")).toLongLong();
    });
}

int colors(const ConnectionSpec &at, const QString &code)
{
    return Db::withConnection(at, s("colors"), [&](Db &db) {
        return db.scalar(s("SELECT count(*) FROM objColor WHERE ColorCode = ?"), {code}).toInt();
    });
}

} // namespace

class TestPairBackup : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_pg;
    QString m_ini;
    ConnectionSpec m_server;  // the pair, as the ini names it
    ConnectionSpec m_standby; // the standby alone
    bool m_started = false;
    QString m_failure;

    Ran cli(const QStringList &args)
    {
        return runProgram(QDir(QCoreApplication::applicationDirPath()).filePath(s("qorvel-cli")), QStringList{s("--ini"), m_ini} + args);
    }
    void onStandby(const QString &sql)
    {
        Db::withConnection(m_standby, s("standby"), [&](Db &db) { return db.exec(sql).isActive(); });
    }
    void addColor(const QString &code)
    {
        Db::withConnection(m_server, s("write"), [&](Db &db) { return schema::insert(db, s("objColor"), {{s("ColorCode"), code}}); });
    }
    // The colours in the archive's copy of the colour register.
    QString colorsInBackup(const QString &folder)
    {
        const Ran listed = runProgram(s("pg_restore"), {s("--data-only"), s("--table=objcolor"), s("-f"), s("-"), backup::filePath(folder)});
        return listed.out;
    }

    // The pair and its workshop, made once for all the functions (each runs in a run of its own) and
    // stopped with the test object. Returns why it could not be made, else empty text.
    QString makePair()
    {
        if (m_started)
            return m_failure;
        m_started = true;
        m_failure = makePairNow();
        return m_failure;
    }
    QString makePairNow()
    {
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadOther | QFile::ExeOther);
        m_pg = m_dir.filePath(s("pg"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const int base = 34000 + int(QCoreApplication::applicationPid() % 4000) * 2;
        env.insert(s("QORVEL_PG_PORT"), QString::number(base));
        env.insert(s("QORVEL_PG_PORT2"), QString::number(base + 1));
        const Ran started = runProgram(pgcluster(), {s("start-pair"), m_pg, s("async")}, env);
        const QString host = QRegularExpression(s("QORVEL_PG_HOST=(\\S+)")).match(started.out).captured(1);
        if (started.status != 0 || host.isEmpty())
            return s("start-pair: ") + started.err;
        m_ini = m_dir.filePath(s("Revudov.ini"));
        QFile ini(m_ini);
        if (!ini.open(QIODevice::WriteOnly))
            return ini.errorString();
        ini.write(QStringLiteral("[DB]\nProvider=QPSQL\nData Source=%1\nPort=%2,%3\n").arg(host).arg(base).arg(base + 1).toUtf8());
        ini.close();
        // The administrator's first start makes the database on the primary; a small workshop fills it.
        const Ran filled = cli({s("bench-data"), s("--scale"), s("small"), s("--last-day"), s("2026-11-30")});
        if (filled.status != 0)
            return s("bench-data: ") + filled.err;
        m_server = startup::serverLocation(host, QStringLiteral("%1,%2").arg(base).arg(base + 1));
        m_standby = m_server;
        m_standby.host = host;
        m_standby.ports.clear();
        m_standby.port = base + 1;
        return {};
    }

public:
    ~TestPairBackup() override
    {
        if (m_started)
            runProgram(pgcluster(), {s("stop"), m_pg});
    }

private slots:

    // Refused without the word that the standby will be rebuilt, the database unchanged; with it, restored.
    void restoreWhileTheStandbyFollows()
    {
        const QString failed = makePair();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString folder = m_dir.filePath(s("cli"));
        const Ran saved = cli({s("backup"), s("--to"), folder});
        QVERIFY2(saved.status == 0, qPrintable(saved.err));
        addColor(s("after-cli"));

        const Ran refused = cli({s("restore"), folder});
        QCOMPARE(refused.status, 1);
        QVERIFY2(refused.err.contains(s("有备用服务器正在从本服务器复制数据")) && refused.err.contains(s("--rebuild-standby")) &&
                     refused.err.contains(s("数据库没有改动")),
                 qPrintable(refused.err));
        QCOMPARE(colors(m_server, s("after-cli")), 1);

        const Ran restored = cli({s("restore"), folder, s("--rebuild-standby")});
        QVERIFY2(restored.status == 0, qPrintable(restored.err));
        QVERIFY2(restored.out.contains(s("请现在重建备用服务器")), qPrintable(restored.out));
        QCOMPARE(colors(m_server, s("after-cli")), 0);

        // The window: a second question; no leaves everything as it was, yes restores.
        WindowWorkspace ws;
        ScriptedDialogs dialogs;
        ws.dc.mainDb = Db::open(m_server, QLatin1String(Connections::mainConnection));
        ws.login.user = s("dbo");
        ws.login.rightType = -1;
        BackupDatabases(nullptr, ws);
        QVERIFY2(dialogs.messages.last().startsWith(s("备份成功")), qPrintable(dialogs.messages.last()));
        addColor(s("after-win"));
        dialogs.messages.clear();
        dialogs.setNextConfirm(false);
        RestoreDatabase(nullptr, ws);
        QCOMPARE(dialogs.messages.size(), 3); // the notice, the question, the answer
        QVERIFY2(dialogs.messages[1].contains(s("确定恢复，并在恢复后重建备用服务器吗")), qPrintable(dialogs.messages[1]));
        QCOMPARE(dialogs.messages[2], s("没有恢复，数据库没有改动。"));
        QCOMPARE(colors(m_server, s("after-win")), 1);
        dialogs.messages.clear();
        dialogs.setNextConfirm(true);
        RestoreDatabase(nullptr, ws);
        QVERIFY2(dialogs.messages.last().startsWith(s("恢复成功！请现在重建备用服务器")), qPrintable(dialogs.messages.join(s(" | "))));
        QCOMPARE(colors(m_server, s("after-win")), 0);
        Db::remove(QLatin1String(Connections::mainConnection));

        // The standby rebuilt as README says holds the restored data.
        const Ran rebuilt = runProgram(pgcluster(), {s("rebuild"), m_pg});
        QVERIFY2(rebuilt.status == 0, qPrintable(rebuilt.err));
        QTRY_COMPARE_WITH_TIMEOUT(fingerprint(m_standby), fingerprint(m_server), 10000);
    }

    // BackupFrom=standby: the dump is read on the standby. Held back (its replay paused), the standby lacks
    // the primary's latest colour, and so does the backup; caught up, its backup restores to the very data
    // the primary holds.
    void backupFromTheStandby()
    {
        const QString failed = makePair();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        ConnectionSpec fromStandby = m_server;
        fromStandby.backupFromStandby = true;
        const QString folder = m_dir.filePath(s("standby"));
        Db main = Db::open(fromStandby, s("pair-backup"));
        backup::Progress p;

        // A standby behind the primary (its replay paused) still answers, but its dump would lack what the
        // primary committed since: the backup is the primary's, and says why.
        onStandby(s("SELECT pg_wal_replay_pause()"));
        addColor(s("primary1"));
        const backup::Outcome held = backup::backupDatabase(main, folder, p);
        onStandby(s("SELECT pg_wal_replay_resume()"));
        QVERIFY2(held.ok, qPrintable(held.message));
        QVERIFY2(held.message.contains(s("备用服务器落后于主服务器")) && held.message.contains(s("这份备份取自主服务器")),
                 qPrintable(held.message));
        QVERIFY(colorsInBackup(folder).contains(s("primary1")));
        QVERIFY(colorsInBackup(folder).contains(s("红"))); // the workshop's colours are there

        // Caught up: the dump is the standby's. Its own count of rows read grows by the workshop's records
        // (the dump reads every table), which nothing else reads there meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(colors(m_standby, s("primary1")), 1, 10000);
        const QString before = fingerprint(m_server);
        QCOMPARE(fingerprint(m_standby), before);
        const qlonglong scans = Db::withConnection(m_server, s("count"), [](Db &db) { return db.scalar(s("SELECT count(*) FROM datScan")).toLongLong(); });
        QVERIFY(scans > 1000);
        const qlonglong standbyRead = rowsRead(m_standby);
        backup::Progress again;
        const backup::Outcome caughtUp = backup::backupDatabase(main, folder, again);
        QVERIFY2(caughtUp.ok, qPrintable(caughtUp.message));
        QVERIFY2(!caughtUp.message.contains(s("取自主服务器")), qPrintable(caughtUp.message));
        QVERIFY(colorsInBackup(folder).contains(s("primary1")));
        QTRY_VERIFY_WITH_TIMEOUT(rowsRead(m_standby) - standbyRead >= scans, 5000);
        Db::remove(s("pair-backup"));

        Connections dc;
        dc.mainDb = Db::open(m_server, s("pair-restore"));
        backup::Progress r;
        const backup::Outcome restored = backup::restoreDatabase(dc, folder, r, EngineOps::inPlace, true);
        QVERIFY2(restored.ok, qPrintable(restored.message));
        QCOMPARE(fingerprint(m_server), before);
        Db::remove(s("pair-restore"));
    }

    // The standby stopped: the backup is the primary's, and says so; a restore is still refused, the
    // standby's slot keeping the log for its return.
    void standbyAway()
    {
        const QString failed = makePair();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString node = readFile(m_pg + s("/standby"));
        const pid_t postmaster = readFile(m_pg + QLatin1Char('/') + node + s("/data/postmaster.pid")).section(QLatin1Char('\n'), 0, 0).toInt();
        QVERIFY(postmaster > 0);
        QVERIFY(::kill(postmaster, SIGINT) == 0); // a fast shutdown
        QTRY_VERIFY_WITH_TIMEOUT(::kill(postmaster, 0) != 0, 30000);

        addColor(s("away1"));
        ConnectionSpec fromStandby = m_server;
        fromStandby.backupFromStandby = true;
        const QString folder = m_dir.filePath(s("away"));
        Connections dc;
        dc.mainDb = Db::open(fromStandby, s("pair-away"));
        backup::Progress p;
        const backup::Outcome saved = backup::backupDatabase(dc.mainDb, folder, p);
        QVERIFY2(saved.ok, qPrintable(saved.message));
        QVERIFY2(saved.message.contains(s("这份备份取自主服务器")), qPrintable(saved.message));
        QVERIFY(colorsInBackup(folder).contains(s("away1")));

        backup::Progress r;
        const backup::Outcome refused = backup::restoreDatabase(dc, folder, r);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.standbys.size(), 1);
        QVERIFY2(refused.standbys.first().contains(s("暂时没有连接")), qPrintable(refused.message));
        QCOMPARE(colors(m_server, s("away1")), 1);
        Db::remove(s("pair-away"));
    }
};

QORVEL_TEST_MAIN(TestPairBackup)
#include "tst_pairbackup.moc"
