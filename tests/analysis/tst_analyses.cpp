#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"
#include "analysis/Analyses.h"
#include "data/rules/Collation.h"
#include "data/engine/DbError.h"
#include "tests/support/TestDb.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <functional>

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }
const QDate day(2026, 3, 9);

// A small factory. Order A01 of 8 pieces: steps 1 裁片 (printed, price 1), 2 上领 (printed, price 0.5),
// 3 整烫 (by hand, price 2); bundles 11 and 12 of 4 pieces. Order B02 of 0 pieces with step 1 裁片.
// Workers 张三 and 李四 in 车缝 (groups 1 and 2), 王五 in 包装, 赵六 who has left.
struct Factory
{
    Db db;
    int a, b, zhang, li, wang, zhao, sew, pack;

    explicit Factory(const Db &d) : db(d)
    {
        sew = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        pack = schema::insert(db, s("objDept"), {{s("deptCode"), s("包装")}}).toInt();
        const int cut = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("裁片")}}).toInt();
        const int collar = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
        const int press = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("整烫")}}).toInt();
        a = schema::insert(db, s("objMake"), {{s("MakeCode"), s("A01")}, {s("qty"), 8}}).toInt();
        b = schema::insert(db, s("objMake"), {{s("MakeCode"), s("B02")}, {s("qty"), 0}}).toInt();
        step(a, 1, cut, 1, 1);
        step(a, 2, collar, 0.5, 1);
        step(a, 3, press, 2, 0);
        step(b, 1, cut, 1, 1);
        bundle(11, a, 4);
        bundle(12, a, 4);
        bundle(21, b, 3);
        zhang = staff("张三", sew, 1, 3000);
        li = staff("李四", sew, 2, 0);
        wang = staff("王五", pack, 1, 600);
        zhao = staff("赵六", pack, 1, 3000, true);
    }
    int staff(const char *name, int dept, int group, int rated, bool fired = false)
    {
        return schema::insert(db, s("objStaff"), {{s("StaffCode"), s(name)}, {s("DeptID"), dept}, {s("GroupNo"), group},
                                         {s("LevelSalary"), rated}, {s("Firedd"), fired ? 1 : 0}})
            .toInt();
    }
    void step(int make, int no, int process, double price, int printt)
    {
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), no}, {s("ProcessID"), process},
                                      {s("price"), price}, {s("printt"), printt}});
    }
    void bundle(int id, int make, int qty)
    {
        db.run(s("INSERT INTO datBind (bindID, makeID, BedNo, Qty, dateD) VALUES (?, ?, 1, ?, ?)"), {id, make, qty, day});
    }
    void scan(int who, const QDate &d, int bind, int step)
    {
        db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) VALUES (?, ?, ?, ?, 1)"), {who, d, bind, step});
    }
    void hand(int who, const QDate &d, int make, int step, int qty)
    {
        db.run(s("INSERT INTO datHand (staffID, dateD, MakeID, PorderID, qty, rate) VALUES (?, ?, ?, ?, ?, 1)"),
               {who, d, make, step, qty});
    }
};

// Every row of a table as its cells' display texts joined by "|", the totals row last after "=".
QStringList rows(const ResultTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.columnCount(); ++c)
            cells << t.text(r, c);
        out << cells.join(QLatin1Char('|'));
    }
    if (t.hasTotals()) {
        QStringList cells;
        for (int c = 0; c < t.columnCount(); ++c)
            cells << t.totalsText(c);
        out << QLatin1Char('=') + cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class TestAnalyses : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_serial = 0;

    Db fresh()
    {
        QFETCH(QString, backend);
        return createTestDatabase(backend, m_dir.path(), QStringLiteral("an%1").arg(++m_serial));
    }

private slots:
    void rates_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("planned");
        QTest::addColumn<QString>("rate");
        QTest::newRow("1/8, a half down to even") << 1 << 8 << s("12%");
        QTest::newRow("3/8, a half up to even") << 3 << 8 << s("38%");
        QTest::newRow("5/200") << 5 << 200 << s("2%");
        QTest::newRow("1/3") << 1 << 3 << s("33%");
        QTest::newRow("beyond the order") << 9 << 8 << s("112%");
        QTest::newRow("a whole beyond") << 3 << 2 << s("150%");
        QTest::newRow("nothing planned") << 5 << 0 << QString();
    }
    void rates()
    {
        QFETCH(int, done);
        QFETCH(int, planned);
        QFETCH(QString, rate);
        QCOMPARE(analysis::finishRate(done, planned), rate);
    }

    void chineseNamesByPinyin()
    {
        QStringList names{s("赵六"), s("王五"), s("李四"), s("张三"), s("阿强")};
        std::sort(names.begin(), names.end(), [](const QString &x, const QString &y) { return collation::less(x, y); });
        QCOMPARE(names, (QStringList{s("阿强"), s("李四"), s("王五"), s("张三"), s("赵六")}));
    }

    // The day's output with the cumulative output of later days, an order of 0 pieces, and a day without work.
    void dailyOutput_data() { addBackendRows(); }
    void dailyOutput()
    {
        Factory f(fresh());
        f.scan(f.zhang, day, 11, 1);
        f.scan(f.zhang, day.addDays(1), 12, 1); // later: counts in 累计完成 only
        f.scan(f.li, day, 11, 2);
        f.hand(f.wang, day, f.a, 3, 9);          // beyond the order
        f.scan(f.li, day, 21, 1);                // order of 0 pieces
        QCOMPARE(rows(analysis::dailyOutput(f.db, day)),
                 (QStringList{s("A01|1   裁片|4|8|8|0|100%"), s("A01|2   上领|4|4|8|4|50%"), s("A01|3   整烫|9|9|8|-1|112%"),
                              s("B02|1   裁片|3|3|0|-3|")}));
        QCOMPARE(analysis::dailyOutput(f.db, day.addDays(-1)).rowCount(), 0);
    }

    // Cut quantities per colour and size, size and colour with blank cuts; the steps with their output.
    // Sizes come in the size register's order (M was registered before L), not by their letters.
    void progress_data() { addBackendRows(); }
    void progress()
    {
        Factory f(fresh());
        const int red = schema::insert(f.db, s("objColor"), {{s("ColorCode"), s("红")}}).toInt();
        const int blue = schema::insert(f.db, s("objColor"), {{s("ColorCode"), s("蓝")}}).toInt();
        const int m = schema::insert(f.db, s("objSize"), {{s("sizeCode"), s("M")}}).toInt();
        const int l = schema::insert(f.db, s("objSize"), {{s("sizeCode"), s("L")}}).toInt();
        for (const auto &[c, z, q] : {std::tuple{red, m, 5}, std::tuple{red, l, 3}, std::tuple{blue, m, 8}})
            schema::insert(f.db, s("objMakeQty"), {{s("MakeID"), f.a}, {s("ColorID"), c}, {s("SizeID"), z}, {s("Qty"), q}});
        f.db.run(s("UPDATE datBind SET ColorID = ?, SizeID = ? WHERE bindID IN (11, 12)"), {red, m});
        f.scan(f.zhang, day, 11, 1);
        QCOMPARE(rows(analysis::progressCut(f.db, f.a)),
                 (QStringList{s("红|M|5|8|-3|160%"), s("红|L|3||3|0%"), s("蓝|M|8||8|0%")}));
        QCOMPARE(rows(analysis::progressSize(f.db, f.a)), (QStringList{s("M|13|8|5|62%"), s("L|3||3|0%")}));
        QCOMPARE(rows(analysis::progressColor(f.db, f.a)), (QStringList{s("红|8|8|0|100%"), s("蓝|8||8|0%")}));
        QCOMPARE(rows(analysis::progressProcess(f.db, f.a)),
                 (QStringList{s("1|裁片|8|4|4|50%"), s("2|上领|8||8|0%"), s("3|整烫|8||8|0%")}));
        QCOMPARE(analysis::progressCut(f.db, f.b).rowCount(), 0);
    }

    // The month of one worker: day columns, a short month, two prices, and pieces that add up to 0.
    void monthDetail_data() { addBackendRows(); }
    void monthDetail()
    {
        Factory f(fresh());
        const QDate feb(2026, 2, 27);
        f.scan(f.zhang, feb, 11, 1);
        f.scan(f.zhang, feb.addDays(1), 12, 1);
        f.hand(f.zhang, feb, f.a, 3, 2);
        f.scan(f.zhang, QDate(2026, 3, 1), 11, 2); // next month
        ResultTable t = analysis::monthDetail(f.db, f.zhang, 2026, 2);
        QCOMPARE(t.rowCount(), 2);
        const int d27 = t.columnIndex(s("d27")), d28 = t.columnIndex(s("d28")), d29 = t.columnIndex(s("d29"));
        QCOMPARE(t.text(0, 0) + t.text(0, 1), s("A01裁片"));
        QCOMPARE(t.value(0, d27).toInt(), 4);
        QCOMPARE(t.value(0, d28).toInt(), 4);
        QVERIFY(t.value(0, d29).isNull());
        QCOMPARE(t.text(1, t.columnIndex(s("Mmoney"))), s("4.00"));
        QCOMPARE(t.totalsLabel(), s("合计："));
        QCOMPARE(t.totalsText(t.columnIndex(s("Mtotal"))), s("10"));
        QCOMPARE(t.totalsText(t.columnIndex(s("price"))), s("1.2000")); // 12 money over 10 pieces
        QCOMPARE(t.totalsText(t.columnIndex(s("Mmoney"))), s("12.00"));
        QCOMPARE(t.totalsText(d29), QString());

        // A worker without work: the totals row alone, empty.
        ResultTable none = analysis::monthDetail(f.db, f.li, 2026, 2);
        QCOMPARE(rows(none).size(), 1);
        QCOMPARE(rows(none).first().remove(QLatin1Char('|')), s("=合计："));

        // Pieces that add up to 0 leave the average price empty instead of failing.
        f.hand(f.li, feb, f.a, 3, 5);
        f.hand(f.li, feb.addDays(1), f.a, 3, -5);
        ResultTable zero = analysis::monthDetail(f.db, f.li, 2026, 2);
        QCOMPARE(zero.totalsText(zero.columnIndex(s("price"))), QString());
        QCOMPARE(zero.text(0, zero.columnIndex(s("d27"))), s("5"));
    }

    // Output against the rated ability: proration, unrated, no work, a worker who left, a reversed range.
    void ability_data() { addBackendRows(); }
    void ability()
    {
        Factory f(fresh());
        const QDate from(2026, 3, 1), to(2026, 3, 15);
        f.hand(f.zhang, from.addDays(3), f.a, 3, 900); // 1800
        f.hand(f.li, from, f.a, 3, 10);
        f.hand(f.zhao, from, f.a, 3, 10);
        QCOMPARE(rows(analysis::ability(f.db, from, to)),
                 (QStringList{s("李四|0.00|0.00|20.00|0.00"), s("王五|600.00|300.00||-1.00"),
                              s("张三|3000.00|1500.00|1800.00|0.20")}));
        QVERIFY_THROWS_EXCEPTION(DbError, analysis::ability(f.db, to, from));
        try {
            analysis::ability(f.db, to, from);
        } catch (const DbError &e) {
            QVERIFY(e.text().contains(s("结束日期早于开始日期")));
        }
    }

    // Free statistics: nothing ticked, one dimension, all six, and a range without work.
    void freeStatistics_data() { addBackendRows(); }
    void freeStatistics()
    {
        Factory f(fresh());
        f.scan(f.zhang, day, 11, 1);
        f.scan(f.li, day, 12, 1);
        f.hand(f.wang, day.addDays(1), f.a, 3, 2);
        const QDate from = day, to = day.addDays(1);
        analysis::FreeResult none = analysis::freeStatistics(f.db, from, to, {});
        QCOMPARE(rows(none.table), (QStringList{s("10|12.00")}));
        QCOMPARE(none.qty, 10);
        QCOMPARE(none.money, 12.0);

        analysis::Dimensions byDate;
        byDate.date = true;
        QCOMPARE(rows(analysis::freeStatistics(f.db, from, to, byDate).table),
                 (QStringList{s("2026-3-9|8|8.00"), s("2026-3-10|2|4.00")}));

        const analysis::Dimensions all{true, true, true, true, true, true};
        analysis::FreeResult every = analysis::freeStatistics(f.db, from, to, all);
        QCOMPARE(rows(every.table), (QStringList{s("2026-3-9|A01|裁片|车缝|1|张三|4|4.00"), s("2026-3-9|A01|裁片|车缝|2|李四|4|4.00"),
                                                 s("2026-3-10|A01|整烫|包装|1|王五|2|4.00")}));
        QCOMPARE(every.qty, none.qty);

        for (const analysis::Dimensions &d : {analysis::Dimensions{}, byDate, all}) {
            const analysis::FreeResult empty = analysis::freeStatistics(f.db, day.addDays(5), day.addDays(6), d);
            QCOMPARE(empty.table.rowCount(), 0);
            QCOMPARE(empty.qty, 0);
        }
    }

    // Every combination of the six dimensions gives what the records themselves give (pieces × price × factor
    // of each scan and hand record, named from the registers), over ranges across and within a month's
    // boundary, also once a price, a bundle's pieces and factors are corrected and records deleted or moved.
    void freeStatisticsEqualsRecords_data() { addBackendRows(); }
    void freeStatisticsEqualsRecords()
    {
        Factory f(fresh());
        const Db &db = f.db;
        const QDate march31(2026, 3, 31), april1(2026, 4, 1);
        f.scan(f.zhang, march31, 11, 1);
        f.scan(f.zhang, march31, 11, 2);
        f.scan(f.li, march31, 12, 1);
        f.scan(f.li, march31, 21, 1);
        db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) VALUES (?, ?, 12, 2, 1.2)"), {f.zhao, march31});
        f.hand(f.wang, march31, f.a, 3, 2);
        f.scan(f.zhang, april1, 12, 1); // claimed twice
        f.scan(f.zhang, april1, 21, 1);
        f.scan(f.li, april1, 11, 1);
        f.hand(f.wang, april1, f.a, 3, 3);
        f.hand(f.zhang, april1, f.a, 3, 1);
        f.hand(f.wang, QDate(2026, 6, 30), f.a, 3, 4); // so that a few days are a small part of those kept

        // The records of a range, each as its six names with its pieces and amount, summed by the ticked names.
        using Sums = QMap<QString, std::pair<qlonglong, double>>;
        const auto fromRecords = [&](const QDate &from, const QDate &to, int ticked) {
            Sums out;
            QSqlQuery q = db.exec(
                s("SELECT w.dateD, m.MakeCode, p.ProcessCode, d.deptCode, st.GroupNo, st.StaffCode, w.qty, w.qty * o.price * w.rate "
                  "FROM (SELECT sc.dateD, b.makeID, sc.PorderID, sc.staffID, b.Qty AS qty, sc.rate FROM datScan sc "
                  "JOIN datBind b ON b.bindID = sc.bindID UNION ALL "
                  "SELECT dateD, MakeID, PorderID, staffID, qty, rate FROM datHand) w "
                  "JOIN objMake m ON m.MakeID = w.makeID "
                  "JOIN objMakeOrder o ON o.MakeID = w.makeID AND o.PorderID = w.PorderID "
                  "JOIN objProcess p ON p.ProcessID = o.ProcessID "
                  "JOIN objStaff st ON st.StaffID = w.staffID JOIN objDept d ON d.deptID = st.DeptID "
                  "WHERE w.dateD BETWEEN ? AND ?"),
                {from, to});
            while (q.next()) {
                QStringList key;
                for (int c = 0; c < 6; ++c)
                    if (ticked & (1 << c))
                        key << (c == 0 ? q.value(0).toDate().toString(Qt::ISODate) : q.value(c).toString());
                auto &sum = out[key.join(QLatin1Char('|'))];
                sum.first += q.value(6).toLongLong();
                sum.second += q.value(7).toDouble();
            }
            return out;
        };
        const auto shown = [](const ResultTable &t) {
            Sums out;
            const int keys = t.columnCount() - 2;
            for (int r = 0; r < t.rowCount(); ++r) {
                const ResultTable::Row &row = t.row(r);
                QStringList key;
                for (int c = 0; c < keys; ++c)
                    key << (row[c].typeId() == QMetaType::QDate ? row[c].toDate().toString(Qt::ISODate) : row[c].toString());
                out[key.join(QLatin1Char('|'))] = {row[keys].toLongLong(), row[keys + 1].toDouble()};
            }
            return out;
        };
        const std::pair<const char *, std::function<void()>> states[] = {
            {"as recorded", [] {}},
            {"a price corrected", [&] { db.run(s("UPDATE objMakeOrder SET price = 0.35 WHERE MakeID = ? AND PorderID IN (1, 3)"), {f.a}); }},
            {"a bundle's pieces corrected", [&] { db.run(s("UPDATE datBind SET Qty = 6 WHERE bindID = 11")); }},
            {"factors changed",
             [&] {
                 db.run(s("UPDATE datScan SET rate = 1.3 WHERE bindID = 12 AND PorderID = 1"));
                 db.run(s("UPDATE datHand SET rate = 1.1 WHERE staffID = ?"), {f.wang});
             }},
            {"records deleted and moved across the month",
             [&] {
                 db.run(s("DELETE FROM datScan WHERE bindID = 21 AND staffID = ?"), {f.li});
                 db.run(s("UPDATE datHand SET dateD = ? WHERE staffID = ?"), {march31, f.zhang});
                 db.run(s("UPDATE datScan SET dateD = ? WHERE staffID = ? AND dateD = ?"), {april1, f.zhao, march31});
             }},
        };
        const std::pair<QDate, QDate> ranges[] = {
            {march31, april1}, {april1, april1}, {QDate(2026, 3, 1), march31}, {QDate(2026, 3, 1), QDate(2026, 6, 30)}};
        for (const auto &[what, write] : states) {
            write();
            for (const auto &[from, to] : ranges)
                for (int ticked = 0; ticked < 64; ++ticked) {
                    const analysis::Dimensions d{bool(ticked & 1), bool(ticked & 2), bool(ticked & 4),
                                                 bool(ticked & 8), bool(ticked & 16), bool(ticked & 32)};
                    const analysis::FreeResult got = analysis::freeStatistics(db, from, to, d);
                    const Sums want = fromRecords(from, to, ticked), have = shown(got.table);
                    const QByteArray where = QStringLiteral("%1, %2..%3, dimensions %4")
                                                 .arg(s(what), from.toString(Qt::ISODate), to.toString(Qt::ISODate))
                                                 .arg(ticked)
                                                 .toUtf8();
                    QVERIFY2(!want.isEmpty(), where.constData());
                    QVERIFY2(got.table.rowCount() == have.size() && have.keys() == want.keys(), where.constData());
                    qlonglong qty = 0;
                    for (auto it = want.cbegin(); it != want.cend(); ++it) {
                        QVERIFY2(have[it.key()].first == it->first, where.constData());
                        QVERIFY2(std::abs(have[it.key()].second - it->second) < 1e-9, where.constData());
                        qty += it->first;
                    }
                    QVERIFY2(got.qty == qty, where.constData());
                }
        }
    }

    // Each worker's days, which free statistics and the ability list read, stay what the records give through
    // every kind of write to piece work and to what its amounts come from; a day whose records are gone has
    // no row.
    void staffDaysFollowTheRecords_data() { addBackendRows(); }
    void staffDaysFollowTheRecords()
    {
        Factory f(fresh());
        const Db &db = f.db;
        const auto records = [&] {
            QList<QVariantList> out;
            QSqlQuery q = db.exec(s("SELECT staffID, dateD, count(*), sum(qty), sum(money) FROM ("
                                    "SELECT staffID, dateD, coalesce(qty, 0) AS qty, coalesce(money, 0) AS money FROM datScan "
                                    "UNION ALL SELECT staffID, dateD, qty, coalesce(money, 0) FROM datHand) w "
                                    "GROUP BY staffID, dateD ORDER BY staffID, dateD"));
            while (q.next())
                out << QVariantList{q.value(0), q.value(1).toDate(), q.value(2), q.value(3), q.value(4)};
            return out;
        };
        const auto kept = [&] {
            QList<QVariantList> out;
            QSqlQuery q = db.exec(s("SELECT staffID, dateD, records, qty, money FROM datStaffDay ORDER BY staffID, dateD"));
            while (q.next())
                out << QVariantList{q.value(0), q.value(1).toDate(), q.value(2), q.value(3), q.value(4)};
            return out;
        };
        const QDate from = day.addDays(-3), to = day.addDays(3);
        const std::pair<const char *, std::function<void()>> writes[] = {
            {"scans and hand work", [&] {
                 f.scan(f.zhang, day, 11, 1);
                 f.scan(f.zhang, day, 11, 2);
                 f.scan(f.li, day.addDays(1), 12, 1);
                 f.hand(f.wang, day, f.a, 3, 2);
             }},
            {"a scan with its values, as the desk records it",
             [&] {
                 db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate, makeID, qty, money) "
                          "VALUES (?, ?, 12, 2, 1.1, ?, 4, 4 * 0.5 * 1.1)"),
                        {f.wang, day, f.a});
             }},
            {"a scan of a step the routing does not have yet", [&] { f.scan(f.li, day, 21, 2); }},
            {"that step added", [&] { f.step(f.b, 2, 0, 0.7, 1); }},
            {"a scan moved to another worker and day",
             [&] { db.run(s("UPDATE datScan SET staffID = ?, dateD = ? WHERE bindID = 11 AND PorderID = 2"), {f.li, day.addDays(2)}); }},
            {"a scan's factor", [&] { db.run(s("UPDATE datScan SET rate = 1.3 WHERE bindID = 12 AND PorderID = 1")); }},
            {"hand pieces and factor", [&] { db.run(s("UPDATE datHand SET qty = 7, rate = 1.1 WHERE staffID = ?"), {f.wang}); }},
            {"a price", [&] { db.run(s("UPDATE objMakeOrder SET price = 0.35 WHERE MakeID = ? AND PorderID IN (1, 3)"), {f.a}); }},
            {"a bundle's pieces", [&] { db.run(s("UPDATE datBind SET Qty = 6 WHERE bindID = 11")); }},
            {"a hand record moved to another day", [&] { db.run(s("UPDATE datHand SET dateD = ? WHERE staffID = ?"), {day.addDays(-1), f.wang}); }},
            {"the last record of a day", [&] { db.run(s("DELETE FROM datHand WHERE staffID = ?"), {f.wang}); }},
            {"a day's scans at once", [&] { db.run(s("DELETE FROM datScan WHERE dateD = ?"), {day}); }},
        };
        for (const auto &[what, write] : writes) {
            write();
            const QList<QVariantList> want = records(), have = kept();
            QVERIFY2(!want.isEmpty(), what);
            QCOMPARE(have.size(), want.size());
            qlonglong qty = 0;
            double money = 0;
            for (qsizetype i = 0; i < want.size(); ++i) {
                for (int c = 0; c < 4; ++c)
                    QVERIFY2(have[i][c] == want[i][c] || have[i][c].toLongLong() == want[i][c].toLongLong(), what);
                // Amounts as the records sum them, up to the order of the additions.
                QVERIFY2(std::abs(have[i][4].toDouble() - want[i][4].toDouble()) < 1e-9, what);
                qty += want[i][3].toLongLong();
                money += want[i][4].toDouble();
            }
            const analysis::FreeResult all = analysis::freeStatistics(db, from, to, {});
            QCOMPARE(all.qty, qty);
            QVERIFY2(std::abs(all.money - money) < 1e-9, what);
        }
        QCOMPARE(kept().size(), 2); // 李四 on the 10th and the 11th
    }

    // Double claims, a skipped earlier step, hand entry beyond the order; a clean month has none.
    void exceptions_data() { addBackendRows(); }
    void exceptions()
    {
        Factory f(fresh());
        f.scan(f.zhang, day, 11, 1);
        f.scan(f.li, day.addDays(2), 11, 1);    // the same ticket again, another worker and day
        f.scan(f.zhang, day, 12, 2);            // step 2 scanned, step 1 of bundle 12 never
        f.hand(f.wang, day, f.a, 3, 5);
        f.hand(f.zhang, day.addDays(1), f.a, 3, 4); // 9 by hand of an order of 8
        f.hand(f.li, QDate(2026, 5, 1), f.b, 1, 1); // order of 0 pieces, outside the range
        QCOMPARE(rows(analysis::exceptions(f.db, QDate(2026, 3, 1), QDate(2026, 3, 31))),
                 (QStringList{s("手工超量|A01||3   整烫|王五、张三|2026-03-09、2026-03-10|9"),
                              s("一票多记|A01|11|1   裁片|李四、张三|2026-03-09、2026-03-11|8"),
                              s("漏扫前道|A01|12|1   裁片|张三|2026-03-09|4")}));
        // 手工超量 names the hand records of the range only; the pieces are the step's whole.
        QCOMPARE(rows(analysis::exceptions(f.db, day.addDays(1), day.addDays(1))),
                 (QStringList{s("手工超量|A01||3   整烫|张三|2026-03-10|9")}));
        QVERIFY(analysis::exceptions(f.db, day, day).column(6).caption.contains(s("手工合计")));
        QCOMPARE(analysis::exceptions(f.db, QDate(2026, 4, 1), QDate(2026, 4, 30)).rowCount(), 0);
        QVERIFY_THROWS_EXCEPTION(DbError, analysis::exceptions(f.db, day, day.addDays(-1)));
    }

    // Line balance by department and group, for a day and for the whole order; worker comparison.
    void balanceAndCompare_data() { addBackendRows(); }
    void balanceAndCompare()
    {
        Factory f(fresh());
        f.scan(f.zhang, day, 11, 1);
        f.scan(f.li, day, 12, 1);
        f.scan(f.wang, day.addDays(1), 11, 2);
        ResultTable whole = analysis::balance(f.db, f.a, std::nullopt);
        QStringList captions;
        for (const ResultColumn &c : whole.columns())
            captions << c.caption;
        QCOMPARE(captions, (QStringList{s("工序号"), s("工序"), s("包装1组"), s("车缝1组"), s("车缝2组"), s("合计"), s("尚缺"), s("瓶颈")}));
        // Steps 2 and 3 are each 4 behind the step before: the first of them holds the line.
        QCOMPARE(rows(whole), (QStringList{s("1|裁片||4|4|8|0|"), s("2|上领|4|||4|4|瓶颈"), s("3|整烫|||||8|")}));
        QCOMPARE(analysis::balance(f.db, f.a, day).columnCount(), 5); // 车缝1组, 车缝2组, 合计

        // An empty list has no columns; the totals are numbers: pieces and money of each worker.
        ResultTable cmp = analysis::compare(f.db, day, day.addDays(1), {f.zhang, 0, f.wang, 0},
                                            {s("张三"), QString(), s("王五"), QString()});
        QStringList compared;
        for (const ResultColumn &c : cmp.columns())
            compared << c.caption;
        QCOMPARE(compared, (QStringList{s("制单"), s("工序"), s("张三"), s("王五"), s("张三金额"), s("王五金额")}));
        QCOMPARE(rows(cmp), (QStringList{s("A01|1   裁片|4||4.00|"), s("A01|2   上领||4||2.00"), s("=|合计|4|4|4.00|2.00")}));
        QCOMPARE(cmp.totals().value(2).toLongLong(), 4);
        // The same worker twice is refused.
        try {
            analysis::compare(f.db, day, day, {f.zhang, f.wang, 0, f.zhang}, {s("张三"), s("王五"), QString(), s("张三")});
            QFAIL("the same worker twice was taken");
        } catch (const DbError &e) {
            QCOMPARE(e.text(), s("员工“张三”已选过，请选择另一名员工比较。"));
        }
    }

    // When each open order will be done, worked out by hand. Today is Friday 2026-03-20; the workshop worked on
    // 03-12, 03-13 and 03-16 to 03-19, so the pace is each step's pieces of 03-13 to 03-19 over 5 days (03-12
    // is one day too old, today's pieces count in what remains only). A step's day: today + ⌈remaining ÷
    // pace⌉ − 1.
    void forecast_data() { addBackendRows(); }
    void forecast()
    {
        Factory f(fresh());
        f.db.run(s("UPDATE objMake SET stopp = 1")); // A01 and B02 finished: never forecast
        const QDate today(2026, 3, 20);
        const QList<QDate> paceDays{QDate(2026, 3, 13), QDate(2026, 3, 16), QDate(2026, 3, 17), QDate(2026, 3, 18), QDate(2026, 3, 19)};
        int process = 0;
        {
            QSqlQuery q = f.db.exec(s("SELECT ProcessID FROM objProcess WHERE ProcessCode = ?"), {s("上领")});
            QVERIFY(q.next());
            process = q.value(0).toInt();
        }
        // An order of three steps; `perDay` pieces of each step on each pace day, by 张三 (车缝) or 王五 (包装).
        const auto order = [&](const char *code, int qty, const QDate &delivery, std::array<int, 3> perDay, int who) {
            const int make = schema::insert(f.db, s("objMake"), {{s("MakeCode"), s(code)}, {s("qty"), qty},
                                                                 {s("DeliveryDate"), delivery.isValid() ? QVariant(delivery) : QVariant()}})
                                 .toInt();
            for (int step = 1; step <= 3; ++step) {
                f.step(make, step, process, 1, 0);
                if (perDay[size_t(step - 1)] > 0)
                    for (const QDate &d : paceDays)
                        f.hand(who, d, make, step, perDay[size_t(step - 1)]);
            }
            return make;
        };
        // A steady pace of 20 a day on every step (and 20 more on 03-12, and 30 of step 1 today): step 1 has
        // 300 − 150 = 150 left, 8 days: 03-27; steps 2 and 3 have 180 left, 9 days: 03-28, step 2 first.
        const int steady = order("S01", 300, QDate(2026, 4, 10), {20, 20, 20}, f.zhang);
        for (int step = 1; step <= 3; ++step)
            f.hand(f.wang, QDate(2026, 3, 12), steady, step, 20);
        f.hand(f.wang, today, steady, 1, 30);
        order("N02", 100, QDate(), {0, 0, 0}, f.zhang);                       // no work yet, no delivery date
        order("N07", 100, QDate(2026, 3, 21), {0, 0, 0}, f.zhang);            // no work yet, due tomorrow
        // Steps 1 and 2 at 30 a day, step 3 at 4: 180 left at 4 a day is 45 days, 05-03, 39 days after 03-25.
        order("B03", 200, QDate(2026, 3, 25), {30, 30, 4}, f.zhang);
        // Due two days ago, 10 left at 18 a day: done today, still late.
        order("P04", 100, QDate(2026, 3, 18), {18, 18, 18}, f.zhang);
        order("P08", 100, QDate(2026, 3, 19), {10, 10, 0}, f.zhang);          // due yesterday, step 3 never worked
        order("T05", 160, QDate(2026, 3, 23), {20, 20, 20}, f.zhang);         // 60 left at 20 a day: 03-22, a day early
        order("F06", 50, QDate(2026, 3, 30), {10, 10, 10}, f.zhang);          // all done

        const struct
        {
            const char *code, *expected, *risk;
            int slowest, bottleneck; // step numbers, 0 for none
            QStringList depts;
        } cases[] = {
            {"P04", "2026-3-20", "晚2天", 1, 0, {s("车缝")}},
            {"P08", "尚无进度", "已过交货日", 3, 3, {s("车缝")}},
            {"B03", "2026-5-3", "晚39天", 3, 3, {s("车缝")}},
            {"N07", "尚无进度", "交货日将到", 1, 0, {}},
            {"T05", "2026-3-22", "只早1天", 1, 0, {s("车缝")}},
            {"F06", "已完成", "", 0, 0, {s("车缝")}},
            {"S01", "2026-3-28", "", 2, 2, {s("包装"), s("车缝")}},
            {"N02", "尚无进度", "", 1, 0, {}},
        };
        const QList<analysis::OrderForecast> orders = analysis::openOrderForecasts(f.db, today);
        QCOMPARE(orders.size(), qsizetype(std::size(cases)));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const analysis::OrderForecast &o = orders[qsizetype(i)];
            const auto &c = cases[i];
            const auto stepAt = [&](int index) { return index < 0 ? 0 : o.steps[index].step; };
            QCOMPARE(o.code, s(c.code));
            QCOMPARE(o.expectedText(), s(c.expected));
            QCOMPARE(o.riskText(), s(c.risk));
            QCOMPARE(stepAt(o.slowest), c.slowest);
            QCOMPARE(stepAt(o.bottleneck), c.bottleneck);
            QCOMPARE(o.depts, c.depts);
        }
        // The steady order's steps in 制单进度: pace, each step's day, the bottleneck; the window's and the
        // command line's table.
        QCOMPARE(rows(analysis::progressProcess(f.db, steady, today)),
                 (QStringList{s("1|上领|300|150|150|50%|20.0|2026-3-27|"), s("2|上领|300|120|180|40%|20.0|2026-3-28|瓶颈"),
                              s("3|上领|300|120|180|40%|20.0|2026-3-28|")}));
        QCOMPARE(rows(analysis::forecastTable(orders)).first(), s("P04||2026-3-18|2026-3-20|晚2天|1   上领|"));
        QCOMPARE(rows(analysis::forecastTable(orders))[1], s("P08||2026-3-19||尚无进度，已过交货日|3   上领|3   上领"));
        // A workshop that has not worked yet: no pace anywhere.
        QCOMPARE(analysis::openOrderForecasts(f.db, QDate(2026, 3, 1)).first().expectedText(), s("尚无进度"));
    }
};

QORVEL_TEST_MAIN(TestAnalyses)
#include "tst_analyses.moc"
