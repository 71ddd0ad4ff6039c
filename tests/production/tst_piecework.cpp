/*
 * Tests the piece-work desks against every configured database backend. Each test builds a `Shop`
 * in a fresh database, then records, lists and deletes scanned tickets and hand-entered steps
 * through `ScanDesk` and `HandDesk`. Refusals come back as a thrown `piecework::Refusal` carrying
 * the message and a `keepInput` flag. After each change, `checkCarriedValues` recomputes money,
 * step totals and the exception list straight from the tables and compares them with the views, so
 * stored amounts must follow any later correction of price, bundle or rate. The last tests cover
 * deletion guards, the unusual-entry warnings and the padded picker items.
 */
#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"
#include "data/engine/DbError.h"
#include "production/PieceWork.h"
#include "tests/support/TestDb.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// Turns a UTF-8 literal into a QString; every table, column and message in the tests goes through
// it.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
// The working day of every record unless a test moves it; `unusualEntries` counts days ahead from
// three days after it.
const QDate day(2026, 3, 9);

// Order M001 (open): step 5 上领 printed at 0.125, step 6 整烫 by hand at 0.5, step 7 printed at 0.3;
// bundle 123 of 10 pieces. Order M002 (finished): step 1 printed; bundle 124. Order M003 (open) with
// printed steps only. Workers 王小明 and 李四 in 车缝, and 无部门 without a department.
struct Shop
{
    // Every insert and count in the helpers goes through this handle.
    Db db;
    // Row ids returned by `schema::insert`, kept so tests can name orders and workers without
    // looking them up.
    int m1, m2, m3, wang, li, nobody;

    // Inserts the department and processes first, because orders, routing steps, bundles and staff
    // refer to their ids.
    explicit Shop(const Db &d) : db(d)
    {
        const int sew = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        const int collar = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
        const int press = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("整烫")}}).toInt();
        m1 = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("StyleCode"), s("S9")}}).toInt();
        // `stopp` set to 1 is what makes M002 finished; the scan desk then refuses its tickets and
        // the order picker leaves it out.
        m2 = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M002")}, {s("stopp"), 1}}).toInt();
        m3 = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M003")}}).toInt();
        step(m1, 5, collar, 0.125, 1);
        step(m1, 6, press, 0.5, 0);
        step(m1, 7, press, 0.3, 1);
        step(m2, 1, collar, 1, 1);
        step(m3, 1, collar, 1, 1);
        bundle(123, m1, 10);
        bundle(124, m2, 10);
        wang = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), sew}, {s("GroupNo"), 2}}).toInt();
        li = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李四")}, {s("DeptID"), sew}, {s("GroupNo"), 1}}).toInt();
        nobody = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("无部门")}}).toInt();
    }
    // Adds one routing step. With `printt` at 1 the step prints tickets and is scanned; at 0 it is
    // entered by hand, like step 6 of M001.
    void step(int make, int no, int process, double price, int printt)
    {
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), no}, {s("ProcessID"), process},
                                      {s("price"), price}, {s("printt"), printt}});
    }
    void bundle(int id, int make, int qty)
    {
        // Uses raw SQL so the bundle gets a chosen `bindID`, because ticket texts such as
        // 0050000123 name the bundle by that number.
        db.run(s("INSERT INTO datBind (bindID, makeID, BedNo, Qty, dateD) VALUES (?, ?, 1, ?, ?)"), {id, make, qty, day});
    }
    // The table name is pasted into the SQL, so only the fixed names used in these tests go here.
    int count(const char *table) const { return db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt(); }
};

// What the views say a worker's day earns, against the same worked out from the tables themselves.
void checkCarriedValues(const Db &db)
{
    // The money expected per scan: bundle pieces × step price × rate. For ticket 0050000123 at
    // rate 1 that is 10 × 0.125 × 1 = 1.25.
    const QString fromTables = s(
        "SELECT s.staffID, s.bindID, s.PorderID, b.Qty * o.price * s.rate AS money FROM datScan s "
        "JOIN datBind b ON b.bindID = s.bindID JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.PorderID = s.PorderID "
        "ORDER BY s.staffID, s.bindID, s.PorderID");
    // Read one after the other: the server's driver keeps one result at a time.
    const auto rows = [&](const QString &sql) {
        QStringList out;
        // Each row is flattened to four space-separated values so lists of different queries
        // compare as plain strings.
        QSqlQuery q = db.exec(sql);
        // The whole result is read before the next query starts.
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                     q.value(3).toString());
        return out;
    };
    // Computes the expected rows first, so the two queries never hold results open at the same
    // time.
    const QStringList expected = rows(fromTables);
    // Compares `vwList` row by row, so a scan with a stale carried amount fails here.
    QCOMPARE(rows(s("SELECT staffID, bindID, PorderID, money FROM vwList ORDER BY staffID, bindID, PorderID")), expected);
    // A single sum over all hand records; it is null when there are none, and the comparison below
    // still holds because both sides then read as empty.
    const QVariant handExpected = db.scalar(s("SELECT sum(h.qty * o.price * h.rate) FROM datHand h JOIN objMakeOrder o "
                                              "ON o.MakeID = h.MakeID AND o.PorderID = h.PorderID"));
    // Compared as text so an empty sum on both sides still matches.
    QCOMPARE(db.scalar(s("SELECT sum(money) FROM vwListHand")).toString(), handExpected.toString());
    // The union view must add up to scans plus hand records; compared as doubles because the two
    // sums come from different queries.
    QCOMPARE(db.scalar(s("SELECT sum(money) FROM vwUnionList")).toDouble(),
             db.scalar(s("SELECT sum(money) FROM vwList")).toDouble() + handExpected.toDouble());
    // Each step's running total is the pieces of its records, scanned and by hand.
    const QString records = s("SELECT makeID, PorderID, sum(qty) FROM (SELECT makeID, PorderID, qty FROM datScan "
                              "UNION ALL SELECT MakeID, PorderID, qty FROM datHand) w GROUP BY makeID, PorderID "
                              "HAVING sum(qty) <> 0 ORDER BY makeID, PorderID");
    // The extra '' columns pad the select to the four values that `rows` reads. Steps whose total
    // is 0 are left out on both sides.
    QCOMPARE(rows(s("SELECT makeID, PorderID, qty, '' FROM datStepDone WHERE qty <> 0 ORDER BY makeID, PorderID")),
             rows(s("SELECT m.*, '' FROM (%1) m").arg(records)));
    // The bundles kept apart for the exception list: a ticket recorded twice, or a printed step without a
    // scan below a scanned one.
    const QString issues = s(
        "SELECT bindID FROM datScan GROUP BY bindID, PorderID HAVING count(*) > 1 UNION "
        "SELECT s.bindID FROM datScan s JOIN datBind b ON b.bindID = s.bindID JOIN objMakeOrder o "
        "ON o.MakeID = b.makeID AND o.printt = 1 AND o.PorderID < s.PorderID "
        "LEFT JOIN datScan e ON e.bindID = s.bindID AND e.PorderID = o.PorderID WHERE e.bindID IS NULL");
    // Only the set of bundle ids matters here, so a bundle with several problems counts once.
    QCOMPARE(rows(s("SELECT bindID, '', '', '' FROM datScanIssue ORDER BY bindID")),
             rows(s("SELECT bindID, '', '', '' FROM (%1) i ORDER BY bindID").arg(issues)));
}

} // namespace

// Each test function reads a `backend` column from its data rows, so every case runs once per
// configured backend.
class TestPieceWork : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Bumped on each `fresh` call so every case gets a database under its own name in the
    // temporary directory.
    int m_serial = 0;

    // Must be called from a data-driven test function, because it reads the current row's
    // `backend`.
    Db fresh()
    {
        QFETCH(QString, backend);
        return createTestDatabase(backend, m_dir.path(), QStringLiteral("pw%1").arg(++m_serial));
    }

private slots:
    // Each case scans `text` for a worker (or none) after an optional earlier scan of the same ticket.
    void scanChecks_data()
    {
        // Only the first five columns are inputs; `refusal` and `keep` are what `record` is
        // expected to throw.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("worker"); // wang, li or none
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("before"); // the same ticket recorded earlier that day for: "", wang, li
        QTest::addColumn<QString>("refusal"); // the message's start, empty when recorded
        QTest::addColumn<bool>("keep");
        // Repeats the full set of cases for each backend, with the backend's name in front of each
        // row name.
        for (const QString &b : configuredBackends()) {
            // Returns the address of the new row so the caller can dereference it and stream the
            // column values.
            const auto row = [&](const char *name) { return &QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(name))); };
            *row("recorded") << b << s("0050000123") << s("wang") << s("1.00") << QString() << QString() << false;
            *row("administrator's factor") << b << s("0050000123") << s("wang") << s("1.5") << QString() << QString() << false;
            *row("twice for one worker and day") << b << s("0050000123") << s("wang") << s("1.00") << s("wang")
                                                 << s("工票0050000123已经在2026-03-09录入给王小明") << true;
            *row("same ticket, another worker") << b << s("0050000123") << s("li") << s("1.00") << s("wang") << QString() << false;
            *row("finished order") << b << s("0010000124") << s("wang") << s("1.00") << QString() << s("无此工票！") << false;
            *row("step without tickets") << b << s("0060000123") << s("wang") << s("1.00") << QString() << s("无此工票！") << false;
            *row("no such bundle") << b << s("0059999999") << s("wang") << s("1.00") << QString() << s("无此工票！") << false;
            *row("beyond 32 bits") << b << s("2150000001") << s("wang") << s("1.00") << QString() << s("无此工票！") << false;
            *row("nine digits") << b << s("005000012") << s("wang") << s("1.00") << QString() << s("无此工票！") << false;
            *row("ticket checked before worker") << b << s("abc") << s("none") << s("1.00") << QString() << s("无此工票！") << false;
            *row("no worker") << b << s("0050000123") << s("none") << s("1.00") << QString() << s("没有指定员工！") << false;
            *row("factor not a number") << b << s("0050000123") << s("wang") << s("1,5x") << QString()
                                        << s("工价系数必须是数字") << true;
            *row("factor zero") << b << s("0050000123") << s("wang") << s("0") << QString() << s("工价系数必须大于0") << true;
            *row("factor negative") << b << s("0050000123") << s("wang") << s("-1") << QString() << s("工价系数必须大于0") << true;
            *row("ticket told before factor") << b << s("0010000124") << s("wang") << s("x") << QString()
                                              << s("无此工票！") << false;
        }
    }
    // Records the case's ticket once, then checks either the refusal, or the single row listed
    // with its rate and money.
    void scanChecks()
    {
        QFETCH(QString, text);
        QFETCH(QString, worker);
        QFETCH(QString, rate);
        QFETCH(QString, before);
        QFETCH(QString, refusal);
        QFETCH(bool, keep);
        Shop shop(fresh());
        // Maps "none" and any unknown name to 0, which the desk treats as no worker chosen.
        const auto idOf = [&](const QString &w) { return w == s("wang") ? shop.wang : w == s("li") ? shop.li : 0; };
        // An administrator login, so factors other than 1 are allowed and only the input checks
        // decide.
        piecework::ScanDesk desk(Session{shop.db, administratorLogin()});
        if (!before.isEmpty())
            desk.record(idOf(before), day, text, s("1.00"));
        // Counted after the earlier scan, so a refused call must leave exactly this many rows.
        const int had = shop.count("datScan");
        try {
            desk.record(idOf(worker), day, text, rate);
            QVERIFY2(refusal.isEmpty(), "recorded although it should be refused");
        } catch (const piecework::Refusal &r) {
            // Only the message's start is compared, since messages such as the duplicate one go on
            // with further text.
            QVERIFY2(!refusal.isEmpty() && r.text().startsWith(refusal), qPrintable(r.text()));
            QCOMPARE(r.keepInput, keep);
            // A refusal stores nothing.
            QCOMPARE(shop.count("datScan"), had);
            return;
        }
        QCOMPARE(shop.count("datScan"), had + 1);
        const ResultTable list = desk.list(idOf(worker), day);
        QCOMPARE(list.rowCount(), 1);
        // Ticket 0050000123 breaks into step 5 and bundle 123, as these two columns show.
        QCOMPARE(list.text(0, list.columnIndex(s("bindID"))), s("123"));
        QCOMPARE(list.text(0, list.columnIndex(s("PorderID"))), s("5"));
        QCOMPARE(list.text(0, list.columnIndex(s("rate"))), rate == s("1.5") ? s("1.50") : s("1.00"));
        // 10 pieces × 0.125 × 1.5 = 1.875, shown as 1.88; at factor 1 it is 1.25.
        QCOMPARE(list.text(0, list.columnIndex(s("money"))), rate == s("1.5") ? s("1.88") : s("1.25"));
        QVERIFY(list.hasTotals());
        // Also proves that a second scan by another worker on the same day is carried like the
        // first.
        checkCarriedValues(shop.db);
    }

    // The desks' actions check the login's right themselves, whatever front end calls them: recording and
    // deleting for type 0 and the administrator, a factor other than 1 for the administrator alone.
    void desksCheckRights_data() { addBackendRows(); }
    // Runs every action under each login type on the same shop, clearing the scans at the end of
    // each pass.
    void desksCheckRights()
    {
        Shop shop(fresh());
        const int make = shop.m1;
        // -1 stands for the administrator login "dbo"; 0 may record and delete; 1 and 2 may do
        // neither.
        for (const int type : {-1, 0, 1, 2}) {
            const CurrentLogin login{type < 0 ? s("dbo") : s("clerk"), type};
            const Session session{shop.db, login};
            // Yields the refusal text, or an empty string when the action went through.
            const auto refused = [&](const std::function<void()> &action) {
                try {
                    action();
                    return QString();
                } catch (const piecework::Refusal &r) {
                    return r.text();
                }
            };
            const QString ticket = s("0050000123");
            piecework::ScanDesk scans(session);
            piecework::HandDesk hand(session);
            // Types -1 and 0 record and delete; the others are refused.
            const bool records = type <= 0;
            QCOMPARE(refused([&] { scans.record(shop.wang, day, ticket, s("1.00")); }).isEmpty(), records);
            QCOMPARE(refused([&] { hand.record(shop.wang, day, make, 6, s("2"), s("1.00")); }).isEmpty(), records);
            // The hand record goes to `datHand`, so only the scan is counted here.
            QCOMPARE(shop.count("datScan"), records ? 1 : 0);
            QCOMPARE(refused([&] { scans.remove(shop.wang, day, 123, 5); }).isEmpty(), records);
            QCOMPARE(refused([&] { hand.remove(shop.wang, day, make, 6); }).isEmpty(), records);
            // For allowed types both deletes must have taken effect; for refused types nothing was
            // stored in the first place.
            QCOMPARE(shop.count("datScan") + shop.count("datHand"), 0);
            // A factor of 1.5 passes only for the administrator; type 0 gets the rights message,
            // and types 1 and 2 are refused as well.
            const QString rate = refused([&] { scans.record(shop.wang, day, ticket, s("1.5")); });
            QCOMPARE(rate.isEmpty(), type < 0);
            if (type == 0)
                QCOMPARE(rate, s("只有系统管理员才可以更改工价系数。"));
            // Removes the 1.5 scan the administrator just recorded, so the next login starts with
            // an empty `datScan`.
            shop.db.run(s("DELETE FROM datScan"));
        }
    }

    void scanListTotals_data() { addBackendRows(); }
    // Checks the totals row of the scan list: label, zero sums for id columns, pieces, average
    // price, rate and money.
    void scanListTotals()
    {
        Shop shop(fresh());
        shop.bundle(125, shop.m1, 30);
        // A bundle of 0 pieces, to show how the average price behaves when the piece sum is 0.
        shop.bundle(126, shop.m1, 0);
        piecework::ScanDesk desk(Session{shop.db, administratorLogin()});
        // Reads the totals text of each column in a fixed order and joins it with '|' into one
        // comparable string.
        const auto totals = [&](const ResultTable &t) {
            QStringList out;
            for (const char *c : {"MakeCode", "PorderID", "BedNo", "bindID", "Qty", "price", "rate", "money"})
                out << t.totalsText(t.columnIndex(QLatin1String(c)));
            return out.join(QLatin1Char('|'));
        };
        // Nothing scanned: the totals row alone, with nothing to divide.
        ResultTable t = desk.list(shop.wang, day);
        QCOMPARE(t.rowCount(), 0);
        // With no rows, pieces and money are empty rather than 0, and rate still shows 1.00.
        QCOMPARE(totals(t), s("合计：|0|0|0|||1.00|"));
        // A bundle of 0 pieces: a sum of 0 pieces shows 0 (as every totals row does) and no average price.
        desk.record(shop.wang, day, s("0050000126"), s("1.00"));
        // Pieces are now 0 and money 0.00, but the price stays empty because 0 ÷ 0 is not
        // computed.
        QCOMPARE(totals(desk.list(shop.wang, day)), s("合计：|0|0|0|0||1.00|0.00"));
        // 10 × 0.125 + 30 × 0.3 = 10.25 for 40 pieces: 0.25625 on average.
        desk.record(shop.wang, day, s("0050000123"), s("1.00"));
        desk.record(shop.wang, day, s("0070000125"), s("1.00"));
        // A record on the next day must not appear in this day's list or totals.
        desk.record(shop.wang, day.addDays(1), s("0070000123"), s("1.00")); // another day
        t = desk.list(shop.wang, day);
        QCOMPARE(t.rowCount(), 3);
        // Three rows: bundle 126 (0 pieces), 123 step 5 (1.25) and 125 step 7 (30 × 0.3 = 9.00).
        // Average price 10.25 ÷ 40 = 0.25625, shown as 0.2563.
        QCOMPARE(totals(t), s("合计：|0|0|0|40|0.2563|1.00|10.25"));
        // Deleting a wrong scan, and the totals row, which stands for none.
        desk.remove(shop.wang, day, 125, 7);
        // Bundle 0 and step 0 address the totals row; the call must leave the list unchanged.
        desk.remove(shop.wang, day, 0, 0);
        t = desk.list(shop.wang, day);
        QCOMPARE(t.rowCount(), 2);
        // Only bundle 123 remains with pieces: 10 pieces and 1.25, so an average of 0.1250. Bundle
        // 126 adds no pieces.
        QCOMPARE(totals(t), s("合计：|0|0|0|10|0.1250|1.00|1.25"));
    }

    // Cases for hand entry: the worker and order are present or absent, and the step, pieces and
    // factor are given as typed.
    void handChecks_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("worker");
        QTest::addColumn<bool>("order");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("refusal");
        // Messages shared by several rows: one for a missing choice and one for a quantity that is
        // not a plain positive whole number.
        const QString missing = s("员工、制单、工序三项，必须全部选定才能录入！"), bad = s("非法的正整数，不能接受！");
        for (const QString &b : configuredBackends()) {
            const auto row = [&](const char *name) { return &QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(name))); };
            *row("recorded") << b << true << true << 6 << s("12") << s("1.00") << QString();
            *row("administrator's factor") << b << true << true << 6 << s("12") << s("1.5") << QString();
            *row("sign") << b << true << true << 6 << s("+7") << s("1.00") << bad; // plain digits only
            *row("blank") << b << true << true << 6 << s(" 7") << s("1.00") << bad;
            *row("no worker") << b << false << true << 6 << s("12") << s("1.00") << missing;
            *row("no order") << b << true << false << 6 << s("12") << s("1.00") << missing;
            *row("no step") << b << true << true << 0 << s("12") << s("1.00") << missing;
            *row("choice checked before quantity") << b << false << true << 6 << s("abc") << s("1.00") << missing;
            *row("zero") << b << true << true << 6 << s("0") << s("1.00") << bad;
            *row("negative") << b << true << true << 6 << s("-3") << s("1.00") << bad;
            *row("text") << b << true << true << 6 << s("十二") << s("1.00") << bad;
            *row("beyond 32 bits") << b << true << true << 6 << s("2147483648") << s("1.00") << bad;
            *row("step gone") << b << true << true << 9 << s("12") << s("1.00") << s("所选的制单或工序已不存在");
            *row("factor not a number") << b << true << true << 6 << s("12") << s("x") << s("工价系数必须是数字");
            *row("factor zero") << b << true << true << 6 << s("12") << s("0") << s("工价系数必须大于0");
        }
    }
    // Hand-records pieces of M001 for Wang, or for 0 when a choice is missing. On success it
    // checks the money and the pieces total.
    void handChecks()
    {
        QFETCH(bool, worker);
        QFETCH(bool, order);
        QFETCH(int, step);
        QFETCH(QString, qty);
        QFETCH(QString, rate);
        QFETCH(QString, refusal);
        Shop shop(fresh());
        piecework::HandDesk desk(Session{shop.db, administratorLogin()});
        try {
            // Step 9 does not exist on M001, so it gives the "step gone" refusal instead of the
            // missing-choice one.
            desk.record(worker ? shop.wang : 0, day, order ? shop.m1 : 0, step, qty, rate);
            QVERIFY2(refusal.isEmpty(), "recorded although it should be refused");
        } catch (const piecework::Refusal &r) {
            QVERIFY2(!refusal.isEmpty() && r.text().startsWith(refusal), qPrintable(r.text()));
            // A refusal stores nothing.
            QCOMPARE(shop.count("datHand"), 0);
            return;
        }
        const ResultTable t = desk.list(shop.wang, day);
        QCOMPARE(t.rowCount(), 1);
        // 12 pieces × 0.5 = 6.00; with factor 1.5, 9.00.
        QCOMPARE(t.text(0, t.columnIndex(s("money"))), rate == s("1.5") ? s("9.00") : s("6.00"));
        QCOMPARE(t.totalsText(t.columnIndex(s("qty"))), s("12"));
        checkCarriedValues(shop.db);
    }

    // What is far outside the usual is told before it is stored, each kind in its own sentence: a factor
    // outside 0.5 to 3 (the bounds themselves usual), a day more than a week ahead, and hand-entered pieces
    // that take the step's recorded pieces (every worker, every day) beyond the order's 4,000.
    void unusualEntries_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("daysAhead");
        QTest::addColumn<QString>("told"); // the kinds told, in order: r(ate), d(ay), p(ieces)
        for (const QString &b : configuredBackends()) {
            const auto row = [&](const char *name) { return &QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(name))); };
            *row("usual") << b << s("12") << s("1.00") << 0 << QString();
            *row("bounds of the factor") << b << s("12") << s("0.5") << 7 << QString();
            *row("factor low") << b << s("12") << s("0.49") << 0 << s("r");
            *row("factor high") << b << s("12") << s("1e3") << 0 << s("r");
            *row("eight days ahead") << b << s("12") << s("1") << 8 << s("d");
            *row("2062") << b << s("12") << s("1") << 36 * 365 << s("d");
            *row("with what is recorded, the order's pieces") << b << s("3990") << s("1") << 0 << QString();
            *row("one piece beyond the order") << b << s("3991") << s("1") << 0 << s("p");
            *row("all at once") << b << s("999999999") << s("5") << 30 << s("rdp");
            *row("refused anyway: nothing to ask") << b << s("0") << s("9") << 30 << QString();
        }
    }
    // Asks `unusual` about a hand entry for step 6 of M001, with the order set to 4,000 pieces and
    // 10 already recorded by Li.
    void unusualEntries()
    {
        QFETCH(QString, qty);
        QFETCH(QString, rate);
        QFETCH(int, daysAhead);
        QFETCH(QString, told);
        Shop shop(fresh());
        // The order size against which hand-entered pieces are checked.
        shop.db.run(s("UPDATE objMake SET qty=4000 WHERE MakeID=?"), {shop.m1});
        piecework::HandDesk desk(Session{shop.db, administratorLogin()});
        desk.record(shop.li, day, shop.m1, 6, s("10"), s("1.00")); // another worker's pieces of the step count
        // "Today" is three days after the shop's day; entry days are counted from it, so 7 days
        // ahead is still usual and 8 is not.
        const QDate today = day.addDays(3);
        // The list of kinds depends on the inputs alone, not on a stored entry for Wang.
        const QList<piecework::Unusual> unusual = desk.unusual(today.addDays(daysAhead), shop.m1, 6, qty, rate, today);
        QString kinds;
        for (const piecework::Unusual &u : unusual)
            kinds += QLatin1Char(u.kind == piecework::Unusual::Kind::Rate ? 'r' : u.kind == piecework::Unusual::Kind::Day ? 'd' : 'p');
        QCOMPARE(kinds, told);
        // The scan desk asks of the day and factor alone.
        if (qty != s("0"))
            QCOMPARE(piecework::unusualDayAndRate(today.addDays(daysAhead), rate, today).size(), told.remove(QLatin1Char('p')).size());
        // The pieces warning comes last and names both the order size and the 10 pieces already
        // recorded.
        if (kinds.contains(QLatin1Char('p')))
            QVERIFY2(unusual.last().text.contains(s("超过制单数4000件")) && unusual.last().text.contains(s("已录入的10件")),
                     qPrintable(unusual.last().text));
        // Any list of warnings folds into one question ending in the confirmation sentence.
        if (!unusual.isEmpty())
            QVERIFY(piecework::unusualQuestion(unusual).endsWith(s("确实要这样录入吗？")));
    }

    void handTwiceAndDelete_data() { addBackendRows(); }
    // A worker may hold one hand record per step and day; another worker may record the same step.
    void handTwiceAndDelete()
    {
        Shop shop(fresh());
        piecework::HandDesk desk(Session{shop.db, administratorLogin()});
        desk.record(shop.wang, day, shop.m1, 6, s("12"), s("1.00"));
        try {
            // Refused with `keepInput` set, and the message names the worker and the order code.
            desk.record(shop.wang, day, shop.m1, 6, s("3"), s("1.00"));
            QFAIL("a second entry of one step for one worker and day was recorded");
        } catch (const piecework::Refusal &r) {
            QVERIFY2(r.text().contains(s("王小明")) && r.text().contains(s("M001")), qPrintable(r.text()));
            QVERIFY(r.keepInput);
        }
        desk.record(shop.li, day, shop.m1, 6, s("3"), s("1.00"));
        // The only record of the day deleted: the totals row stays, with empty sums.
        desk.remove(shop.wang, day, shop.m1, 6);
        const ResultTable t = desk.list(shop.wang, day);
        QCOMPARE(t.rowCount(), 0);
        QVERIFY(t.hasTotals());
        // Unlike an empty scan list, whose totals row still shows a rate, both sums here are
        // empty.
        QCOMPARE(t.totalsText(t.columnIndex(s("qty"))), QString());
        QCOMPARE(t.totalsText(t.columnIndex(s("money"))), QString());
        QCOMPARE(shop.count("datHand"), 1);
    }

    // The amounts follow a corrected price or bundle, whatever writes them, and a record written by
    // another program without the carried values gets them.
    void carriedValuesFollowCorrections_data() { addBackendRows(); }
    // Changes prices, bundle sizes, rates and order assignment directly in SQL, and rechecks after
    // each change that views and stored values agree with a fresh calculation.
    void carriedValuesFollowCorrections()
    {
        Shop shop(fresh());
        piecework::ScanDesk scans(Session{shop.db, administratorLogin()});
        piecework::HandDesk hand(Session{shop.db, administratorLogin()});
        scans.record(shop.wang, day, s("0050000123"), s("1.00"));
        scans.record(shop.li, day, s("0050000123"), s("1.5"));
        scans.record(shop.wang, day, s("0070000123"), s("1.00"));
        hand.record(shop.wang, day, shop.m1, 6, s("12"), s("1.00"));
        // Written without `qty` or `money`, the way another program might write it; the database
        // must fill them in.
        schema::insert(shop.db, s("datScan"), {{s("staffID"), shop.li}, {s("dateD"), day.addDays(1)}, {s("bindID"), 123},
                                      {s("PorderID"), 7}, {s("rate"), 2.0}});
        checkCarriedValues(shop.db);
        // A new price for step 5; each scan of that step must follow it.
        shop.db.run(s("UPDATE objMakeOrder SET price=? WHERE MakeID=? AND PorderID=?"), {0.2, shop.m1, 5});
        checkCarriedValues(shop.db);
        shop.db.run(s("UPDATE objMakeOrder SET price=? WHERE MakeID=? AND PorderID=?"), {0.75, shop.m1, 6});
        checkCarriedValues(shop.db);
        shop.db.run(s("UPDATE datBind SET Qty=? WHERE bindID=?"), {12, 123});
        checkCarriedValues(shop.db);
        // A wrong money value written directly; the check must still find the amount as qty ×
        // price × rate.
        shop.db.run(s("UPDATE datScan SET rate=?, money=? WHERE staffID=?"), {3.0, 999.0, shop.li});
        shop.db.run(s("UPDATE datHand SET qty=?"), {20});
        checkCarriedValues(shop.db);
        // Four scans of bundle 123 now carry its 12 pieces: 4 × 12 = 48.
        QCOMPARE(shop.db.scalar(s("SELECT sum(qty) FROM datScan")).toInt(), 48);
        QCOMPARE(shop.db.scalar(s("SELECT count(*) FROM datScan WHERE makeID=?"), {shop.m1}).toInt(), 4);
        // Many records in one statement, a bundle moved to another order, records deleted.
        shop.db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) SELECT staffID, ?, bindID, "
                      "PorderID, rate FROM datScan WHERE dateD = ?"), {day.addDays(2), day});
        // Gives M003 steps 5 and 7 so that bundle 123's scans still match routing steps after the
        // move below.
        shop.step(shop.m3, 5, 1, 0.25, 1);
        shop.step(shop.m3, 7, 1, 0.25, 1);
        // Moving the bundle to M003 must move `makeID` and the amounts of its scans along with it.
        shop.db.run(s("UPDATE datBind SET makeID=? WHERE bindID=?"), {shop.m3, 123});
        checkCarriedValues(shop.db);
        // Both problems belong to bundle 123, so the issue list holds one bundle.
        QCOMPARE(shop.count("datScanIssue"), 1); // twice recorded, and M003's step 1 has no scan
        // With step 1 no longer printed, only the duplicate scans remain as an issue.
        shop.db.run(s("UPDATE objMakeOrder SET printt=0 WHERE MakeID=? AND PorderID=1"), {shop.m3});
        checkCarriedValues(shop.db);
        shop.db.run(s("DELETE FROM datScan WHERE dateD = ?"), {day});
        shop.db.run(s("DELETE FROM datHand"));
        checkCarriedValues(shop.db);
        // A ticket recorded once per step, all steps in order: nothing to look at.
        shop.db.run(s("DELETE FROM datScan WHERE staffID=?"), {shop.li});
        checkCarriedValues(shop.db);
        QCOMPARE(shop.count("datScanIssue"), 0);
        // Printing step 1 again leaves it without a scan below scanned step 5, so the bundle is
        // listed again.
        shop.db.run(s("UPDATE objMakeOrder SET printt=1 WHERE MakeID=? AND PorderID=1"), {shop.m3});
        QCOMPARE(shop.count("datScanIssue"), 1);
        // Allowed because no record uses M003's step 1; the bundle then has no missing step.
        shop.db.run(s("DELETE FROM objMakeOrder WHERE MakeID=? AND PorderID=1"), {shop.m3});
        QCOMPARE(shop.count("datScanIssue"), 0);
        checkCarriedValues(shop.db);
        // A record of no bundle at all is refused by the database itself.
        QVERIFY_THROWS_EXCEPTION(DbError, schema::insert(shop.db, s("datScan"), {{s("staffID"), shop.li}, {s("dateD"), day},
                                                                       {s("bindID"), 999}, {s("PorderID"), 5}}));
    }

    // A bundle or routing step that piece work uses is kept: by the form's check with the count, and by
    // the database against any other writer.
    void usedBundleAndStepKept_data() { addBackendRows(); }
    // Once bundle 123 has two scans and step 6 has one hand record, neither the form checks nor
    // plain SQL may remove them or renumber the steps they use.
    void usedBundleAndStepKept()
    {
        Shop shop(fresh());
        piecework::ScanDesk scans(Session{shop.db, administratorLogin()});
        scans.record(shop.wang, day, s("0050000123"), s("1.00"));
        scans.record(shop.wang, day, s("0070000123"), s("1.00"));
        piecework::HandDesk(Session{shop.db, administratorLogin()}).record(shop.wang, day, shop.m1, 6, s("4"), s("1.00"));
        try {
            piecework::checkBundleDeletable(shop.db, 123);
            QFAIL("a bundle with scans may be deleted");
        } catch (const piecework::Refusal &r) {
            // The refusal gives the number of records that use the bundle.
            QVERIFY2(r.text().contains(s("2条")), qPrintable(r.text()));
        }
        try {
            piecework::checkStepDeletable(shop.db, shop.m1, 6);
            QFAIL("a step with hand records may be deleted");
        } catch (const piecework::Refusal &r) {
            QVERIFY2(r.text().contains(s("1条")), qPrintable(r.text()));
        }
        // Bundle 124 has no records, so no refusal is thrown.
        piecework::checkBundleDeletable(shop.db, 124);
        QVERIFY_THROWS_EXCEPTION(DbError, shop.db.run(s("DELETE FROM datBind WHERE bindID=?"), {123}));
        QVERIFY_THROWS_EXCEPTION(DbError, shop.db.run(s("DELETE FROM objMakeOrder WHERE MakeID=? AND PorderID=?"), {shop.m1, 5}));
        QVERIFY_THROWS_EXCEPTION(DbError, shop.db.run(s("DELETE FROM objMakeOrder WHERE MakeID=? AND PorderID=?"), {shop.m1, 6}));
        // Renumbering a step that scans point at is refused too.
        QVERIFY_THROWS_EXCEPTION(DbError, shop.db.run(s("UPDATE objMakeOrder SET PorderID=? WHERE MakeID=? AND PorderID=?"),
                                                      {8, shop.m1, 7}));
        // All three records survive the refused statements.
        QCOMPARE(shop.db.scalar(s("SELECT count(*) FROM vwUnionList")).toInt(), 3);
        // Without piece work they go as before.
        QCOMPARE(shop.db.run(s("DELETE FROM datBind WHERE bindID=?"), {124}), 1);
        QCOMPARE(shop.db.run(s("DELETE FROM objMakeOrder WHERE MakeID=? AND PorderID=?"), {shop.m2, 1}), 1);
    }

    void pickers_data() { addBackendRows(); }
    // Checks the padded picker items for staff, orders and hand steps, and that the name, code and
    // number read back from them match.
    void pickers()
    {
        Shop shop(fresh());
        // A worker with a three-character name in a department of two characters: the name comes back whole
        // from the item's last 20 bytes, and the item keeps the worker's id.
        const QList<PaddedItem> staff = piecework::staffItems(shop.db);
        // Workers without a department are left out, so only Wang and Li are offered.
        QCOMPARE(staff.size(), 2); // the worker without a department is not offered
        QCOMPARE(staff[1].text, s("车缝                2         王小明              "));
        QCOMPARE(piecework::staffNameOf(staff[1].text), s("王小明"));
        QCOMPARE(staff[1].id.toInt(), shop.wang);
        // Ordered by group, so Li of group 1 comes before Wang of group 2.
        QCOMPARE(piecework::staffNameOf(staff[0].text), s("李四")); // group 1 first
        const QList<PaddedItem> orders = piecework::orderItems(shop.db);
        // M001 and M003; M002 is finished and left out.
        QCOMPARE(orders.size(), 2); // M002 is finished
        QCOMPARE(piecework::orderCodeOf(orders[0].text), s("M001"));
        QCOMPARE(orders[0].id.toInt(), shop.m1);
        // Only steps with `printt` 0 are offered for hand entry, which leaves step 6 of M001.
        const QList<PaddedItem> steps = piecework::handStepItems(shop.db, shop.m1);
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps[0].text, s("6   整烫"));
        QCOMPARE(piecework::stepNumberOf(steps[0].text), 6);
        QVERIFY(piecework::handStepItems(shop.db, shop.m3).isEmpty()); // every step prints tickets
    }
};

// Supplies the `main` that runs TestPieceWork; the moc include below provides the code that
// Q_OBJECT needs.
QORVEL_TEST_MAIN(TestPieceWork)
#include "tst_piecework.moc"
