// The change log: what each write action leaves in it, its chain found broken where an entry was changed or
// taken out, and on a server the application role's writes to it refused.
#include "admin/AuditLog.h"
#include "admin/Backup.h"
#include "admin/SysInit.h"
#include "admin/Users.h"
#include "data/RowStore.h"
#include "data/audit/Audit.h"
#include "data/schema/Schema.h"
#include "data/session/IniFile.h"
#include "data/session/Login.h"
#include "data/session/Workspace.h"
#include "data/store/Connections.h"
#include "masterdata/Import.h"
#include "masterdata/Registers.h"
#include "data/export/SheetReader.h"
#include "payroll/Salary.h"
#include "production/Bundles.h"
#include "production/Orders.h"
#include "production/PieceWork.h"
#include "station/core/Station.h"
#include "data/rules/TicketNumber.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
int g_serial = 0;

QString uniqueName(const char *stem)
{
    return QStringLiteral("%1_%2_%3").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid()).arg(++g_serial);
}

// A small workshop: an order with a printed step (price 0.5) and a step by hand (price 2), one bundle of
// 10 pieces, two workers.
struct Shop
{
    QTemporaryDir dir;
    QString backend;
    QString name = QStringLiteral("audit%1").arg(++g_serial);
    Db db;
    Session admin;
    int make = 0, bundle = 0, wang = 0, li = 0, color = 0, size = 0, dept = 0;

    explicit Shop(const QString &engine) : backend(engine)
    {
        db = createTestDatabase(engine, dir.path(), name);
        admin = Session{db, administratorLogin()};
        dept = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        const int process = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
        color = schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}}).toInt();
        size = schema::insert(db, s("objSize"), {{s("sizeCode"), s("XL")}}).toInt();
        make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("qty"), 500}}).toInt();
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), process},
                                              {s("price"), 0.5}, {s("printt"), 1}});
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 2}, {s("ProcessID"), process},
                                              {s("price"), 2}, {s("printt"), 0}});
        bundle = schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("ColorID"), color},
                                                  {s("SizeID"), size}, {s("Qty"), 10}, {s("dateD"), QDate(2026, 11, 2)}})
                     .toInt();
        wang = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), dept}}).toInt();
        li = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李红")}, {s("DeptID"), dept}}).toInt();
    }
    ~Shop() { Db::remove(name); }

    QString ticket(int step) const { return composeTicketNumber(step, bundle); }
    qint64 lastEntry() const { return db.scalar(s("SELECT lastID FROM sysAuditHead")).toLongLong(); }
    // The kinds of the entries after `after`, in order.
    QStringList kindsAfter(qint64 after) const
    {
        QStringList out;
        QSqlQuery q = db.exec(s("SELECT kind FROM sysAudit WHERE auditID > ? ORDER BY auditID"), {after});
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    QJsonObject detailOf(qint64 id) const
    {
        return QJsonDocument::fromJson(db.scalar(s("SELECT detail FROM sysAudit WHERE auditID = ?"), {id}).toString().toUtf8()).object();
    }
    RowStore::Row rowOf(RowStore &store, const char *column, const QVariant &value) const
    {
        for (const RowStore::Row &r : store.select())
            if (r.value(store.columnIndex(QLatin1String(column))).toString() == value.toString())
                return r;
        return {};
    }
};

// Works the hashes of the log out again from its first entry (or of entry `only` alone), as someone who
// changed entries by hand and knows how the chain is made would; the head is left as it was.
void rechain(const Db &db, qint64 only = 0)
{
    QString prev = db.scalar(s("SELECT baseHash FROM sysAuditHead")).toString();
    QList<QVariantList> entries;
    QSqlQuery q = db.exec(s("SELECT auditID, loggedAt, userName, via, kind, target, makeID, bindID, staffID, period, detail "
                            "FROM sysAudit ORDER BY auditID"));
    while (q.next()) {
        QVariantList c;
        for (int i = 0; i < 11; ++i)
            c << q.value(i);
        entries << c;
    }
    for (QVariantList c : entries) {
        if (only > 0 && c.value(0).toLongLong() != only) {
            prev = db.scalar(s("SELECT hash FROM sysAudit WHERE auditID = ?"), {c.value(0)}).toString();
            continue;
        }
        c << prev;
        prev = audit::entryHash(c);
        db.run(s("UPDATE sysAudit SET prevHash = ?, hash = ? WHERE auditID = ?"), {c.value(11), prev, c.value(0)});
    }
}

// The pay a change moved for one worker, from its entry.
double movedFor(const QJsonObject &detail, int staffId)
{
    for (const QJsonValue &w : detail.value(s("pay")).toObject().value(s("workers")).toArray())
        if (w.toObject().value(s("staffID")).toInt() == staffId)
            return w.toObject().value(s("after")).toDouble() - w.toObject().value(s("before")).toDouble();
    return 0;
}

} // namespace

class TestAudit : public QObject
{
    Q_OBJECT

private slots:
    // Each write action, one after the other on one workshop, leaves exactly its entries (and the records of
    // piece work, which carry who, when and from where themselves, none); the chain stays whole.
    void actionsLeaveTheirEntries_data() { addBackendRows(); }
    void actionsLeaveTheirEntries()
    {
        QFETCH(QString, backend);
        Shop f(backend);
        const QDate day(2026, 11, 3);
        piecework::ScanDesk scans(f.admin);
        piecework::HandDesk hands(f.admin);
        QTemporaryDir backups;

        struct Step
        {
            const char *what;
            std::function<void()> run;
            QStringList kinds;
        };
        const QList<Step> actions{
            {"a scan", [&] { scans.record(f.wang, day, f.ticket(1), s("1.00")); }, {}},
            {"a second worker's scan of the bundle", [&] { scans.record(f.li, day.addDays(1), f.ticket(1), s("1.00")); }, {}},
            {"a hand entry", [&] { hands.record(f.wang, day, f.make, 2, s("3"), s("1.00")); }, {}},
            {"a step's price", [&] {
                 RowStore steps = orders::routingStore(f.admin, f.make);
                 RowStore::Row row = f.rowOf(steps, "PorderID", 1), changed = row;
                 changed[steps.columnIndex(s("price"))] = 0.6;
                 steps.update(row, changed);
             }, {s("step.change")}},
            {"a bundle's pieces", [&] {
                 RowStore bundles = bundles::bundleStore(f.admin, f.make);
                 RowStore::Row row = f.rowOf(bundles, "bindID", f.bundle), changed = row;
                 changed[bundles.columnIndex(s("Qty"))] = 12;
                 bundles.update(row, changed);
             }, {s("bundle.change")}},
            {"a colour added", [&] { registers::rows(f.admin, registers::color()).insert({QVariant(), s("蓝")}); }, {s("color.add")}},
            {"two colours imported", [&] {
                 QVERIFY(registerimport::importRegister(f.admin, sheets::readCsv(s("颜色\n绿\n黄\n").toUtf8()), {}).written);
             }, {s("color.add"), s("color.add")}},
            {"a scan deleted", [&] { scans.remove(f.li, day.addDays(1), f.bundle, 1); }, {s("scan.delete")}},
            {"a hand entry deleted", [&] { hands.remove(f.wang, day, f.make, 2); }, {s("hand.delete")}},
            {"nothing deleted", [&] { hands.remove(f.wang, day, f.make, 2); }, {}},
            {"a spread of bundles", [&] { bundles::generateSpread(f.admin, f.make, s("2"), {{f.size, 2}}, {{f.color, 5}}, day); }, {s("bundle.add")}},
            {"a user, his right, his deletion", [&] {
                 const QString user = uniqueName("zhou");
                 QVERIFY(users::addUser(f.admin, user).ok);
                 users::setRight(f.admin, user, 2);
                 users::setRight(f.admin, user, 2); // no change, no entry
                 QVERIFY(users::deleteUser(f.admin, user).ok);
             }, {s("user.add"), s("right.change"), s("user.delete")}},
            {"a worker's PIN set and cleared (a second clearing clears nothing)", [&] {
                 station::setPin(f.admin, f.wang, s("2468"));
                 station::clearPin(f.admin, f.wang);
                 station::clearPin(f.admin, f.wang);
             }, {s("pin.set"), s("pin.clear")}},
            {"a department recording at the station", [&] { station::setMayRecord(f.admin, f.dept, true); }, {s("station.dept")}},
            {"a backup", [&] {
                 backup::Progress progress;
                 QVERIFY(backup::backupDatabase(f.admin, backups.path(), progress).ok);
             }, {s("backup")}},
            {"a refused change", [&] {
                 RowStore steps = orders::routingStore(Session{f.db, {s("manager"), 2}}, f.make);
                 RowStore::Row row = f.rowOf(steps, "PorderID", 1), changed = row;
                 changed[steps.columnIndex(s("price"))] = 9;
                 QVERIFY_THROWS_EXCEPTION(DbError, steps.update(row, changed));
             }, {}},
            {"last month's items copied", [&] { payroll::copyLastSettings(f.admin, 2026, 11); }, {s("items.copy")}},
            {"the staff-code width, set twice", [&] {
                 payroll::setStaffCodeWidth(f.admin, 31);
                 payroll::setStaffCodeWidth(f.admin, 31);
             }, {s("setting.change")}},
            {"system initialisation", [&] { sysinit::clearWorkData(f.admin); }, {s("init")}},
        };
        for (const Step &step : actions) {
            const qint64 before = f.lastEntry();
            step.run();
            QVERIFY2(f.kindsAfter(before) == step.kinds,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), f.kindsAfter(before).join(QLatin1Char(',')))));
        }
        const audit::Verdict v = audit::verify(f.db);
        QVERIFY2(v.whole, qPrintable(v.text()));
        QCOMPARE(v.entries, f.lastEntry());
        QVERIFY(v.entries >= 10);
    }

    // The records say who entered them, and the entries of a price and a bundle's pieces say how much pay
    // they moved, in all and per worker; a deleted record is kept whole.
    void entriesCarryWhoAndThePayMoved_data() { addBackendRows(); }
    void entriesCarryWhoAndThePayMoved()
    {
        QFETCH(QString, backend);
        Shop f(backend);
        const QDate day(2026, 11, 3);
        piecework::ScanDesk scans(Session{f.db, {s("clerk"), 0}});
        scans.record(f.wang, day, f.ticket(1), s("1.00"));
        scans.record(f.li, day, f.ticket(1), s("1.00"), s("李红@工位3"));
        // The same ticket scanned by him in October too: the corrections below move his pay of both months.
        scans.record(f.wang, QDate(2026, 10, 30), f.ticket(1), s("1.00"));
        QSqlQuery q = f.db.exec(s("SELECT staffID, enteredBy, enteredVia, enteredAt FROM datScan WHERE dateD = ? ORDER BY staffID"), {day});
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), s("clerk"));
        QCOMPARE(q.value(2).toString(), s("desk"));
        QCOMPARE(q.value(3).toString().left(10), QDate::currentDate().toString(Qt::ISODate));
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), s("李红@工位3"));

        // 10 pieces at 0.5 to 0.6: each worker's 5 becomes 6.
        RowStore steps = orders::routingStore(f.admin, f.make);
        RowStore::Row row = f.rowOf(steps, "PorderID", 1), changed = row;
        changed[steps.columnIndex(s("price"))] = 0.6;
        steps.update(row, changed);
        QJsonObject d = f.detailOf(f.lastEntry());
        QCOMPARE(d.value(s("pay")).toObject().value(s("before")).toDouble(), 15.0);
        QCOMPARE(d.value(s("pay")).toObject().value(s("after")).toDouble(), 18.0);
        QVERIFY(qAbs(movedFor(d, f.wang) - 2.0) < 1e-9);
        QVERIFY(qAbs(movedFor(d, f.li) - 1.0) < 1e-9);
        QCOMPARE(d.value(s("fields")).toArray().first().toObject().value(s("before")).toVariant().toDouble(), 0.5);
        // The bundle's pieces 10 → 15 at 0.6: 3 more for each.
        RowStore bundles = bundles::bundleStore(f.admin, f.make);
        RowStore::Row b = f.rowOf(bundles, "bindID", f.bundle), bc = b;
        bc[bundles.columnIndex(s("Qty"))] = 15;
        bundles.update(b, bc);
        d = f.detailOf(f.lastEntry());
        QVERIFY(qAbs(movedFor(d, f.li) - 3.0) < 1e-9);
        QCOMPARE(f.db.scalar(s("SELECT bindID FROM sysAudit WHERE auditID = ?"), {f.lastEntry()}).toInt(), f.bundle);
        // Found by the worker whose pay it moved, with his amount.
        audit::Filter byWorker;
        byWorker.staffId = f.li;
        const ResultTable t = auditlog::entries(f.admin, byWorker);
        QCOMPARE(t.rowCount(), 2);
        QCOMPARE(t.value(1, t.columnIndex(s("payMoved"))).toDouble(), 3.0);

        // A deleted scan is kept whole, with who entered it, and takes his pay away.
        scans.remove(f.li, day, f.bundle, 1);
        d = f.detailOf(f.lastEntry());
        QCOMPARE(d.value(s("deleted")).toObject().value(s("enteredBy")).toString(), s("李红@工位3"));
        QVERIFY(qAbs(movedFor(d, f.li) + 9.0) < 1e-9);
        // On a server the entry names the session's login (here the administrator's), not the name the
        // program passed; on the file the program's.
        QCOMPARE(f.db.scalar(s("SELECT userName FROM sysAudit WHERE auditID = ?"), {f.lastEntry()}).toString(),
                 backend == QLatin1String("postgres") ? s("dbo") : s("clerk"));

        // 工资来历: his month's records with who entered them, then the changes that moved his pay, each
        // with what it moved in that month (the price 1 of his 2, the pieces 3 of his 6); a month whose pay
        // they did not move does not show them.
        for (int month : {11, 10}) {
            const ResultTable history = auditlog::payHistory(f.admin, f.wang, 2026, month);
            QCOMPARE(history.rowCount(), 3); // his scan, the price, the pieces
            QCOMPARE(history.value(0, history.columnIndex(s("who"))).toString(), s("clerk"));
            QCOMPARE(history.totals().value(history.columnIndex(s("money"))).toDouble(), 9.0);
            QCOMPARE(history.value(1, history.columnIndex(s("money"))).toDouble(), 1.0);
            QCOMPARE(history.value(2, history.columnIndex(s("money"))).toDouble(), 3.0);
        }
        QCOMPARE(auditlog::payHistory(f.admin, f.wang, 2026, 9).rowCount(), 0);
        // Read by the administrator and the manager only.
        QVERIFY_THROWS_EXCEPTION(DbError, auditlog::entries(Session{f.db, {s("clerk"), 0}}, {}));
        QCOMPARE(auditlog::entries(Session{f.db, {s("boss"), 2}}, {}).rowCount(), int(f.lastEntry()));
    }

    // An entry changed, taken out, or the last one taken out: verify says where the chain breaks.
    void verifyFindsTheBreak_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<qint64>("brokenAt");
        QTest::addColumn<int>("rehash"); // 1: the changed entry's hash worked out again, 2: every entry's
        for (const QString &b : configuredBackends()) {
            const QByteArray e = b.toUtf8();
            const auto row = [&](const char *name, const char *tamper, qint64 at, int rehash = 0) {
                QTest::newRow((e + ' ' + name).constData()) << b << s(tamper) << at << rehash;
            };
            row("detail changed", "UPDATE sysAudit SET detail = '{}' WHERE auditID = 2", 2);
            row("user changed", "UPDATE sysAudit SET userName = 'nobody' WHERE auditID = 1", 1);
            row("entry deleted", "DELETE FROM sysAudit WHERE auditID = 2", 2);
            row("last deleted", "DELETE FROM sysAudit WHERE auditID = 3", 3);
            row("own hash set to another", "UPDATE sysAudit SET hash = prevHash WHERE auditID = 1", 1);
            // An entry changed and its hash worked out again: the next one no longer names it.
            row("changed and rehashed", "UPDATE sysAudit SET detail = '{}' WHERE auditID = 1", 2, 1);
            // Every entry worked out again: only the head's record of the last hash no longer fits.
            row("changed and the whole chain rehashed", "UPDATE sysAudit SET detail = '{}' WHERE auditID = 1", 3, 2);
            row("a worker taken off an entry's index", "DELETE FROM sysAuditWorker", 2);
            row("an entry moved to another worker", "UPDATE sysAuditWorker SET staffID = staffID + 1000", 2);
            row("the first entry deleted and the start moved past it",
                "DELETE FROM sysAudit WHERE auditID = 1;"
                "UPDATE sysAuditHead SET baseID = 1, baseHash = (SELECT prevHash FROM sysAudit WHERE auditID = 2)", 2);
        }
    }
    void verifyFindsTheBreak()
    {
        QFETCH(QString, backend);
        QFETCH(QString, tamper);
        QFETCH(qint64, brokenAt);
        QFETCH(int, rehash);
        Shop f(backend);
        for (int i = 0; i < 3; ++i) {
            audit::Entry e{s("backup"), QStringLiteral("第%1次").arg(i)};
            e.staffId = i == 1 ? f.wang : 0;
            audit::appendAlone(f.db, s("dbo"), e);
        }
        QVERIFY(audit::verify(f.db).whole);
        for (const QString &sql : tamper.split(QLatin1Char(';')))
            f.db.run(sql);
        if (rehash > 0)
            rechain(f.db, rehash == 1 ? 1 : 0);
        const audit::Verdict v = audit::verify(f.db);
        QVERIFY2(!v.whole, qPrintable(v.text()));
        QCOMPARE(v.brokenAt, brokenAt);
        QVERIFY(v.text().contains(QString::number(brokenAt)));
    }

    // A month archived to a file: the file's chain checks, the log left checks from where the file ends, a
    // changed line of the file or a file cut short is found; only the administrator archives, only a month
    // that has ended, and the oldest month first.
    void archiveAMonth_data() { addBackendRows(); }
    void archiveAMonth()
    {
        QFETCH(QString, backend);
        Shop f(backend);
        for (int i = 0; i < 3; ++i)
            audit::appendAlone(f.db, s("dbo"), {s("backup"), QStringLiteral("第%1次").arg(i)});
        // The three entries made last month (their times moved back and the chain worked out again).
        const QDate today = QDate::currentDate(), last = today.addMonths(-1);
        f.db.run(s("UPDATE sysAudit SET loggedAt = ?"), {QDate(last.year(), last.month(), 15).toString(Qt::ISODate) + s(" 10:00:00")});
        rechain(f.db);
        f.db.run(s("UPDATE sysAuditHead SET lastHash = (SELECT hash FROM sysAudit WHERE auditID = 3)"));
        QVERIFY2(audit::verify(f.db).whole, qPrintable(audit::verify(f.db).text()));
        const QString file = f.dir.filePath(s("audit.jsonl"));
        // The manager may not archive.
        QVERIFY_THROWS_EXCEPTION(DbError, auditlog::archiveMonth(Session{f.db, {s("boss"), 2}}, last.year(), last.month(), file));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(auditlog::archiveMonth(f.admin, last.year(), last.month(), file), qint64(3));
        audit::Verdict v = auditlog::verifyArchive(file);
        QVERIFY2(v.whole && v.entries == 3, qPrintable(v.text()));
        // What is left: the archiving's own entry, chained to the file's last.
        QCOMPARE(f.kindsAfter(0), QStringList{s("log.archive")});
        v = audit::verify(f.db);
        QVERIFY2(v.whole && v.entries == 1 && v.firstId == 4, qPrintable(v.text()));
        // The running month still grows (its entries, the archiving's, are the oldest left now).
        const QString now = f.dir.filePath(s("now.jsonl"));
        QVERIFY_THROWS_EXCEPTION(DbError, auditlog::archiveMonth(f.admin, today.year(), today.month(), now));
        QVERIFY(!QFile::exists(now));
        // An archive is never written over (what it took out of the database is only there).
        QVERIFY_THROWS_EXCEPTION(DbError, auditlog::archiveMonth(f.admin, last.year(), last.month(), file));
        QVERIFY2(auditlog::verifyArchive(file).entries == 3, qPrintable(auditlog::verifyArchive(file).text()));

        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray text = in.readAll();
        in.close();
        const auto verdictOf = [&](const QByteArray &changed) {
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return audit::Verdict{};
            out.write(changed);
            out.close();
            return auditlog::verifyArchive(file);
        };
        // A changed line; the file cut after a whole entry (its last entry, or its end line, gone).
        QByteArray changed = text;
        changed.replace("\"userName\":\"dbo\"", "\"userName\":\"xyz\"");
        v = verdictOf(changed);
        QVERIFY(!v.whole);
        QCOMPARE(v.brokenAt, qint64(1));
        QList<QByteArray> lines = text.trimmed().split('\n');
        QCOMPARE(lines.size(), 5); // the start, three entries, the end
        const QByteArray withoutEnd = lines.mid(0, 4).join('\n') + '\n';
        const QByteArray withoutLast = lines.mid(0, 3).join('\n') + '\n' + lines.last() + '\n';
        const QByteArray midLine = text.left(text.size() - lines.last().size() - 20);
        for (const QByteArray &cut : {withoutEnd, withoutLast, midLine}) {
            v = verdictOf(cut);
            QVERIFY2(!v.whole, qPrintable(v.text()));
        }
        QVERIFY(verdictOf(text).whole);
    }

    // On a server the application role reads the log and cannot write, change, empty or renumber it; its
    // actions still leave their entries, through the log's own function.
    void applicationRoleCannotWriteTheLog_data() { addServerRows(); }
    void applicationRoleCannotWriteTheLog()
    {
        QORVEL_REQUIRE_SERVER();
        QFETCH(QString, backend);
        Shop f(backend);
        audit::appendAlone(f.db, s("dbo"), {s("backup"), s("x")});
        const QString name = uniqueName("sun");
        QVERIFY(users::addUser(f.admin, name).ok);
        ServerLoginBackend login(testServerSpec(f.name));
        Workspace w;
        login.openMain(w.dc, {false, name, s("73519")}, name);
        const Db &clerk = w.dc.mainDb;
        QCOMPARE(clerk.scalar(s("SELECT current_user")).toString(), s("approle"));
        QVERIFY(clerk.scalar(s("SELECT count(*) FROM sysAudit")).toInt() >= 2);
        for (const char *sql : {"UPDATE sysAudit SET userName = 'x'", "DELETE FROM sysAudit", "TRUNCATE sysAudit",
                                "INSERT INTO sysAudit (auditID, loggedAt, userName, via, kind, prevHash, hash) "
                                "VALUES (999, '', '', '', '', '', '')",
                                "UPDATE sysAuditHead SET lastID = 0", "DELETE FROM sysAuditWorker"})
            QVERIFY_THROWS_EXCEPTION(DbError, clerk.run(s(sql)));
        const qint64 before = f.lastEntry();
        piecework::ScanDesk scans(Session{clerk, {name, 0}});
        scans.record(f.wang, QDate(2026, 11, 3), f.ticket(1), s("1.00"));
        scans.remove(f.wang, QDate(2026, 11, 3), f.bundle, 1);
        QCOMPARE(f.kindsAfter(before), QStringList{s("scan.delete")});
        QCOMPARE(f.db.scalar(s("SELECT userName FROM sysAudit WHERE auditID = ?"), {f.lastEntry()}).toString(), name);
        // The log's writer called by hand names the caller's own login and finds the entry by the workers the
        // entry itself names; an archiving's entry is the administrator's alone...
        const QString detail = QStringLiteral("{\"pay\":{\"workers\":[{\"staffID\":%1}]}}").arg(f.li);
        const qint64 byHand = clerk.scalar(s("SELECT qv_audit_append('desk', 'backup', 'dbo', 0, 0, CAST(? AS integer), 0, CAST(? AS text))"),
                                           {f.wang, detail})
                                  .toLongLong();
        QCOMPARE(f.db.scalar(s("SELECT userName FROM sysAudit WHERE auditID = ?"), {byHand}).toString(), name);
        QCOMPARE(f.db.scalar(s("SELECT count(*) FROM sysAuditWorker WHERE auditID = ? AND staffID IN (?, ?)"), {byHand, f.wang, f.li}).toInt(), 2);
        QVERIFY_THROWS_EXCEPTION(DbError, clerk.scalar(s("SELECT qv_audit_append('desk', 'log.archive', 'x', 0, 0, 0, 0, '')")));
        // ...and a login that is no user of the program (not in the application role) may not write at all.
        const QString outsider = uniqueName("outsider");
        f.db.execDdl(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '73519'").arg(outsider));
        f.db.execDdl(QStringLiteral("DO $$BEGIN EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), '%1'); END$$").arg(outsider));
        QString refusal;
        {
            ConnectionSpec as = testServerSpec(f.name);
            as.user = outsider;
            as.password = s("73519");
            Db::withConnection(as, s("outsider"), [&](Db &db) {
                try {
                    db.scalar(s("SELECT qv_audit_append('desk', 'backup', 'x', 0, 0, 0, 0, '')"));
                } catch (const DbError &e) {
                    refusal = e.text();
                }
            });
        }
        f.db.execDdl(QStringLiteral("DO $$BEGIN EXECUTE format('REVOKE USAGE ON SCHEMA %I FROM %I', current_schema(), '%1'); END$$").arg(outsider));
        f.db.execDdl(QStringLiteral("DROP ROLE %1").arg(outsider));
        QVERIFY2(refusal.contains(s("只有本系统的用户才能写入操作记录")), qPrintable(refusal.isEmpty() ? s("(no refusal)") : refusal));
        QVERIFY(audit::verify(clerk).whole);
        Db::remove(QLatin1String(Connections::mainConnection));

        // The database's owner is the administrator (dbo) without being a superuser: his actions are logged.
        const QString owner = uniqueName("owner");
        const QString formerOwner = f.db.scalar(s("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = current_database()")).toString();
        f.db.execDdl(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '73519'").arg(owner));
        const auto ownedBy = [&](const QString &role) {
            f.db.execDdl(QStringLiteral("DO $$BEGIN EXECUTE format('ALTER DATABASE %I OWNER TO %I', current_database(), '%1'); END$$").arg(role));
        };
        ownedBy(owner);
        // (the schema is the test's own, made by the superuser; a workshop's is the owner's)
        f.db.execDdl(QStringLiteral("DO $$BEGIN EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), '%1'); END$$").arg(owner));
        {
            Workspace ow;
            login.openMain(ow.dc, {false, owner, s("73519")}, s("dbo"));
            const qint64 id = audit::appendAlone(ow.dc.mainDb, s("dbo"), {s("backup"), s("owner")});
            QCOMPARE(f.db.scalar(s("SELECT userName FROM sysAudit WHERE auditID = ?"), {id}).toString(), s("dbo"));
        }
        Db::remove(QLatin1String(Connections::mainConnection));
        ownedBy(formerOwner);
        f.db.execDdl(QStringLiteral("DO $$BEGIN EXECUTE format('REVOKE USAGE ON SCHEMA %I FROM %I', current_schema(), '%1'); END$$").arg(owner));
        f.db.execDdl(QStringLiteral("DROP ROLE %1").arg(owner));
        QVERIFY(users::deleteUser(f.admin, name).ok);
    }

    // A login and, on the embedded file, a refused one are entries too.
    void loginsAreLogged_data() { addBackendRows(); }
    void loginsAreLogged()
    {
        QFETCH(QString, backend);
        if (backend == QLatin1String("postgres"))
            QSKIP("a server keeps its own record of refused logins; the successful one is covered on the file");
        Shop f(backend);
        const QString name = uniqueName("zhao");
        const users::Outcome added = users::addUser(f.admin, name);
        QVERIFY2(added.ok, qPrintable(added.message));
        EmbeddedLoginBackend embedded(f.db.databaseFile());
        Workspace w;
        QTemporaryDir iniDir;
        IniFile ini(iniDir.filePath(s("Revudov.ini")));
        LoginSession session(embedded, w, ini);
        const qint64 before = f.lastEntry();
        QCOMPARE(session.attempt({false, name, s("wrong")}).result, LoginSession::Result::Failed);
        QCOMPARE(session.attempt({false, name, s("73519")}).result, LoginSession::Result::Success);
        QCOMPARE(f.kindsAfter(before), (QStringList{s("login.failed"), s("login")}));
        Db::remove(QLatin1String(Connections::mainConnection));
    }
};

QORVEL_TEST_MAIN(TestAudit)
#include "tst_audit.moc"
