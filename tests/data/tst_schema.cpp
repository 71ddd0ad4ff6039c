/*
 * Tests the database schema on each configured engine, SQLite and, where configured, a PostgreSQL
 * server: seeded rows, unique keys, computed views, defaults, width and length rules, lookups and
 * caches, and how codes compare and sort. It also covers upgrades from older versions. Helpers in
 * the anonymous namespace build a small factory of order, bundle and worker, record scans, take a
 * current database back to the shape of version 2, and describe a database's structure as
 * comparable lines. StartedDatabase makes a database the way start-up does, and on the server
 * drops it again. Backend-driven slots take a database from fresh(), numbered by m_serial so that
 * no two collide.
 */
#include "tests/support/TestMain.h"
#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "data/store/EngineOps.h"
#include "data/session/Startup.h"
#include "data/schema/Schema.h"
#include "data/schema/SchemaSetup.h"
#include "tests/support/TestDb.h"

#include <QRegularExpression>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>
#include <QTest>

namespace {

using V = Db::Values;
// Source literals are UTF-8, so Chinese names reach the database unchanged.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// One order with a two-step routing (step 2 without tickets), one bundle of 10 pieces, one worker.
struct Factory
{
    // Keys returned by schema::insert for the one order, its one bundle and the one worker.
    int make, bundle, staff;
};

// Each insert returns the new row's key, which later inserts use as a reference, so the order of
// the statements matters.
Factory addFactory(const Db &db)
{
    Factory f{};
    const int process = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
    const int color = schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}}).toInt();
    const int size = schema::insert(db, s("objSize"), {{s("sizeCode"), s("XL")}}).toInt();
    f.make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("StyleCode"), s("S9")}, {s("qty"), 500}}).toInt();
    // Step 1 pays 0.125 a piece and has printt=1 (tickets). Step 2 pays 0.5 and has printt=0, so
    // it is only recorded by hand.
    schema::insert(db, s("objMakeOrder"), {{s("MakeID"), f.make}, {s("PorderID"), 1}, {s("ProcessID"), process},
                                  {s("price"), 0.125}, {s("printt"), 1}});
    schema::insert(db, s("objMakeOrder"), {{s("MakeID"), f.make}, {s("PorderID"), 2}, {s("ProcessID"), process},
                                  {s("price"), 0.5}, {s("printt"), 0}});
    f.bundle = schema::insert(db, s("datBind"), {{s("makeID"), f.make}, {s("BedNo"), 1}, {s("ColorID"), color},
                                        {s("SizeID"), size}, {s("Qty"), 10}, {s("dateD"), QDate(2004, 2, 20)}})
                   .toInt();
    f.staff = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}}).toInt();
    return f;
}

// One scan record for a worker, day, bundle and step, with rate 1.0 unless given.
void addScan(const Db &db, int staff, const QDate &day, int bundle, int step, double rate = 1.0)
{
    schema::insert(db, s("datScan"), {{s("staffID"), staff}, {s("dateD"), day}, {s("bindID"), bundle}, {s("PorderID"), step},
                             {s("rate"), rate}});
}

// A database made as start-up makes it: the shipped image copied, or the database created on the server.
struct StartedDatabase
{
    // Holds the embedded database file, or the server dumps and their copies, and is removed
    // together with the struct.
    QTemporaryDir dir;
    Connections dc;
    ConnectionSpec server;
    Db db;
    // Tells the destructor whether there is a server database to drop. A SQLite file goes with the
    // temporary folder.
    bool onServer = false;

    // On SQLite the image named by QORVEL_IMAGE is provisioned to qvsc.db and opened as the tool
    // connection. On the server a database named after the process id and serial is provisioned
    // through the tool connection and opened as "started". This keeps parallel runs and repeated
    // slots apart.
    explicit StartedDatabase(const QString &backend, int serial)
    {
        onServer = backend == QLatin1String("postgres");
        if (!onServer) {
            const QString file = dir.filePath(s("qvsc.db"));
            startup::provisionDatabase(s(QORVEL_IMAGE), file);
            startup::openTool(dc, file);
            db = dc.toolDb;
            return;
        }
        server = testServerSpec(s("unused"));
        server.options.clear();
        server.database = QStringLiteral("qvsc_codes_%1_%2").arg(QCoreApplication::applicationPid()).arg(serial);
        startup::openServerTool(dc, server);
        startup::provisionServerDatabase(dc, server, dir.path());
        db = Db::open(server, s("started"));
    }
    // The "started" connection is removed before the drop, because the server refuses to drop a
    // database that still has open sessions. A failure is only warned about, since an exception
    // escaping a destructor would end the program.
    ~StartedDatabase()
    {
        if (!onServer)
            return;
        Db::remove(s("started"));
        try {
            PostgresOps::dropDatabase(dc.toolDb, server.database);
        } catch (const DbError &e) {
            qWarning("%s", e.what());
        }
    }
};

// What NOCASE does: the 26 ASCII capitals folded, then the UTF-8 bytes compared.
QByteArray nocaseKey(const QString &text)
{
    QByteArray b = text.toUtf8();
    // Only bytes A to Z are folded. Every byte of a multi-byte UTF-8 character lies outside that
    // range, so Ä, full-width letters and Chinese keep their bytes and sort after ASCII.
    for (char &c : b)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return b;
}

// Every row of `sql`, its values joined by "|".
QStringList rowsOf(const Db &db, const QString &sql)
{
    QStringList out;
    QSqlQuery q = db.exec(sql);
    while (q.next()) {
        QStringList values;
        // Values are turned into text by QVariant, so dates read as 2004-02-21 and money as plain
        // decimals like 5.375.
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

// Takes the salary items back to what they were before version 7: no rule on a formula's length.
void dropFormulaCheck(const Db &db)
{
    // On the server the check has the constraint name the server gives it by default, so it can be
    // dropped by that name.
    if (db.dialect().engine() == Dialect::Engine::Postgres) {
        db.execDdl(s("ALTER TABLE defItem DROP CONSTRAINT defitem_expression_check"));
        return;
    }
    // SQLite cannot drop a CHECK from a column, so the table is rebuilt. The stored CREATE
    // statement is read, the table renamed aside and recreated without the clause, refilled with
    // SELECT * (column order unchanged), and the old copy dropped.
    const QString sql = db.scalar(s("SELECT sql FROM sqlite_master WHERE name = 'defItem'")).toString();
    // The clause must be present verbatim. Otherwise remove() would change nothing, and the table
    // would be recreated with the rule still in place.
    QVERIFY(sql.contains(s(" CHECK (length(expression) <= 255)")));
    db.execDdl(s("ALTER TABLE defItem RENAME TO defItem_v6"));
    db.execDdl(QString(sql).remove(s(" CHECK (length(expression) <= 255)")));
    db.run(s("INSERT INTO defItem SELECT * FROM defItem_v6"));
    db.execDdl(s("DROP TABLE defItem_v6"));
}

// Takes a database made by this program back to the shape of version 2: piece work without its carried
// order, pieces and amount, no running totals of the steps nor bundles kept apart, no triggers, and no views (the step to version
// 5 makes them).
void backToVersion2(const Db &db)
{
    const bool server = db.dialect().engine() == Dialect::Engine::Postgres;
    // Everything happens in one transaction, so a statement that fails leaves the database
    // untouched.
    Transaction tx(db);
    const QStringList views = schema::viewNames();
    // Views are dropped in reverse of viewNames(), so a view that uses one listed earlier goes
    // first.
    for (qsizetype i = views.size() - 1; i >= 0; --i)
        db.execDdl(s("DROP VIEW ") + views[i]);
    // Captures whether a trigger statement creates a TRIGGER or a FUNCTION, and the name that
    // follows.
    static const QRegularExpression named(s("^CREATE (TRIGGER|FUNCTION) (\\w+)"));
    for (const QString &sql : schema::triggerStatements(db.dialect().engine())) {
        const auto m = named.match(sql);
        // On the server each trigger function is dropped with CASCADE, which takes its triggers
        // along. On SQLite the triggers are dropped by name. Statements of the other kind are
        // skipped.
        if (server && m.captured(1) == s("FUNCTION"))
            db.execDdl(QStringLiteral("DROP FUNCTION %1() CASCADE").arg(m.captured(2)));
        else if (!server && m.captured(1) == s("TRIGGER"))
            db.execDdl(s("DROP TRIGGER ") + m.captured(2));
    }
    // The indexes that cover columns about to be dropped go first, and ones over the version 2
    // columns take their place.
    for (const char *index : {"ixScanStaff", "ixScanMake", "ixHandStaff", "ixHandMake"})
        db.execDdl(s("DROP INDEX ") + QLatin1String(index));
    db.execDdl(s("CREATE INDEX ixScanStaff ON datScan (staffID, dateD, bindID, PorderID, rate)"));
    db.execDdl(s("CREATE INDEX ixHandStaff ON datHand (staffID, dateD, MakeID, PorderID, qty, rate)"));
    db.execDdl(s("CREATE INDEX ixHandMake ON datHand (MakeID, PorderID, qty)"));
    for (const char *column : {"makeID", "qty", "money"})
        db.execDdl(s("ALTER TABLE datScan DROP COLUMN ") + QLatin1String(column));
    db.execDdl(s("ALTER TABLE datHand DROP COLUMN money"));
    db.execDdl(s("DROP TABLE datStepDone"));
    db.execDdl(s("DROP TABLE datScanIssue"));
    db.execDdl(s("DROP TABLE datStaffDay"));
    db.execDdl(s("DROP TABLE datStepDay"));
    db.execDdl(s("DROP TABLE sysCommitMark"));
    for (const char *table : {"sysAudit", "sysAuditWorker", "sysAuditHead"})
        db.execDdl(s("DROP TABLE ") + QLatin1String(table));
    // Functions that exist only on the server, which the version 2 shape does not have.
    if (server) {
        db.execDdl(s("DROP FUNCTION qv_audit_append(text, text, text, integer, integer, integer, integer, text)"));
        db.execDdl(s("DROP FUNCTION qv_standby_follows()"));
        db.execDdl(s("DROP FUNCTION qv_standby_receipt(integer)"));
    }
    for (const char *table : {"datScan", "datHand"})
        for (const char *column : {"enteredBy", "enteredAt", "enteredVia"})
            db.execDdl(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(QLatin1String(table), QLatin1String(column)));
    dropFormulaCheck(db);
    // The version is written last, so the upgrade under test starts from 2.
    db.exec(s("UPDATE sysVersion SET version=?"), {2});
    tx.commit();
}

// What a database holds besides its rows: tables and their columns in order with their types, defaults
// and rules, indexes, views, triggers (and on the server their functions, owners and rights).
QStringList describe(const Db &db)
{
    QStringList out;
    // Each test database on the server is a schema of its own, whose name the definitions mention.
    const QString schemaName = db.dialect().engine() == Dialect::Engine::Postgres
                                   ? db.scalar(s("SELECT current_schema()")).toString() + QLatin1Char('.')
                                   : QString();
    // Each result row becomes one line: the prefix and the values joined by '|'. On the server the
    // schema name is cut out of every value, so two databases in different schemas describe alike.
    const auto add = [&](const QString &sql, const QString &prefix) {
        QSqlQuery q = db.exec(sql);
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << (schemaName.isEmpty() ? q.value(i).toString() : q.value(i).toString().remove(schemaName));
            out << prefix + values.join(QLatin1Char('|'));
        }
    };
    if (db.dialect().engine() == Dialect::Engine::Sqlite) {
        add(s("SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM sqlite_master m, "
              "pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY m.name, p.cid"),
            s("column "));
        add(s("SELECT type, name, tbl_name, replace(sql, 'CREATE INDEX IF NOT EXISTS', 'CREATE INDEX') FROM sqlite_master "
              "WHERE type IN ('index', 'view', 'trigger') ORDER BY type, name"),
            QString());
        return out;
    }
    // Server columns with type, default, nullability and collation, then constraints, indexes,
    // views with owners, and non-internal triggers.
    add(s("SELECT table_name, column_name, data_type, column_default, is_nullable, collation_name FROM "
          "information_schema.columns WHERE table_schema = current_schema() ORDER BY table_name, ordinal_position"),
        s("column "));
    add(s("SELECT conrelid::regclass::text, pg_get_constraintdef(oid) FROM pg_constraint "
          "WHERE connamespace = current_schema()::regnamespace ORDER BY 1, 2"),
        s("constraint "));
    add(s("SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema() ORDER BY indexname"), s("index "));
    add(s("SELECT viewname, viewowner, definition FROM pg_views WHERE schemaname = current_schema() ORDER BY viewname"),
        s("view "));
    add(s("SELECT c.relname, t.tgname, pg_get_triggerdef(t.oid) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
          "WHERE NOT t.tgisinternal AND c.relnamespace = current_schema()::regnamespace ORDER BY 1, 2"),
        s("trigger "));
    // The schema's name inside each trigger function's settings becomes '@', so functions from two
    // schemas compare alike.
    add(s("SELECT proname, prosrc, prosecdef, pg_get_userbyid(proowner), "
          "replace(array_to_string(proconfig, ','), current_schema(), '@') FROM pg_proc "
          "WHERE pronamespace = current_schema()::regnamespace AND prorettype = 'trigger'::regtype ORDER BY proname"),
        s("function "));
    // Who may call them too (the change log's writer the application role alone).
    add(s("SELECT proname, prosrc, prosecdef, pg_get_userbyid(proowner), CAST(proacl AS text) FROM pg_proc "
          "WHERE pronamespace = current_schema()::regnamespace AND prorettype <> 'trigger'::regtype ORDER BY proname"),
        s("function "));
    // The rights of approle and the owner of each table are compared as well.
    add(s("SELECT table_name, privilege_type FROM information_schema.role_table_grants WHERE grantee = 'approle' "
          "AND table_schema = current_schema() ORDER BY 1, 2"),
        s("grant "));
    add(s("SELECT tablename, tableowner FROM pg_tables WHERE schemaname = current_schema() ORDER BY 1"), s("owner "));
    return out;
}

} // namespace

// A slot whose _data calls addBackendRows runs once per configured engine.
class TestSchema : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Grows with every database made, which gives each database a unique file name or server name.
    int m_serial = 0;

    // Reads the backend of the current data row itself, so it may only be called from a
    // data-driven slot.
    Db fresh()
    {
        QFETCH(QString, backend);
        return createTestDatabase(backend, m_dir.path(), QStringLiteral("t%1").arg(++m_serial));
    }

private slots:
    // An upgrade step makes the triggers of its own version: the step to version 5 none of the tables that
    // only version 6 has, so a later schema's triggers never reach a database that lacks their tables.
    void triggersOfEachVersion()
    {
        // triggerStatements(engine, v) gives the statements as of version v. Without a version it
        // gives the current ones, which must equal those of stepDaysSince.
        for (const DbEngine engine : {DbEngine::Sqlite, DbEngine::Postgres}) {
            const QStringList five = schema::triggerStatements(engine, 5), six = schema::triggerStatements(engine, 6),
                              seven = schema::triggerStatements(engine, 7),
                              days = schema::triggerStatements(engine, schema::staffDaysSince),
                              stepDays = schema::triggerStatements(engine, schema::stepDaysSince);
            QVERIFY(!five.isEmpty());
            QCOMPARE(stepDays, schema::triggerStatements(engine));
            // The workers' days by order and step come with a later version, on both tables of piece work.
            for (const QString &sql : days) {
                QVERIFY2(!sql.contains(QLatin1String("datStepDay")), qPrintable(sql));
                QVERIFY(stepDays.contains(sql));
            }
            // Each of the last two steps adds 6 statements on SQLite and 7 on the server. Every
            // earlier set is contained in the later one.
            QCOMPARE(stepDays.size() - days.size(), engine == DbEngine::Sqlite ? 6 : 7);
            // The workers' days come with their own version, on both tables of piece work.
            for (const QString &sql : seven) {
                QVERIFY2(!sql.contains(QLatin1String("datStaffDay")), qPrintable(sql));
                QVERIFY(days.contains(sql));
            }
            QCOMPARE(days.size() - seven.size(), engine == DbEngine::Sqlite ? 6 : 7);
            QVERIFY(six.size() > five.size());
            // Version 5's statements must never touch datStepDone or datScanIssue, which only
            // exist from version 6.
            for (const QString &sql : five)
                QVERIFY2(!sql.contains(QLatin1String("datStepDone")) && !sql.contains(QLatin1String("datScanIssue")), qPrintable(sql));
            for (const QString &sql : five)
                QVERIFY(six.contains(sql));
            // Version 7 runs the server's trigger functions as their owner; the embedded engine has no roles.
            QCOMPARE(seven.size(), six.size());
            // Compared position by position, only the server's CREATE FUNCTION statements differ
            // between 6 and 7, and only by " SECURITY DEFINER".
            for (qsizetype i = 0; i < six.size(); ++i) {
                const bool function = six[i].startsWith(QLatin1String("CREATE FUNCTION"));
                QCOMPARE(seven[i] == six[i], engine == DbEngine::Sqlite || !function);
                QCOMPARE(QString(seven[i]).remove(QLatin1String(" SECURITY DEFINER")), six[i]);
                QVERIFY(!six[i].contains(QLatin1String("SECURITY DEFINER")));
            }
        }
    }

    void seededRows_data() { addBackendRows(); }
    // A fresh database is already at the current version, with one wStaffCode row and 26 salary
    // items seeded for January 2004, A01 through T05.
    void seededRows()
    {
        Db db = fresh();
        QCOMPARE(schema::version(db), schema::currentVersion);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM wStaffCode")).toInt(), 1);
        const QVariantList codes =
            db.column(s("SELECT ItemCode FROM defItem WHERE year=2004 AND month=1 ORDER BY ItemCode"));
        QCOMPARE(codes.size(), 26);
        QCOMPARE(codes.first().toString(), s("A01"));
        QCOMPARE(codes.last().toString(), s("T05"));
        QCOMPARE(db.scalar(s("SELECT ItemName FROM defItem WHERE ItemCode='B00'")).toString(), s("计件工资"));
    }

    void uniqueKeysRefuseDuplicates_data() { addBackendRows(); }
    // Worker, day, bundle and step form a unique key in datScan. The second identical scan throws,
    // while changing only the worker or only the day is accepted, which leaves 3 rows.
    void uniqueKeysRefuseDuplicates()
    {
        Db db = fresh();
        const Factory f = addFactory(db);
        const QDate day(2004, 2, 20);
        addScan(db, f.staff, day, f.bundle, 1);
        QVERIFY_THROWS_EXCEPTION(DbError, addScan(db, f.staff, day, f.bundle, 1));
        addScan(db, f.staff + 1, day, f.bundle, 1);         // another worker
        addScan(db, f.staff, day.addDays(1), f.bundle, 1); // another day
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datScan")).toInt(), 3);

        const V hand{{s("staffID"), f.staff}, {s("dateD"), day}, {s("MakeID"), f.make}, {s("PorderID"), 2}, {s("qty"), 4}};
        schema::insert(db, s("datHand"), hand);
        QVERIFY_THROWS_EXCEPTION(DbError, schema::insert(db, s("datHand"), hand));
        // An order code is how every picker finds an order, whatever its case.
        QVERIFY_THROWS_EXCEPTION(DbError, schema::insert(db, s("objMake"), {{s("MakeCode"), s("m001")}}));
        QVERIFY_THROWS_EXCEPTION(DbError, schema::insert(db, s("datSalary"), {{s("year"), 2004}, {s("month"), 2}}));
    }

    void viewsComputeMoney_data() { addBackendRows(); }
    // vwList computes money as bundle pieces × step price × rate, here 10 × 0.125 × 1.2 = 1.5. The
    // hand record gives 4 × 0.5 × 1.0 = 2.0.
    void viewsComputeMoney()
    {
        Db db = fresh();
        const Factory f = addFactory(db);
        addScan(db, f.staff, QDate(2004, 2, 20), f.bundle, 1, 1.2);
        schema::insert(db, s("datHand"), {{s("staffID"), f.staff}, {s("dateD"), QDate(2004, 2, 21)}, {s("MakeID"), f.make},
                                 {s("PorderID"), 2}, {s("qty"), 4}, {s("rate"), 1.0}});

        QSqlQuery list = db.exec(s("SELECT MakeCode, StyleCode, PorderID, ProcessCode, BedNo, bindID, ColorCode, "
                                   "sizeCode, Qty, price, rate, money, staffID, dateD FROM vwList"));
        QVERIFY(list.next());
        QCOMPARE(list.value(0).toString(), s("M001"));
        QCOMPARE(list.value(3).toString(), s("上领"));
        QCOMPARE(list.value(6).toString(), s("红"));
        QCOMPARE(list.value(7).toString(), s("XL"));
        QCOMPARE(list.value(11).toDouble(), 10 * 0.125 * 1.2);
        QCOMPARE(list.value(13).toDate(), QDate(2004, 2, 20));
        QVERIFY(!list.next());

        QCOMPARE(db.scalar(s("SELECT money FROM vwListHand")).toDouble(), 2.0);
        QSqlQuery u = db.exec(s("SELECT makeID, MakeCode, PorderID, ProcessCode, qty, price, money, makeQty, staffID, "
                                "dateD FROM vwUnionList ORDER BY PorderID"));
        QVERIFY(u.next());
        // makeQty is the order's 500 pieces from objMake, not the bundle's 10.
        QCOMPARE(u.value(7).toInt(), 500);
        QVERIFY(u.next());
        QCOMPARE(u.value(6).toDouble(), 2.0);
        QVERIFY(!u.next());
        // vwFree adds both kinds of piece work for the worker: 1.5 + 2.0 = 3.5.
        QCOMPARE(db.scalar(s("SELECT sum(money) FROM vwFree WHERE staffCode=?"), {s("王小明")}).toDouble(), 3.5);

        // Only the step with tickets is printable; a closed order shows stopp=1.
        QCOMPARE(db.column(s("SELECT PorderID FROM vwTicket")), QVariantList{1});
        schema::update(db, s("objMake"), {{s("stopp"), 1}}, {{s("MakeID"), f.make}});
        QCOMPARE(db.scalar(s("SELECT stopp FROM vwTicket")).toInt(), 1);
    }

    void salaryDefaults_data() { addBackendRows(); }
    void salaryDefaults()
    {
        Db db = fresh();
        schema::insert(db, s("datSalary"), {{s("year"), 2004}, {s("month"), 2}, {s("staffID"), 7}, {s("B00"), 1234.56789}});
        QSqlQuery q = db.exec(s("SELECT * FROM datSalary"));
        QVERIFY(q.next());
        const QSqlRecord r = q.record();
        QCOMPARE(r.value(s("changedd")).toInt(), 0);
        QCOMPARE(r.value(s("temprintt")).toInt(), 0);
        QCOMPARE(r.value(s("B00")).toDouble(), 1234.5679); // money keeps 4 decimals
        // Untouched money items default to 0, not NULL, so formulas over them still add up. T01
        // reads as empty text.
        for (const char *c : {"A01", "A05", "B01", "B15"})
            QVERIFY2(!r.isNull(s(c)) && r.value(s(c)).toDouble() == 0.0, c);
        QCOMPARE(r.value(s("T01")).toString(), QString());
        // The seeded formulas mean the same on both engines and work on the defaults: nothing is NULL.
        db.exec(s("UPDATE datSalary SET A03=2.55"));
        db.exec(s("UPDATE datSalary SET B01=round(A03*8,1)"));
        db.exec(s("UPDATE datSalary SET B02=iif(A02=0,50,0), B03=iif(A01>0,B00,0.5)"));
        db.exec(s("UPDATE datSalary SET B10=B00+B01+B02+B03"));
        QSqlQuery sums = db.exec(s("SELECT B01, B02, B03, B10 FROM datSalary"));
        QVERIFY(sums.next());
        QCOMPARE(sums.value(0).toDouble(), 20.4);
        QCOMPARE(sums.value(1).toDouble(), 50.0);
        QCOMPARE(sums.value(2).toDouble(), 0.5);
        QCOMPARE(sums.value(3).toDouble(), 1234.5679 + 20.4 + 50.0 + 0.5);
    }

    void tooWideTextRefused_data() { addBackendRows(); }
    void tooWideTextRefused()
    {
        Db db = fresh();
        // 10 Chinese characters fit 20 bytes; 11 do not, though they are only 11 characters.
        schema::insert(db, s("objStaff"), {{s("StaffCode"), s("一二三四五六七八九十")}});
        try {
            schema::insert(db, s("objStaff"), {{s("StaffCode"), s("一二三四五六七八九十一")}});
            QFAIL("an over-wide name was stored");
        } catch (const DbError &e) {
            // The refusal names the column by its display name 姓名 and gives the limit of 20.
            QVERIFY2(e.text().contains(s("姓名")) && e.text().contains(s("20")), qPrintable(e.text()));
        }
        const int id = db.scalar(s("SELECT StaffID FROM objStaff")).toInt();
        // The refused update leaves Sex NULL and the row count at one.
        QVERIFY_THROWS_EXCEPTION(DbError, schema::update(db, s("objStaff"), {{s("Sex"), s("男女")}}, {{s("StaffID"), id}}));
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objStaff")).toInt(), 1);
        QVERIFY(db.scalar(s("SELECT Sex FROM objStaff")).isNull());
        // Item names count characters.
        QVERIFY_THROWS_EXCEPTION(DbError, schema::update(db, s("defItem"), {{s("ItemName"), QString(21, QChar(0x5DE5))}},
                                                    {{s("ItemCode"), s("A01")}}));
        // A date that is no date never reaches the table.
        QVERIFY_THROWS_EXCEPTION(DbError, schema::insert(db, s("datBind"), {{s("makeID"), 1}, {s("dateD"), s("20.2.2004")}}));
    }

    void lookupsAndCaches_data() { addBackendRows(); }
    // LookupIdByCode returns the named column of the row whose code matches, or 0 when none does.
    // A quote in the code is matched literally, and a table name outside the schema throws.
    void lookupsAndCaches()
    {
        Db db = fresh();
        Connections dc;
        dc.mainDb = db;
        const int id = schema::insert(db, s("objMake"), {{s("MakeCode"), s("O'Neil-1")}, {s("qty"), 300}}).toInt();
        QCOMPARE(dc.LookupIdByCode(s("objMake"), s("MakeID"), s("MakeCode"), s("O'Neil-1")), id);
        QCOMPARE(dc.LookupIdByCode(s("objMake"), s("qty"), s("MakeCode"), s("O'Neil-1")), 300);
        QCOMPARE(dc.LookupIdByCode(s("objMake"), s("MakeID"), s("MakeCode"), s("nope")), 0);
        QCOMPARE(dc.LookupIdByCode(s("objMake"), s("MakeID"), s("MakeCode"), s("x' OR '1'='1")), 0);
        QVERIFY_THROWS_EXCEPTION(DbError, dc.LookupIdByCode(s("objMake; DROP TABLE objMake"), s("MakeID"), s("MakeCode"), s("x")));

        addFactory(db);
        schema::insert(db, s("objColor"), {{s("ColorCode"), s("Blue")}});
        // Cache ids follow insert order: 红 from addFactory is 1 and Blue is 2. id() matches
        // regardless of ASCII case, an unknown code gives 0, and an unknown id gives an empty
        // code.
        dc.LoadColorCache();
        dc.LoadSizeCache();
        dc.LoadProcessCache();
        QCOMPARE(dc.cdsColor.size(), 2);
        QCOMPARE(dc.cdsColor.code(1), s("红"));
        QCOMPARE(dc.cdsColor.id(s("红")), 1);
        QCOMPARE(dc.cdsColor.id(s("blue")), 2);
        QCOMPARE(dc.cdsColor.id(s("绿")), 0);
        QCOMPARE(dc.cdsColor.code(99), QString());
        QCOMPARE(dc.cdsProcess.code(1), s("上领"));
        dc.cdsColor.clear();
        QVERIFY(dc.cdsColor.isEmpty());
        dc.mainDb = Db();
    }

    // A code is the same code on both engines exactly when it differs from another in ASCII case only.
    void codesCompareAlike_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("same");
        const struct
        {
            const char *name, *stored, *typed;
            bool same;
        } cases[] = {
            {"ASCII case", "M001", "m001", true},
            {"full-width digits", "123", "１２３", false},
            {"full-width letters", "XL", "ＸＬ", false},
            {"full-width case", "ＸＬ", "ｘｌ", false},
            {"accented case", "Ä", "ä", false},
            {"trailing blank", "M001", "M001 ", false},
            {"Chinese", "红色", "红色", true},
        };
        for (const QString &b : configuredBackends())
            for (const auto &c : cases)
                QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(c.name)))
                    << b << s(c.stored) << s(c.typed) << c.same;
    }
    void codesCompareAlike()
    {
        QFETCH(QString, backend);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, same);
        // Uses the database start-up makes rather than fresh(), so its comparison rules are the
        // ones tested.
        StartedDatabase started(backend, ++m_serial);
        const Db &db = started.db;
        schema::insert(db, s("objMake"), {{s("MakeCode"), stored}});
        // Equality with the typed text must hold exactly in the rows marked same. Where it holds,
        // the unique key also refuses the typed code as a duplicate.
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objMake WHERE MakeCode=?"), {typed}).toInt(), same ? 1 : 0);
        if (same) {
            QVERIFY_THROWS_EXCEPTION(DbError, schema::insert(db, s("objMake"), {{s("MakeCode"), typed}}));
        } else {
            schema::insert(db, s("objMake"), {{s("MakeCode"), typed}});
            QCOMPARE(db.scalar(s("SELECT count(*) FROM objMake")).toInt(), 2);
        }
    }

    // Lists ordered by a code come out in one order on both engines.
    void codesSortAlike_data() { addBackendRows(); }
    void codesSortAlike()
    {
        QFETCH(QString, backend);
        StartedDatabase started(backend, ++m_serial);
        QStringList codes{s("红"), s("白"), s("Blue"), s("black"), s("１２３"), s("123"), s("ＸＬ"), s("xl"),
                          s("Ä"), s("a"), s("蓝"), s("B")};
        for (const QString &c : codes)
            schema::insert(started.db, s("objColor"), {{s("ColorCode"), c}});
        // The expected order is nocaseKey's byte order. Where keys tie, stable_sort keeps
        // insertion order, which matches ordering by ColorID because ids grow with each insert.
        std::stable_sort(codes.begin(), codes.end(),
                         [](const QString &a, const QString &b) { return nocaseKey(a) < nocaseKey(b); });
        QStringList read;
        for (const QVariant &v : started.db.column(s("SELECT ColorCode FROM objColor ORDER BY ColorCode, ColorID")))
            read << v.toString();
        QCOMPARE(read, codes);
    }

    // A server database of the first version compared through an ICU collation; the upgrade turns its text
    // columns into ones that compare as the embedded engine does, views and rights included.
    void upgradeRetypesServerText_data() { addServerRows(); }
    void upgradeRetypesServerText()
    {
        QORVEL_REQUIRE_SERVER();
        StartedDatabase started(s("postgres"), ++m_serial);
        Db &db = started.db;
        backToVersion2(db);
        {
            // Recreates version 1: each text column of the version 2 tables is retyped to text
            // under a nondeterministic ICU collation at level 2. That collation ignores case and
            // width, so 123 and １２３ collide on the unique key.
            Transaction tx(db);
            db.execDdl(s("CREATE COLLATION ci (provider = icu, locale = 'zh-u-ks-level2', deterministic = false)"));
            // information_schema holds the server's unquoted names in lower case, hence the
            // toLower before each column is looked up.
            for (const TableDef &t : schema::tables())
                for (const ColumnDef &c : t.columns)
                    // Tables of later versions are not there in version 2.
                    if (!t.embeddedOnly && (c.type == ColType::Varchar || c.type == ColType::NVarchar) &&
                        db.scalar(s("SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                                    "AND table_name = ? AND column_name = ?"),
                                  {QString::fromLatin1(t.name).toLower(), QString::fromLatin1(c.name).toLower()})
                                .toInt() > 0)
                        db.execDdl(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE text COLLATE ci")
                                       .arg(QLatin1String(t.name), QLatin1String(c.name)));
            db.exec(s("UPDATE sysVersion SET version=?"), {1});
            tx.commit();
        }
        schema::insert(db, s("objMake"), {{s("MakeCode"), s("123")}});
        QVERIFY_THROWS_EXCEPTION(DbError, schema::insert(db, s("objMake"), {{s("MakeCode"), s("１２３")}}));

        // Before upgrading, upgradeWithCopy saves the database beside the given path under a name
        // carrying the old version, here qvsc.dump.v1.bak.
        startup::upgradeWithCopy(db, started.dir.filePath(s("qvsc.dump")));
        QCOMPARE(schema::version(db), schema::currentVersion);
        QVERIFY(QFile::exists(started.dir.filePath(s("qvsc.dump.v1.bak"))));
        // After the upgrade １２３ is a distinct code while M001 and m001 still collide. The ci
        // collation is gone, and the rebuilt views keep their owner and approle's SELECT right.
        schema::insert(db, s("objMake"), {{s("MakeCode"), s("１２３")}});
        schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}});
        QVERIFY_THROWS_EXCEPTION(DbError, schema::insert(db, s("objMake"), {{s("MakeCode"), s("m001")}}));
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objMake WHERE MakeCode=?"), {s("123")}).toInt(), 1);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM pg_collation WHERE collname = 'ci'")).toInt(), 0);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM vwFree")).toInt(), 0);
        QCOMPARE(db.scalar(s("SELECT DISTINCT viewowner FROM pg_views WHERE schemaname = 'public'")).toString(),
                 s("qvsc_owner"));
        QVERIFY(db.scalar(s("SELECT has_table_privilege('approle', 'vwList', 'SELECT')")).toBool());
    }

    // A database of version 2 with piece work on it, upgraded, is the database a new one is, and its records
    // carry their order, pieces and amount.
    void upgradedEqualsNew_data() { addBackendRows(); }
    void upgradedEqualsNew()
    {
        // The expected description comes from a separate fresh database, and describe() records
        // structure only, so the rows added below cannot affect the comparison.
        const QStringList expected = describe(fresh());
        Db db = fresh();
        const Factory f = addFactory(db);
        // Scan money is 10 × 0.125 × rate: 1.875 at rate 1.5 and 1.25 at rate 1.0. The hand record
        // is 7 × 0.5 = 3.5, and all three together are 6.625.
        addScan(db, f.staff, QDate(2004, 2, 21), f.bundle, 1, 1.5);
        addScan(db, f.staff, QDate(2004, 2, 22), f.bundle, 1, 1.0); // the same ticket a second time
        schema::insert(db, s("datHand"), {{s("staffID"), f.staff}, {s("dateD"), QDate(2004, 2, 21)}, {s("MakeID"), f.make},
                                 {s("PorderID"), 2}, {s("qty"), 7}});
        backToVersion2(db);
        QVERIFY(schema::upgrade(db, {}));
        QCOMPARE(schema::version(db), schema::currentVersion);
        QCOMPARE(describe(db), expected);
        QSqlQuery q = db.exec(s("SELECT makeID, qty, money FROM datScan ORDER BY money DESC"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), f.make);
        QCOMPARE(q.value(1).toInt(), 10);
        QCOMPARE(q.value(2).toDouble(), 1.875);
        QCOMPARE(db.scalar(s("SELECT money FROM datHand")).toDouble(), 3.5);
        QCOMPARE(db.scalar(s("SELECT sum(money) FROM vwUnionList")).toDouble(), 6.625);
        // The steps' running totals and the bundle to look at are worked out from the records made before.
        QCOMPARE(db.scalar(s("SELECT qty FROM datStepDone WHERE makeID = ? AND PorderID = 1"), {f.make}).toInt(), 20);
        QCOMPARE(db.scalar(s("SELECT qty FROM datStepDone WHERE makeID = ? AND PorderID = 2"), {f.make}).toInt(), 7);
        // The bundle scanned twice at step 1 is the one datScanIssue keeps. The day tables below
        // are rebuilt the same way: 21 Feb holds a scan and the hand record, 17 pieces and 1.875 +
        // 3.5 = 5.375; 22 Feb holds one scan of 10 pieces at 1.25.
        QCOMPARE(db.scalar(s("SELECT bindID FROM datScanIssue")).toInt(), f.bundle);
        // And each worker's days.
        QCOMPARE(rowsOf(db, s("SELECT dateD, records, qty, money FROM datStaffDay ORDER BY dateD")),
                 (QStringList{s("2004-02-21|2|17|5.375"), s("2004-02-22|1|10|1.25")}));
        // And by order and step.
        QCOMPARE(rowsOf(db, s("SELECT dateD, PorderID, records, qty, money FROM datStepDay ORDER BY dateD, PorderID")),
                 (QStringList{s("2004-02-21|1|1|10|1.875"), s("2004-02-21|2|1|7|3.5"), s("2004-02-22|1|1|10|1.25")}));
    }

    // The database refuses a salary formula longer than the items form takes, whatever program writes it
    // (255 characters, a Chinese one counting as one). An older database that holds one is not upgraded:
    // the refusal names the item and nothing changes; shortened, it upgrades.
    void formulaLengthInDatabase_data() { addBackendRows(); }
    void formulaLengthInDatabase()
    {
        Db db = fresh();
        // 255 Chinese characters pass because the rule counts characters, not bytes. 256 ASCII
        // digits exceed it.
        const QString longest(255, QChar(0x6C49)), tooLong(256, QLatin1Char('1'));
        const auto write = [&](const char *code, const QString &formula) {
            db.exec(s("INSERT INTO defItem (year, month, ItemCode, expression) VALUES (2026, 11, ?, ?)"), {s(code), formula});
        };
        write("A", longest);
        QVERIFY_THROWS_EXCEPTION(DbError, write("B", tooLong));
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec(s("UPDATE defItem SET expression = ? WHERE ItemCode = 'A'"), {tooLong}));
        QCOMPARE(db.scalar(s("SELECT expression FROM defItem WHERE ItemCode = 'A'")).toString(), longest);

        {
            // Drops the rule and marks version 6, so an over-long formula can be stored the way an
            // older database might hold it.
            Transaction tx(db);
            dropFormulaCheck(db);
            db.run(s("UPDATE sysVersion SET version = 6"));
            tx.commit();
        }
        write("B", tooLong);
        QString refusal;
        try {
            schema::upgrade(db, {});
        } catch (const DbError &e) {
            refusal = e.text();
        }
        // The refusal names the offending item as year年month月code together with the limit. Item A,
        // at exactly 255, is not named, and the version stays at 6.
        QVERIFY2(refusal.contains(s("2026年11月B")) && refusal.contains(s("255")) && !refusal.contains(s("月A")), qPrintable(refusal));
        QCOMPARE(schema::version(db), 6);
        QCOMPARE(db.scalar(s("SELECT expression FROM defItem WHERE ItemCode = 'B'")).toString(), tooLong);

        // Shortened to B00+1, the item no longer blocks the upgrade, and the rule is back in force
        // afterwards.
        db.exec(s("UPDATE defItem SET expression = ? WHERE ItemCode = 'B'"), {s("B00+1")});
        QVERIFY(schema::upgrade(db, {}));
        QCOMPARE(schema::version(db), schema::currentVersion);
        QVERIFY_THROWS_EXCEPTION(DbError, write("C", tooLong));
        QCOMPARE(db.scalar(s("SELECT count(*) FROM defItem WHERE year = 2026")).toInt(), 2);
        QCOMPARE(db.scalar(s("SELECT expression FROM defItem WHERE ItemCode = 'A'")).toString(), longest);
    }

    void upgradeAndNewerVersion_data() { addBackendRows(); }
    void upgradeAndNewerVersion()
    {
        Db db = fresh();
        int backups = 0;
        const QList<schema::Migration> steps{
            {schema::currentVersion, [](Db &d) { d.execDdl(s("CREATE TABLE upgraded (x INTEGER)")); }}};
        // Migrations are keyed by the version they start from and run up to the target. The backup
        // callback runs once before any step, and a database already at the target returns false
        // without calling it.
        QVERIFY(schema::upgrade(db, [&] { ++backups; }, steps, schema::currentVersion + 1));
        QCOMPARE(backups, 1);
        QCOMPARE(schema::version(db), schema::currentVersion + 1);
        QVERIFY(!schema::upgrade(db, [&] { ++backups; }, steps, schema::currentVersion + 1));
        QCOMPARE(backups, 1);
        // This program is older than the database: refused, nothing touched.
        QVERIFY_THROWS_EXCEPTION(DbError, schema::upgrade(db, [&] { ++backups; }));
        QCOMPARE(backups, 1);
        // A failing step leaves the version where it was.
        const QList<schema::Migration> bad{{schema::currentVersion + 1, [](Db &d) {
                                                d.execDdl(s("CREATE TABLE half (x INTEGER)"));
                                                d.exec(s("SELECT broken FROM nowhere"));
                                            }}};
        QVERIFY_THROWS_EXCEPTION(DbError, schema::upgrade(db, {}, bad, schema::currentVersion + 2));
        QCOMPARE(schema::version(db), schema::currentVersion + 1);
        // The table made inside the failed step is gone too, so the whole step was rolled back.
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec(s("SELECT count(*) FROM half")));
    }

    // What the server only notes (an object that is there already, skipped) never reaches the terminal of
    // the program, its upgrades and restores included.
    void noServerNoticesOnTheTerminal_data() { addServerRows(); }
    void noServerNoticesOnTheTerminal()
    {
        QORVEL_REQUIRE_SERVER();
        Db db = fresh();
        QTemporaryFile captured;
        QVERIFY(captured.open());
        // stderr is flushed and descriptor 2 pointed at a temporary file, so anything the client
        // library prints lands there. On an exception the descriptor is restored before
        // rethrowing, so later tests still report to the terminal.
        std::fflush(stderr);
        const int saved = ::dup(2);
        ::dup2(captured.handle(), 2);
        try {
            for (const QString &sql : db.dialect().textTypeSetup()) // made already: the server notes a skip
                db.execDdl(sql);
            // Dropping a table that does not exist with IF EXISTS is another statement the server
            // answers with a notice.
            db.execDdl(s("DROP TABLE IF EXISTS never_made"));
        } catch (...) {
            ::dup2(saved, 2);
            ::close(saved);
            throw;
        }
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        QFile written(captured.fileName());
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Nothing at all may have been written while the descriptor was redirected.
        QCOMPARE(written.readAll(), QByteArray());
    }

    // An upgrade of several steps cut off after its first one leaves the database at the version it had, so
    // the repeated attempt replaces the one copy beside it instead of adding a second of a version between.
    void upgradeCutOffKeepsOneCopy_data() { addBackendRows(); }
    void upgradeCutOffKeepsOneCopy()
    {
        Db db = fresh();
        QTemporaryDir copies;
        const QString base = copies.filePath(s("qvsc.db"));
        const int from = schema::currentVersion;
        const schema::Migration first{from, [](Db &d) { d.execDdl(s("CREATE TABLE stepone (x INTEGER)")); }};
        const QList<schema::Migration> cut{first, {from + 1, [](Db &d) { d.exec(s("SELECT broken FROM nowhere")); }}};
        // The first step succeeds and the second fails, yet the version stays at from and stepone
        // is gone, so the steps are not committed one by one.
        QVERIFY_THROWS_EXCEPTION(DbError, startup::upgradeWithCopy(db, base, cut, from + 2));
        QCOMPARE(schema::version(db), from);
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec(s("SELECT count(*) FROM stepone")));

        const QList<schema::Migration> whole{first, {from + 1, [](Db &) {}}};
        startup::upgradeWithCopy(db, base, whole, from + 2);
        QCOMPARE(schema::version(db), from + 2);
        // After the failed attempt and the successful one, only one copy remains, named for
        // version from.
        QCOMPARE(QDir(copies.path()).entryList({s("*.bak")}, QDir::Files), QStringList{QStringLiteral("qvsc.db.v%1.bak").arg(from)});
    }
};

QORVEL_TEST_MAIN(TestSchema)
#include "tst_schema.moc"
