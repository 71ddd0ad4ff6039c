#include "tests/support/TestMain.h"

#include "admin/Backup.h"
#include "data/audit/Audit.h"
#include "admin/internal/BackupDb.h"
#include "admin/Password.h"
#include "admin/SysInit.h"
#include "admin/Users.h"
#include "admin/internal/UsersDb.h"
#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "data/store/EngineOps.h"
#include "data/session/Login.h"
#include "data/schema/Schema.h"
#include "data/schema/SchemaSetup.h"
#include "data/engine/Texts.h"
#include "data/session/Session.h"
#include "data/session/Workspace.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
int g_serial = 0;

bool isServer(const QString &backend) { return backend == QLatin1String("postgres"); }

// A user name no other test or run on the same server has.
QString uniqueName(const char *stem)
{
    return QStringLiteral("%1_%2_%3").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid()).arg(++g_serial);
}

// A database on one engine with the administrator's connection as the main one, and what a login of
// another user goes through.
struct Office
{
    QTemporaryDir dir;
    QString backend;
    QString name = QStringLiteral("office%1").arg(++g_serial);
    Db admin;

    explicit Office(const QString &engine) : backend(engine) { admin = createTestDatabase(engine, dir.path(), name); }
    ~Office() { Db::remove(name); }

    std::unique_ptr<LoginBackend> loginBackend() const
    {
        if (isServer(backend))
            return std::make_unique<ServerLoginBackend>(testServerSpec(name));
        return std::make_unique<EmbeddedLoginBackend>(admin.databaseFile());
    }
    // Proves a login as the login dialog does; empty text when refused.
    QString login(const QString &user, const QString &password) const
    {
        try {
            return loginBackend()->probe({false, user, password});
        } catch (const DbError &) {
            return {};
        }
    }
    // The whole login: the main connection of `ws` opened and the right type read.
    QString login(const QString &user, const QString &password, Workspace &ws) const
    {
        auto b = loginBackend();
        try {
            const LoginRequest request{false, user, password};
            ws.login.user = b->probe(request);
            b->openMain(ws.dc, request, ws.login.user);
        } catch (const DbError &) {
            return {};
        }
        ws.login.rightType = readRightType(ws.dc.mainDb, ws.login.user);
        return ws.login.user;
    }
};

// Every row of the tables, each as its values' text, in a fixed order.
QList<QStringList> contents(const Db &db, const QStringList &tables)
{
    QList<QStringList> rows;
    for (const QString &t : tables) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT * FROM ") + t);
        QList<QStringList> part;
        while (q.next()) {
            QStringList row{t};
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c).toString();
            part << row;
        }
        std::sort(part.begin(), part.end());
        rows << part;
    }
    return rows;
}

const QStringList dataTables{QStringLiteral("objColor"), QStringLiteral("objSize"), QStringLiteral("objStaff"),
                             QStringLiteral("sysRight"), QStringLiteral("sysVersion")};

void fillSome(const Db &db, int n)
{
    for (int i = 0; i < n; ++i) {
        schema::insert(db, s("objColor"), {{s("ColorCode"), QStringLiteral("色%1").arg(i)}});
        schema::insert(db, s("objStaff"), {{s("StaffCode"), QStringLiteral("王%1").arg(i)}, {s("LevelSalary"), 12.5 + i}});
    }
    schema::insert(db, s("objSize"), {{s("sizeCode"), s("XL")}});
}

// The embedded database as the program has it: a main and a tool connection on one file.
struct EmbeddedShop
{
    QTemporaryDir dir;
    Connections dc;
    QString file = dir.filePath(s("qvsc.db"));
    explicit EmbeddedShop(bool create = true)
    {
        ConnectionSpec params;
        params.database = file;
        dc.toolDb = Db::open(params, QStringLiteral("shop-tool-%1").arg(++g_serial));
        if (create)
            schema::create(dc.toolDb);
        dc.mainDb = Db::open(params, QStringLiteral("shop-main-%1").arg(g_serial));
    }
    ~EmbeddedShop()
    {
        Db::remove(dc.mainDb.connectionName());
        Db::remove(dc.toolDb.connectionName());
    }
};

// A database of its own on the test server (a restore swaps whole databases), the administrator's main
// connection on it.
struct ServerShop
{
    Connections dc;
    QString database = QStringLiteral("qvbk_%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_serial);
    ConnectionSpec maintenance;
    ServerShop()
    {
        maintenance = testServerSpec(s("x"));
        maintenance.options.clear();
        maintenance.database = s("postgres");
        Db::withConnection(maintenance, s("shop-maintenance"), [&](Db &m) { PostgresOps::createDatabase(m, database); });
        ConnectionSpec params = maintenance;
        params.database = database;
        dc.mainDb = Db::open(params, QStringLiteral("shop-main-%1").arg(g_serial));
        schema::create(dc.mainDb);
    }
    ~ServerShop()
    {
        Db::remove(dc.mainDb.connectionName());
        Db::withConnection(maintenance, s("shop-maintenance"), [&](Db &m) {
            m.execDdl(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
        });
    }
};

// Either kind of shop, by engine.
struct Shop
{
    std::unique_ptr<EmbeddedShop> embedded;
    std::unique_ptr<ServerShop> server;
    QTemporaryDir backups;
    explicit Shop(const QString &backend)
    {
        if (isServer(backend))
            server = std::make_unique<ServerShop>();
        else
            embedded = std::make_unique<EmbeddedShop>();
    }
    Connections &dc() { return embedded ? embedded->dc : server->dc; }
    const Db &db() { return dc().mainDb; }
    backup::Outcome backupNow(const QString &folder = {})
    {
        backup::Progress p;
        return backup::backupDatabase(db(), folder.isEmpty() ? backups.path() : folder, p);
    }
    backup::Outcome restoreNow(const QString &folder = {})
    {
        backup::Progress p;
        return backup::restoreDatabase(dc(), folder.isEmpty() ? backups.path() : folder, p);
    }
};

constexpr const char *restoreChildVariable = "QORVEL_RESTORE_LOOP";

} // namespace

class TestAdmin : public QObject
{
    Q_OBJECT
private slots:
    // The administrator adds a user, who logs in with the initial password and gets his right at the
    // next login; the same user cannot be added twice; deleting removes login, access and right.
    void addRightAndDeleteUser_data() { addBackendRows(); }
    void addRightAndDeleteUser()
    {
        QFETCH(QString, backend);
        Office o(backend);
        const QString name = uniqueName("li");
        QVERIFY(!users::listUsers(o.admin).contains(s("dbo")));
        QVERIFY(!users::listUsers(o.admin).contains(name));

        users::Outcome out = users::addUser(o.admin, name);
        QVERIFY(out.ok);
        QCOMPARE(out.message, s("用户") + name + s("添加成功！初始密码为73519，请通知操作员及时更改！\n下一步请授予操作权限。"));
        QVERIFY(users::listUsers(o.admin).contains(name));
        QCOMPARE(users::rightOf(o.admin, name), 0);
        Workspace first;
        QCOMPARE(o.login(name, s("73519"), first), name);
        QCOMPARE(first.login.rightType, 0);

        // Already a user: refused, nothing changes.
        const QStringList before = users::listUsers(o.admin);
        out = users::addUser(o.admin, name);
        QVERIFY(!out.ok);
        QVERIFY2(out.message.startsWith(s("添加用户不成功！请检查重试。\n")) && out.message.contains(s("已经是数据库的用户")),
                 qPrintable(out.message));
        QCOMPARE(users::listUsers(o.admin), before);
        // Nor under the same name in other letter case, which would share his right.
        QVERIFY(users::addUser(o.admin, name.toUpper()).message.contains(s("用户名不分大小写")));
        QCOMPARE(users::listUsers(o.admin), before);

        // The right is read once per login: the session that is open keeps its own.
        users::setRight(o.admin, name, 2);
        QCOMPARE(users::rightOf(o.admin, name), 2);
        QCOMPARE(first.login.rightType, 0);
        Workspace next;
        QCOMPARE(o.login(name, s("73519"), next), name);
        QCOMPARE(next.login.rightType, 2);
        Db::remove(QLatin1String(Connections::mainConnection));

        out = users::deleteUser(o.admin, name);
        QVERIFY(out.ok);
        QCOMPARE(out.message, s("已经成功将用户 ") + name + s(" 删除。"));
        QVERIFY(!users::listUsers(o.admin).contains(name));
        QVERIFY(o.admin.scalar(s("SELECT count(*) FROM sysRight WHERE ldbUser=?"), {name}).toInt() == 0);
        QCOMPARE(o.login(name, s("73519")), QString());
        // A right change for a user without a right row changes nothing.
        users::setRight(o.admin, name, 1);
        QVERIFY(o.admin.scalar(s("SELECT count(*) FROM sysRight WHERE ldbUser=?"), {name}).toInt() == 0);
    }

    // On a server a deleted user's open session ends with him, and he is told in his language that his
    // login is gone, at his next action and at every one after (never that the program will reconnect).
    // A session the administrator ends for another reason (a restore) still expects the reconnection.
    void deletedUsersSessionEnds_data() { addServerRows(); }
    void deletedUsersSessionEnds()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        Office o(backend);
        const QString name = uniqueName("zhou");
        QVERIFY(users::addUser(o.admin, name).ok);
        Workspace open;
        QCOMPARE(o.login(name, s("73519"), open), name);
        const Db &db = open.dc.mainDb;
        QCOMPARE(db.scalar(s("SELECT 1")).toInt(), 1);
        const auto told = [&] {
            try {
                db.scalar(s("SELECT 1"));
            } catch (const DbError &e) {
                return e.text();
            }
            return QString();
        };
        // Ended without his login going: the usual promise, and the next action goes through.
        o.admin.scalar(s("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename=?"), {name});
        QCOMPARE(told(), QString::fromUtf8(texts::connectionLost));
        QCOMPARE(db.scalar(s("SELECT 1")).toInt(), 1);

        QVERIFY(users::deleteUser(o.admin, name).ok);
        for (int action = 0; action < 2; ++action) {
            const QString text = told();
            QCOMPARE(text, QString::fromUtf8(texts::loginGone));
            QVERIFY(!text.contains(s("自动重新连接")) && !text.contains(s("FATAL")));
        }
        Db::remove(QLatin1String(Connections::mainConnection));
    }

    // A login of that name that is no user of the database keeps its own password.
    void existingLoginKeepsItsPassword_data() { addBackendRows(); }
    void existingLoginKeepsItsPassword()
    {
        QFETCH(QString, backend);
        Office o(backend);
        const QString name = uniqueName("wang");
        EngineOps::forEngine(o.admin.dialect().engine()).addLogin(o.admin, name, s("own-secret"));
        QCOMPARE(o.login(name, s("own-secret")), QString()); // no access yet
        const users::Outcome out = users::addUser(o.admin, name);
        QVERIFY(out.ok);
        QVERIFY(out.message.contains(s("初始密码为73519")));
        QCOMPARE(o.login(name, s("73519")), QString());
        QCOMPARE(o.login(name, s("own-secret")), name);
        QVERIFY(users::deleteUser(o.admin, name).ok);
    }

    // A deletion the server refuses halfway (the login still owns something) takes nothing away: the
    // user keeps his right row, his access and his login.
    void refusedDeletionChangesNothing_data() { addServerRows(); }
    void refusedDeletionChangesNothing()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        Office o(backend);
        const QString name = uniqueName("sun");
        QVERIFY(users::addUser(o.admin, name).ok);
        users::setRight(o.admin, name, 1);
        const QString table = QStringLiteral("owned_%1").arg(g_serial);
        o.admin.execDdl(QStringLiteral("CREATE TABLE %1 (x integer)").arg(table));
        o.admin.execDdl(QStringLiteral("ALTER TABLE %1 OWNER TO \"%2\"").arg(table, name));
        const users::Outcome out = users::deleteUser(o.admin, name);
        QVERIFY(!out.ok);
        QCOMPARE(out.message, s("删除不成功！请稍候重试。"));
        QVERIFY(users::listUsers(o.admin).contains(name));
        QCOMPARE(users::rightOf(o.admin, name), 1);
        QCOMPARE(o.login(name, s("73519")), name);
        o.admin.execDdl(QStringLiteral("DROP TABLE %1").arg(table));
        QVERIFY(users::deleteUser(o.admin, name).ok);
    }

    // An administrator's account that may not create roles on the server is told so, not "try again".
    void withoutCreateRoleSaysSo_data() { addServerRows(); }
    void withoutCreateRoleSaysSo()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        Office o(backend);
        const QString weak = QStringLiteral("weak_%1_%2").arg(QCoreApplication::applicationPid()).arg(g_serial);
        o.admin.execDdl(QStringLiteral("CREATE ROLE \"%1\" NOLOGIN NOCREATEROLE").arg(weak));
        o.admin.execDdl(QStringLiteral("GRANT ALL ON SCHEMA public TO \"%1\"").arg(weak));
        o.admin.execDdl(QStringLiteral("SET ROLE \"%1\"").arg(weak));
        const users::Outcome out = users::addUser(o.admin, uniqueName("qian"));
        o.admin.execDdl(QStringLiteral("RESET ROLE"));
        o.admin.execDdl(QStringLiteral("DROP OWNED BY \"%1\"").arg(weak));
        o.admin.execDdl(QStringLiteral("DROP ROLE \"%1\"").arg(weak));
        QVERIFY(!out.ok);
        QVERIFY2(out.message.contains(s("CREATEROLE")) && out.message.startsWith(s("添加用户不成功！当前登录的数据库账户没有建立用户的权限")),
                 qPrintable(out.message));
    }

    void badNamesChangeNothing_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("name");
        for (const QString &b : configuredBackends())
            for (const char *n : {"dom\\li", "dbo", "DBO", "", "  ", "approle", "qvsc_owner", "pg_monitor",
                                  "a123456789b123456789c123456789d123456789e123456789f123456789g1234"})
                QTest::newRow(qPrintable(b + QLatin1Char(' ') + QString::fromUtf8(n))) << b << QString::fromUtf8(n);
    }
    void badNamesChangeNothing()
    {
        QFETCH(QString, backend);
        QFETCH(QString, name);
        Office o(backend);
        const QList<QStringList> before = contents(o.admin, {s("sysRight")});
        const QStringList users = users::listUsers(o.admin);
        const users::Outcome out = users::addUser(o.admin, name);
        QVERIFY(!out.ok);
        // Refused with the rule it breaks.
        QVERIFY2(out.message.startsWith(s("非法的用户名！")) && out.message.size() > 8, qPrintable(out.message));
        QCOMPARE(users::listUsers(o.admin), users);
        QCOMPARE(contents(o.admin, {s("sysRight")}), before);
    }

    // Through the application role a user reads the rights, the version and the logins, and works on the
    // data, but cannot raise his own right or change the version.
    void applicationRoleCannotChangeRights_data() { addServerRows(); }
    void applicationRoleCannotChangeRights()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        Office o(backend);
        const QString name = uniqueName("zhao");
        QVERIFY(users::addUser(o.admin, name).ok);
        Workspace w;
        QCOMPARE(o.login(name, s("73519"), w), name);
        const Db &clerk = w.dc.mainDb;
        QCOMPARE(clerk.scalar(s("SELECT current_user")).toString(), s("approle"));
        QCOMPARE(clerk.scalar(s("SELECT rightType FROM sysRight WHERE ldbUser=?"), {name}).toInt(), 0);
        QCOMPARE(clerk.scalar(s("SELECT max(version) FROM sysVersion")).toInt(), schema::currentVersion);
        QVERIFY(users::listUsers(clerk).contains(name));
        for (const char *sql : {"UPDATE sysRight SET rightType=2", "INSERT INTO sysRight VALUES ('x', 2)",
                                "DELETE FROM sysRight", "UPDATE sysVersion SET version=99"})
            QVERIFY_THROWS_EXCEPTION(DbError, clerk.run(s(sql)));
        QVERIFY(!users::addUser(clerk, uniqueName("self")).ok);
        schema::insert(clerk, s("objColor"), {{s("ColorCode"), s("红")}});
        QCOMPARE(users::rightOf(o.admin, name), 0);
        Db::remove(QLatin1String(Connections::mainConnection));
        QVERIFY(users::deleteUser(o.admin, name).ok);
    }

    // The steps' running totals, the bundles to look at and the workers' days are written by the triggers alone: through the
    // application role a user can neither change them nor hide a bundle from the exception list, while his
    // scans still move them; a temporary table of the same name does not catch the triggers' writes.
    void derivedTablesOnlyByTriggers_data() { addServerRows(); }
    void derivedTablesOnlyByTriggers()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        Office o(backend);
        Db &admin = o.admin;
        const int process = schema::insert(admin, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
        const int color = schema::insert(admin, s("objColor"), {{s("ColorCode"), s("红")}}).toInt();
        const int size = schema::insert(admin, s("objSize"), {{s("sizeCode"), s("XL")}}).toInt();
        const int make = schema::insert(admin, s("objMake"), {{s("MakeCode"), s("M001")}, {s("qty"), 100}}).toInt();
        schema::insert(admin, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), process},
                                         {s("price"), 0.5}, {s("printt"), 1}});
        const int bundle = schema::insert(admin, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("ColorID"), color},
                                                       {s("SizeID"), size}, {s("Qty"), 10}, {s("dateD"), QDate(2026, 11, 2)}})
                               .toInt();
        const int staff = schema::insert(admin, s("objStaff"), {{s("StaffCode"), s("王小明")}}).toInt();

        const QString name = uniqueName("qian");
        QVERIFY(users::addUser(o.admin, name).ok);
        Workspace w;
        QCOMPARE(o.login(name, s("73519"), w), name);
        Db &clerk = w.dc.mainDb;
        QCOMPARE(clerk.scalar(s("SELECT current_user")).toString(), s("approle"));
        clerk.execDdl(s("CREATE TEMP TABLE datStepDone (makeID integer, PorderID integer, qty integer)"));
        clerk.execDdl(s("CREATE TEMP TABLE datScanIssue (bindID integer)"));
        clerk.execDdl(s("CREATE TEMP TABLE datStaffDay (staffID integer, dateD date, records integer, qty integer, money float)"));
        clerk.execDdl(s("CREATE TEMP TABLE datStepDay (dateD date, staffID integer, makeID integer, PorderID integer, "
                        "records integer, qty integer, money float)"));
        clerk.execDdl(s("SET search_path = pg_temp, ") + admin.scalar(s("SELECT current_schema()")).toString());
        const auto scan = [&](const QDate &day) {
            schema::insert(clerk, s("datScan"), {{s("staffID"), staff}, {s("dateD"), day}, {s("bindID"), bundle},
                                        {s("PorderID"), 1}, {s("rate"), 1.0}});
        };
        scan(QDate(2026, 11, 3));
        scan(QDate(2026, 11, 4)); // the same ticket twice: the bundle wants a look
        const auto done = [&] { return admin.scalar(s("SELECT qty FROM datStepDone WHERE makeID = ?"), {make}).toInt(); };
        const auto issues = [&] { return admin.scalar(s("SELECT count(*) FROM datScanIssue WHERE bindID = ?"), {bundle}).toInt(); };
        const auto days = [&] { return admin.scalar(s("SELECT sum(qty) FROM datStaffDay WHERE staffID = ?"), {staff}).toInt(); };
        const auto stepDays = [&] { return admin.scalar(s("SELECT sum(qty) FROM datStepDay WHERE staffID = ?"), {staff}).toInt(); };
        QCOMPARE(done(), 20);
        QCOMPARE(issues(), 1);
        QCOMPARE(days(), 20);
        QCOMPARE(stepDays(), 20);
        QCOMPARE(clerk.scalar(s("SELECT count(*) FROM pg_temp.datStepDay")).toInt(), 0);
        QCOMPARE(clerk.scalar(s("SELECT count(*) FROM pg_temp.datStaffDay")).toInt(), 0);
        QCOMPARE(clerk.scalar(s("SELECT count(*) FROM pg_temp.datStepDone")).toInt(), 0);
        QCOMPARE(clerk.scalar(s("SELECT count(*) FROM pg_temp.datScanIssue")).toInt(), 0);
        clerk.execDdl(s("DROP TABLE pg_temp.datStepDone, pg_temp.datScanIssue, pg_temp.datStaffDay, pg_temp.datStepDay"));
        clerk.execDdl(s("RESET search_path"));
        for (const char *sql : {"DELETE FROM datScanIssue", "UPDATE datScanIssue SET bindID = bindID + 1",
                                "INSERT INTO datScanIssue (bindID) VALUES (99)", "UPDATE datStepDone SET qty = qty + 1000",
                                "DELETE FROM datStepDone", "INSERT INTO datStepDone (makeID, PorderID, qty) VALUES (99, 1, 5)",
                                "TRUNCATE datStepDone", "TRUNCATE datScanIssue", "UPDATE datStaffDay SET qty = qty + 1000",
                                "DELETE FROM datStaffDay", "INSERT INTO datStaffDay (staffID, dateD) VALUES (99, '2026-11-05')",
                                "UPDATE datStepDay SET qty = qty + 1000", "DELETE FROM datStepDay",
                                "ALTER TABLE datScan DISABLE TRIGGER USER"}) {
            bool refused = false;
            try {
                clerk.run(s(sql));
            } catch (const DbError &) {
                refused = true;
            }
            QVERIFY2(refused, sql);
        }
        QCOMPARE(done(), 20);
        QCOMPARE(issues(), 1);
        QCOMPARE(days(), 20);
        // The user reads both, and his own corrections and deletions still move them.
        QCOMPARE(clerk.scalar(s("SELECT qty FROM datStepDone WHERE makeID = ?"), {make}).toInt(), 20);
        clerk.exec(s("DELETE FROM datScan WHERE dateD = ?"), {QDate(2026, 11, 4)});
        QCOMPARE(done(), 10);
        QCOMPARE(issues(), 0);
        QCOMPARE(days(), 10);
        QCOMPARE(stepDays(), 10);
        Db::remove(QLatin1String(Connections::mainConnection));
        QVERIFY(users::deleteUser(o.admin, name).ok);
    }

    // An older database: its logins keep their access, and the application role loses its rights to
    // change rights and the version.
    void upgradeGuardsRights_data() { addBackendRows(); }
    void upgradeGuardsRights()
    {
        QFETCH(QString, backend);
        Office o(backend);
        Db &db = o.admin;
        if (isServer(backend)) {
            db.execDdl(s("GRANT INSERT, UPDATE, DELETE ON sysRight, sysVersion, deptStation TO approle"));
        } else {
            db.execDdl(s("DROP TABLE sysLogin"));
            db.execDdl(s("CREATE TABLE sysLogin (loginName varchar(128) NOT NULL PRIMARY KEY, pwHash varchar(255) NOT NULL)"));
            EngineOps::forEngine(db.dialect().engine()).createLogin(db, s("old"), s("pw"));
        }
        db.run(s("UPDATE sysVersion SET version=3"));
        QVERIFY(schema::upgrade(db, {}));
        QCOMPARE(schema::version(db), schema::currentVersion);
        if (isServer(backend)) {
            for (const char *table : {"sysright", "sysversion", "deptstation"})
                for (const char *what : {"INSERT", "UPDATE", "DELETE", "SELECT"})
                    QCOMPARE(db.scalar(s("SELECT has_table_privilege('approle', current_schema() || '.' || ?, ?)"),
                                       {s(table), s(what)})
                                 .toBool(),
                             qstrcmp(what, "SELECT") == 0);
        } else {
            QCOMPARE(o.login(s("old"), s("pw")), s("old"));
            QCOMPARE(users::listUsers(db), QStringList{s("old")});
        }
    }

    void passwordRefusals()
    {
        const struct
        {
            const char *user;
            bool open;
            const char *text;
        } cases[] = {
            {"dbo", false, "管理员不可在此更改密码！"},
            {"dom/li", false, "系统验证用户，请在操作系统中更改密码！"},
            {"li", true, "更改密码前请关闭所有打开窗口！"},
            {"li", false, ""},
        };
        for (const auto &c : cases)
            QCOMPARE(password::refusal(CurrentLogin{s(c.user), 0}, c.open), s(c.text));
    }

    // The old password is proved, a quote in the new one is only a character, the main connection goes on
    // working, and the next login needs the new password.
    void passwordChange_data() { addBackendRows(); }
    void passwordChange()
    {
        QFETCH(QString, backend);
        Office o(backend);
        const QString name = uniqueName("zhou");
        QVERIFY(users::addUser(o.admin, name).ok);
        Workspace w;
        QCOMPARE(o.login(name, s("73519"), w), name);

        password::Outcome out = password::change(w.dc, name, s("73519"), s("abc"), s("abd"));
        QCOMPARE(out.kind, password::Outcome::Mismatch);
        QCOMPARE(out.message, s("新密码两次输入不一致，更改不成功。"));
        out = password::change(w.dc, name, s("wrong"), s("abc"), s("abc"));
        QCOMPARE(out.kind, password::Outcome::NotProven);
        QCOMPARE(out.message, s("用户名或密码不对。")); // in Chinese alone on both engines, no libpq line
        QCOMPARE(o.login(name, s("73519")), name);
        QCOMPARE(o.login(name, s("abc")), QString());

        const QString quoted = s("it's \"新\" 密码;--");
        out = password::change(w.dc, name, s("73519"), quoted, quoted);
        QCOMPARE(out.kind, password::Outcome::Changed);
        QCOMPARE(out.message, s("密码更改成功！下次登录时生效。"));
        // The change log names who changed his password, and only that.
        QCOMPARE(o.admin.scalar(s("SELECT userName || ' ' || target FROM sysAudit WHERE kind = 'password.change'")).toString(),
                 name + s(" 用户 ") + name);
        // The forms go on without a new login, also after the connection is made again.
        schema::insert(w.dc.mainDb, s("objColor"), {{s("ColorCode"), s("蓝")}});
        w.dc.mainDb.reconnect();
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM objColor")).toInt(), 1);
        if (isServer(backend))
            QCOMPARE(w.dc.mainDb.scalar(s("SELECT current_user")).toString(), s("approle"));
        QCOMPARE(o.login(name, s("73519")), QString());
        QCOMPARE(o.login(name, quoted), name);
        Db::remove(QLatin1String(Connections::mainConnection));
        QVERIFY(users::deleteUser(o.admin, name).ok);
    }

    // 初始化系统 empties the records of work and keeps the registers and rights.
    void clearWorkData_data() { addBackendRows(); }
    void clearWorkData()
    {
        QFETCH(QString, backend);
        Office o(backend);
        fillSome(o.admin, 2);
        const QVariant make = schema::insert(o.admin, s("objMake"), {{s("MakeCode"), s("M1")}});
        schema::insert(o.admin, s("datBind"), {{s("makeID"), make}, {s("Qty"), 10}});
        schema::insert(o.admin, s("sysRight"), {{s("ldbUser"), s("li")}, {s("rightType"), 1}});
        const QList<QStringList> kept = contents(o.admin, dataTables);
        sysinit::clearWorkData(Session{o.admin, administratorLogin()});
        QCOMPARE(contents(o.admin, sysinit::clearedTables()), QList<QStringList>());
        QCOMPARE(contents(o.admin, dataTables), kept);
        // The database goes on keeping the steps' totals for the work recorded afterwards.
        const QVariant again = schema::insert(o.admin, s("objMake"), {{s("MakeCode"), s("M2")}});
        schema::insert(o.admin, s("objMakeOrder"), {{s("MakeID"), again}, {s("PorderID"), 1}, {s("price"), 0.5}});
        const QVariant bundle = schema::insert(o.admin, s("datBind"), {{s("makeID"), again}, {s("Qty"), 12}});
        schema::insert(o.admin, s("datScan"), {{s("staffID"), 1}, {s("dateD"), QDate(2026, 12, 1)}, {s("bindID"), bundle}, {s("PorderID"), 1}});
        QCOMPARE(o.admin.scalar(s("SELECT qty FROM datStepDone WHERE makeID = ?"), {again}).toInt(), 12);
    }

    // Backup, change, restore: exactly the backed-up rows come back, and the program's connections work.
    void backupAndRestore_data() { addBackendRows(); }
    void backupAndRestore()
    {
        QFETCH(QString, backend);
        Shop shop(backend);
        fillSome(shop.db(), 3);
        const QList<QStringList> saved = contents(shop.db(), dataTables);
        backup::Outcome out = shop.backupNow();
        QVERIFY2(out.ok, qPrintable(out.message));
        const QString file = QDir::toNativeSeparators(backup::filePath(shop.backups.path()));
        QCOMPARE(out.message, s("备份成功！请妥善保存以下文件：\n\n") + file);
        QCOMPARE(out.files, QStringList{file});

        shop.db().run(s("DELETE FROM objColor WHERE ColorCode=?"), {s("色1")});
        shop.db().run(s("UPDATE objStaff SET LevelSalary=99"));
        fillSome(shop.db(), 2);
        QVERIFY(contents(shop.db(), dataTables) != saved);

        out = shop.restoreNow();
        QVERIFY2(out.ok, qPrintable(out.message));
        QCOMPARE(out.message, s("恢复成功！"));
        QCOMPARE(contents(shop.db(), dataTables), saved);
        // New rows are numbered on from the restored ones.
        schema::insert(shop.db(), s("objColor"), {{s("ColorCode"), s("新")}});
        if (shop.embedded)
            QCOMPARE(shop.dc().toolDb.scalar(s("SELECT count(*) FROM objColor")).toInt(), 4);
    }

    // 取消 of a backup or restore: asked before a part of the work that runs in the background, it stops
    // there with nothing written (the backups as they were, the database as it was, no copy left); asked
    // after the restore's point of no return, it is refused and the restore completes.
    void cancelledBackupAndRestore_data() { addBackendRows(); }
    void cancelledBackupAndRestore()
    {
        QFETCH(QString, backend);
        Shop shop(backend);
        fillSome(shop.db(), 2);
        const QList<QStringList> saved = contents(shop.db(), dataTables);
        QVERIFY(shop.backupNow().ok);
        const QString newest = backup::filePath(shop.backups.path());
        const auto bytesOf = [](const QString &file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray backedUp = bytesOf(newest);
        fillSome(shop.db(), 1);
        const QList<QStringList> changed = contents(shop.db(), dataTables);
        // What a restore leaves beside the database when it stops: nothing.
        const auto leftovers = [&] {
            if (shop.embedded)
                return QDir(shop.embedded->dir.path()).entryList({s("*.restore*"), s("*.before-restore*")}, QDir::Files);
            return QStringList{shop.db().scalar(s("SELECT count(*) FROM pg_database WHERE datname LIKE ?"),
                                                {shop.server->database + s("\\_%")}).toString()};
        };
        const QStringList none = shop.embedded ? QStringList() : QStringList{s("0")};

        // The backup, asked to stop as its copy begins.
        backup::Progress p;
        const backup::OffThread cancelFirst = [&](const std::function<void()> &work) {
            QVERIFY(p.requestCancel());
            work();
        };
        backup::Outcome out = backup::backupDatabase(shop.db(), shop.backups.path(), p, cancelFirst);
        QVERIFY(!out.ok);
        QCOMPARE(out.message, s("备份已取消，没有写入备份文件。"));
        QCOMPARE(QDir(shop.backups.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("qvsc_qvbk.dat")});
        QCOMPARE(bytesOf(newest), backedUp);

        // The restore, asked to stop in each of its parts in turn (the server's has two: the check of the
        // archive, then its restore into a new database and the upgrade).
        const int parts = shop.embedded ? 1 : 2;
        for (int at = 1; at <= parts; ++at) {
            backup::Progress r;
            int part = 0;
            out = backup::restoreDatabase(shop.dc(), shop.backups.path(), r, [&](const std::function<void()> &work) {
                if (++part == at)
                    QVERIFY(r.requestCancel());
                work();
            });
            QVERIFY(!out.ok);
            QCOMPARE(out.message, s("恢复已取消，数据库没有改动。"));
            QCOMPARE(contents(shop.db(), dataTables), changed);
            QCOMPARE(leftovers(), none);
        }
        // Asked once the new database is ready to take the old one's place: refused, and the restore ends.
        backup::Progress r;
        int part = 0;
        out = backup::restoreDatabase(shop.dc(), shop.backups.path(), r, [&](const std::function<void()> &work) {
            work();
            if (++part == parts)
                QVERIFY(!r.requestCancel());
        });
        QVERIFY2(out.ok, qPrintable(out.message));
        QCOMPARE(contents(shop.db(), dataTables), saved);
        QCOMPARE(leftovers(), none);
    }

    // Users, rights, backup and restore are the administrator's actions whatever front end calls them: any
    // other login is refused with the reason, and nothing is written.
    void administratorsActions_data() { addBackendRows(); }
    void administratorsActions()
    {
        QFETCH(QString, backend);
        Shop shop(backend);
        fillSome(shop.db(), 1);
        const QString refusal = s("只有系统管理员才有此项操作权限！");
        schema::insert(shop.db(), s("objMake"), {{s("MakeCode"), s("M1")}});
        for (const int type : {0, 1, 2}) {
            const CurrentLogin clerk{s("clerk"), type};
            backup::Progress p;
            const backup::Outcome saved = backup::backupDatabase(Session{shop.db(), clerk}, shop.backups.path(), p);
            QVERIFY(!saved.ok);
            QCOMPARE(saved.message, refusal);
            QVERIFY(!QFile::exists(backup::filePath(shop.backups.path())));
            const backup::Outcome restored = backup::restoreDatabase(shop.dc(), clerk, shop.backups.path(), p);
            QCOMPARE(restored.message, refusal);
            const users::Outcome added = users::addUser(Session{shop.db(), clerk}, uniqueName("wu"));
            QVERIFY(!added.ok);
            QCOMPARE(added.message, refusal);
            QVERIFY_THROWS_EXCEPTION(DbError, users::setRight(Session{shop.db(), clerk}, s("clerk"), 2));
            QVERIFY_THROWS_EXCEPTION(DbError, users::listUsers(Session{shop.db(), clerk}));
            QVERIFY_THROWS_EXCEPTION(DbError, users::rightOf(Session{shop.db(), clerk}, s("clerk")));
            QVERIFY_THROWS_EXCEPTION(DbError, sysinit::clearWorkData(Session{shop.db(), clerk}));
            QCOMPARE(shop.db().scalar(s("SELECT count(*) FROM objMake")).toInt(), 1);
        }
        backup::Progress p;
        QVERIFY(backup::backupDatabase(Session{shop.db(), administratorLogin()}, shop.backups.path(), p).ok);
        // The restore's entry is in the restored database, after the copy's own entries (the backup's entry
        // came after the copy was made), and its chain is whole.
        schema::insert(shop.db(), s("objMake"), {{s("MakeCode"), s("M2")}});
        QVERIFY(backup::restoreDatabase(shop.dc(), administratorLogin(), shop.backups.path(), p).ok);
        QCOMPARE(shop.db().scalar(s("SELECT count(*) FROM objMake")).toInt(), 1);
        QCOMPARE(shop.db().scalar(s("SELECT kind FROM sysAudit ORDER BY auditID DESC LIMIT 1")).toString(), s("restore"));
        QCOMPARE(shop.db().scalar(s("SELECT count(*) FROM sysAudit WHERE kind = 'backup'")).toInt(), 0);
        QVERIFY(audit::verify(shop.db()).whole);
        if (backend != QLatin1String("sqlite"))
            return;
        // A copy whose log cannot take the restore's entry is not restored: nothing replaced, the reason told.
        schema::insert(shop.db(), s("objMake"), {{s("MakeCode"), s("M3")}});
        ConnectionSpec copy;
        copy.database = backup::filePath(shop.backups.path());
        Db::withConnection(copy, s("broken-copy"), [](Db &c) { c.run(s("DELETE FROM sysAuditHead")); });
        const backup::Outcome refused = backup::restoreDatabase(shop.dc(), administratorLogin(), shop.backups.path(), p);
        QVERIFY(!refused.ok);
        QVERIFY2(refused.message.contains(s("备份中的操作记录无法续写这次恢复")), qPrintable(refused.message));
        QCOMPARE(shop.db().scalar(s("SELECT count(*) FROM objMake")).toInt(), 2);
    }

    // Three generations are kept; the newest is what a restore brings back.
    void generations()
    {
        Shop shop(s("sqlite"));
        for (int i = 1; i <= 4; ++i) {
            schema::insert(shop.db(), s("objColor"), {{s("ColorCode"), QStringLiteral("c%1").arg(i)}});
            QVERIFY(shop.backupNow().ok);
        }
        QCOMPARE(QDir(shop.backups.path()).entryList(QDir::Files),
                 (QStringList{s("qvsc_qvbk.1.dat"), s("qvsc_qvbk.2.dat"), s("qvsc_qvbk.dat")}));
        for (int g = 0; g < 3; ++g) {
            ConnectionSpec params;
            params.database = backup::filePath(shop.backups.path(), g);
            params.readOnly = true;
            const int colors = Db::withConnection(params, s("generation"), [](Db &db) {
                return db.scalar(s("SELECT count(*) FROM objColor")).toInt();
            });
            QCOMPARE(colors, 4 - g);
        }
    }

    // A backup whose rotation was cut off is whole: the next backup puts it in place before its own, so the
    // three generations are the three newest backups, each once. The states are those a kill leaves before
    // the generations move, after they moved, and after the newest got its second name.
    void rotationCutOffIsFinished_data()
    {
        QTest::addColumn<int>("reached");
        QTest::newRow("nothing moved") << 0;
        QTest::newRow("generations moved back") << 1;
        QTest::newRow("newest linked as generation 1") << 2;
    }
    void rotationCutOffIsFinished()
    {
        QFETCH(int, reached);
        Shop shop(s("sqlite"));
        const QString folder = shop.backups.path();
        const auto gen = [&](int g) { return backup::filePath(folder, g); };
        for (int i = 1; i <= 3; ++i) {
            schema::insert(shop.db(), s("objColor"), {{s("ColorCode"), QStringLiteral("c%1").arg(i)}});
            QVERIFY(shop.backupNow().ok);
        }
        // The fourth backup, whole, stopped during its rotation.
        schema::insert(shop.db(), s("objColor"), {{s("ColorCode"), s("c4")}});
        backup::Progress p;
        EngineOps::forEngine(Dialect::Engine::Sqlite).writeBackup(shop.db(), gen(0) + s(".new"), p, EngineOps::inPlace);
        if (reached >= 1) {
            QVERIFY(QFile::remove(gen(2)));
            QVERIFY(QFile::rename(gen(1), gen(2)));
        }
        if (reached >= 2)
            QCOMPARE(::link(QFile::encodeName(gen(0)).constData(), QFile::encodeName(gen(1)).constData()), 0);

        schema::insert(shop.db(), s("objColor"), {{s("ColorCode"), s("c5")}});
        const backup::Outcome out = shop.backupNow();
        QVERIFY2(out.ok, qPrintable(out.message));
        QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{s("qvsc_qvbk.1.dat"), s("qvsc_qvbk.2.dat"), s("qvsc_qvbk.dat")}));
        for (int g = 0; g < 3; ++g) {
            ConnectionSpec params;
            params.database = gen(g);
            params.readOnly = true;
            const int colors = Db::withConnection(params, s("generation"), [](Db &db) {
                return db.scalar(s("SELECT count(*) FROM objColor")).toInt();
            });
            QCOMPARE(colors, 5 - g);
        }
    }

    // A restore killed while it upgraded an older backup leaves the journal of its copy; the next restore
    // of another backup must not play that journal into its own copy: it brings back exactly the backup,
    // and a sound database.
    void restoreIgnoresStaleJournal()
    {
        Shop shop(s("sqlite"));
        fillSome(shop.db(), 3);
        QVERIFY(shop.backupNow().ok);
        const QList<QStringList> saved = contents(shop.db(), dataTables);
        {
            ConnectionSpec params;
            params.database = backup::filePath(shop.backups.path());
            params.wal = false;
            Db::withConnection(params, s("older"), [](Db &db) {
                db.run(s("UPDATE sysVersion SET version=?"), {schema::currentVersion - 1});
            });
        }
        const QString file = shop.embedded->file;
        QTemporaryDir elsewhere;
        const QString other = elsewhere.filePath(s("other.db"));
        QVERIFY(QFile::copy(s(QORVEL_IMAGE), other));
        QVERIFY(QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner));
        copyMidWrite(other, {}, file + s(".restore-journal"));
        fillSome(shop.db(), 2);

        const backup::Outcome out = shop.restoreNow();
        QVERIFY2(out.ok, qPrintable(out.message));
        QCOMPARE(contents(shop.db(), dataTables), saved);
        QCOMPARE(SqliteOps::integrityProblems(file), QString());
        QCOMPARE(QDir(QFileInfo(file).path()).entryList({s("*.restore*"), s("*-journal")}, QDir::Files), QStringList());
    }

    // A disk that fills up while the backup is copied in: the restore says so, leaves no part copy, and the
    // database is as it was. (A file size limit stands in for the full disk.)
    void restoreOnFullDisk()
    {
        Shop shop(s("sqlite"));
        fillSome(shop.db(), 200);
        QVERIFY(shop.backupNow().ok);
        QVERIFY(QFileInfo(backup::filePath(shop.backups.path())).size() > 128 * 1024);
        fillSome(shop.db(), 1);
        const QList<QStringList> now = contents(shop.db(), dataTables);
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 64 * 1024;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const backup::Outcome out = shop.restoreNow();
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!out.ok);
        QVERIFY2(out.message.contains(s("磁盘可能已满")) && out.message.contains(s("数据库没有改动")), qPrintable(out.message));
        QCOMPARE(contents(shop.db(), dataTables), now);
        QCOMPARE(QDir(QFileInfo(shop.embedded->file).path()).entryList({s("*.restore*"), s("*.before-restore*")}, QDir::Files),
                 QStringList());
    }

    // A database reached through a link is restored where the link leads; the link stays a link.
    void restoreThroughLink()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(s("real/qvsc.db"));
        const QString link = dir.filePath(s("data/qvsc.db"));
        QVERIFY(QDir().mkpath(dir.filePath(s("real"))) && QDir().mkpath(dir.filePath(s("data"))));
        {
            EmbeddedShop shop;
            fillSome(shop.dc.mainDb, 2);
            QVERIFY(shop.dc.mainDb.scalar(s("PRAGMA wal_checkpoint(TRUNCATE)")).isValid());
            QVERIFY(QFile::copy(shop.file, real));
        }
        QVERIFY(QFile::link(real, link));
        Connections dc;
        ConnectionSpec params;
        params.database = link;
        dc.toolDb = Db::open(params, s("link-tool"));
        dc.mainDb = Db::open(params, s("link-main"));
        QTemporaryDir backups;
        backup::Progress p;
        QVERIFY(backup::backupDatabase(dc.mainDb, backups.path(), p).ok);
        dc.mainDb.run(s("DELETE FROM objColor"));

        const backup::Outcome out = backup::restoreDatabase(dc, backups.path(), p);
        QVERIFY2(out.ok, qPrintable(out.message));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).canonicalFilePath(), QFileInfo(real).canonicalFilePath());
        QCOMPARE(dc.mainDb.scalar(s("SELECT count(*) FROM objColor")).toInt(), 2);
        Db::remove(s("link-main"));
        Db::remove(s("link-tool"));
        ConnectionSpec direct;
        direct.database = real;
        direct.readOnly = true;
        QCOMPARE(Db::withConnection(direct, s("real"), [](Db &db) { return db.scalar(s("SELECT count(*) FROM objColor")).toInt(); }), 2);
        QCOMPARE(QDir(dir.filePath(s("data"))).entryList(QDir::Files), QStringList{s("qvsc.db")});
    }

    // A missing, foreign, truncated or newer backup is refused with its reason and changes nothing.
    void badBackupsChangeNothing_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("kind");
        for (const QString &b : configuredBackends())
            for (const char *k : {"missing", "foreign", "truncated", "damaged", "newer"})
                QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(k))) << b << QString::fromLatin1(k);
    }
    void badBackupsChangeNothing()
    {
        QFETCH(QString, backend);
        QFETCH(QString, kind);
        Shop shop(backend);
        fillSome(shop.db(), 2);
        const QString file = backup::filePath(shop.backups.path());
        if (kind == QLatin1String("newer") && shop.server) {
            shop.db().run(s("UPDATE sysVersion SET version=?"), {schema::currentVersion + 1});
            QVERIFY(shop.backupNow().ok);
            shop.db().run(s("UPDATE sysVersion SET version=?"), {schema::currentVersion});
        } else if (kind == QLatin1String("newer")) {
            QVERIFY(shop.backupNow().ok);
            ConnectionSpec params;
            params.database = file;
            params.wal = false;
            Db::withConnection(params, s("newer"), [](Db &db) {
                db.run(s("UPDATE sysVersion SET version=?"), {schema::currentVersion + 1});
            });
        } else if (kind == QLatin1String("damaged") && shop.server) {
            // The archive's table of contents, at its start, stays readable (pg_restore --list takes it); a
            // stretch of the tables' data, which follows it, is overwritten.
            fillSome(shop.db(), 300);
            QVERIFY(shop.backupNow().ok);
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 8192);
            QVERIFY(f.seek(f.size() - 1536));
            f.write(QByteArray(1024, '\x5a'));
            f.close();
            QProcess list;
            list.start(s("pg_restore"), {s("-l"), file});
            QVERIFY(list.waitForFinished(30000));
            QCOMPARE(list.exitCode(), 0);
        } else if (kind == QLatin1String("damaged")) {
            // A file that opens as our database, with its tables, and fails the engine's check: a NULL where
            // the table's definition says NOT NULL.
            QVERIFY(shop.backupNow().ok);
            ConnectionSpec params;
            params.database = file;
            params.wal = false;
            Db::withConnection(params, s("damaged"), [](Db &db) {
                db.execDdl(s("CREATE TABLE qvDamage (x INTEGER)"));
                db.run(s("INSERT INTO qvDamage VALUES (NULL)"));
                db.execDdl(s("PRAGMA writable_schema=ON"));
                db.run(s("UPDATE sqlite_master SET sql='CREATE TABLE qvDamage (x INTEGER NOT NULL)' WHERE name='qvDamage'"));
            });
        } else if (kind == QLatin1String("truncated")) {
            fillSome(shop.db(), 300);
            QVERIFY(shop.backupNow().ok);
            QFile f(file);
            QVERIFY(f.resize(f.size() / 2));
        } else if (kind == QLatin1String("foreign")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("SQLite format 3\0", 16) + QByteArray(5000, 'x'));
        }
        schema::insert(shop.db(), s("objColor"), {{s("ColorCode"), s("后来")}});
        const QList<QStringList> now = contents(shop.db(), dataTables);

        const backup::Outcome out = shop.restoreNow();
        QVERIFY(!out.ok);
        const QString shown = QDir::toNativeSeparators(file);
        if (kind == QLatin1String("missing"))
            QCOMPARE(out.message, s("备份文件：\n") + shown + s("\n不存在，无法恢复！"));
        else if (kind == QLatin1String("foreign"))
            QVERIFY2(out.message.contains(s("不是本程序的备份文件")) || out.message.contains(s("已损坏")), qPrintable(out.message));
        else if (kind == QLatin1String("truncated") || kind == QLatin1String("damaged"))
            QVERIFY2(out.message.contains(s("已损坏或不完整")), qPrintable(out.message));
        else
            QVERIFY2(out.message.contains(s("来自较新版本的程序")), qPrintable(out.message));
        QVERIFY2(out.message.contains(shown), qPrintable(out.message));
        QCOMPARE(contents(shop.db(), dataTables), now);
        if (shop.embedded) // nothing of the attempt is left beside the database
            QCOMPARE(QDir(QFileInfo(shop.embedded->file).path()).entryList({s("*.restore"), s("*.before-restore")}, QDir::Files),
                     QStringList());
    }

    // Another program holding the embedded database: the restore is refused and nothing changes.
    void restoreRefusedWhileAnotherProgramHoldsTheFile()
    {
        Shop shop(s("sqlite"));
        QVERIFY(shop.backupNow().ok);
        schema::insert(shop.db(), s("objColor"), {{s("ColorCode"), s("后来")}});
        QProcess other;
        other.start(s("sqlite3"), {shop.embedded->file});
        QVERIFY(other.waitForStarted());
        other.write("SELECT count(*) FROM objColor;\n");
        QVERIFY(other.waitForReadyRead(5000));
        const backup::Outcome out = shop.restoreNow();
        QVERIFY(!out.ok);
        QVERIFY2(out.message.contains(s("正被其他程序使用")), qPrintable(out.message));
        QCOMPARE(shop.db().scalar(s("SELECT count(*) FROM objColor")).toInt(), 1);
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(5000));
        QVERIFY(shop.restoreNow().ok);
        QCOMPARE(shop.db().scalar(s("SELECT count(*) FROM objColor")).toInt(), 0);
    }

    // A restore killed at any moment leaves the old database or the new one, whole.
    void restoreKilledLeavesOldOrNew()
    {
        QTemporaryDir dir;
        const QString dbFile = dir.filePath(s("qvsc.db"));
        const QString a = dir.filePath(s("a")), b = dir.filePath(s("b"));
        {
            EmbeddedShop shop;
            fillSome(shop.dc.mainDb, 50);
            backup::Progress p;
            QVERIFY(backup::backupDatabase(shop.dc.mainDb, a, p).ok);
            fillSome(shop.dc.mainDb, 50);
            QVERIFY(backup::backupDatabase(shop.dc.mainDb, b, p).ok);
            QVERIFY(QFile::copy(backup::filePath(a), dbFile));
        }
        for (int round = 0; round < 12; ++round) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(restoreChildVariable), dir.path());
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            QThread::msleep(50 + QRandomGenerator::global()->bounded(400u));
            ::kill(pid_t(child.processId()), SIGKILL);
            child.waitForFinished();
            ConnectionSpec params;
            params.database = dbFile;
            const int colors = Db::withConnection(params, s("after-kill"), [](Db &db) {
                if (db.scalar(s("PRAGMA integrity_check")).toString() != s("ok"))
                    return -1;
                return db.scalar(s("SELECT count(*) FROM objColor")).toInt();
            });
            QVERIFY2(colors == 50 || colors == 100, qPrintable(QString::number(colors)));
        }
    }
};

// The child of restoreKilledLeavesOldOrNew: restores the two backups in turn until it is killed.
static int restoreForever(const QString &folder)
{
    Connections dc;
    ConnectionSpec params;
    params.database = QDir(folder).filePath(QStringLiteral("qvsc.db"));
    dc.toolDb = Db::open(params, QStringLiteral("child-tool"));
    dc.mainDb = Db::open(params, QStringLiteral("child-main"));
    for (int i = 0;; ++i) {
        backup::Progress p;
        const backup::Outcome out =
            backup::restoreDatabase(dc, QDir(folder).filePath(i % 2 ? QStringLiteral("a") : QStringLiteral("b")), p);
        if (!out.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(out.message));
            return 1;
        }
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(restoreChildVariable))
        return restoreForever(qEnvironmentVariable(restoreChildVariable));
    TestAdmin tests;
    return qorveltest::runEachFunction(tests, argc, argv);
}

#include "tst_admin.moc"
