#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"

#include "station/core/Figures.h"
#include "data/store/Passwords.h"
#include "station/core/Station.h"
#include "analysis/Analyses.h"
#include "data/engine/DbError.h"
#include "production/PieceWork.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <functional>
#include <tuple>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
int g_serial = 0;
const QDate today(2026, 12, 13);

// 车缝 records at the station, 包装 only looks. 王小明 and 李四 sew, 赵六 packs, two workers are called 张三,
// 钱七 has left. Order M001 (open, 40 pieces) prints step 5 at 0.5 a piece, step 6 is done by hand; bundle 123 of
// 10 pieces. Order M000 is finished.
struct Floor
{
    QTemporaryDir dir;
    QString name = QStringLiteral("station%1").arg(++g_serial);
    Db db;
    int sew = 0, pack = 0, wang = 0, li = 0, zhao = 0, qian = 0, make = 0;

    explicit Floor(const QString &backend)
    {
        db = createTestDatabase(backend, dir.path(), name);
        sew = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        pack = schema::insert(db, s("objDept"), {{s("deptCode"), s("包装")}}).toInt();
        const auto worker = [&](const char *who, int dept, int fired = 0) {
            return schema::insert(db, s("objStaff"), {{s("StaffCode"), s(who)}, {s("DeptID"), dept}, {s("GroupNo"), 1}, {s("Firedd"), fired}}).toInt();
        };
        wang = worker("王小明", sew);
        li = worker("李四", sew);
        zhao = worker("赵六", pack);
        qian = worker("钱七", sew, 1);
        worker("张三", sew);
        worker("张三", pack);
        const int process = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
        make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("qty"), 40}}).toInt();
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 5}, {s("ProcessID"), process}, {s("price"), 0.5}, {s("printt"), 1}});
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 6}, {s("ProcessID"), process}, {s("price"), 0.2}, {s("printt"), 0}});
        schema::insert(db, s("objMake"), {{s("MakeCode"), s("M000")}, {s("stopp"), 1}});
        db.run(s("INSERT INTO datBind (bindID, makeID, BedNo, Qty, dateD) VALUES (123, ?, 1, 10, ?)"), {make, today});
        const Session office{db, administratorLogin()};
        station::setMayRecord(office, sew, true);
        station::setMayRecord(office, pack, false);
        for (int id : {wang, li, zhao, qian})
            station::setPin(office, id, s("2468"));
    }
    ~Floor() { Db::remove(name); }
    Session office() const { return {db, administratorLogin()}; }
    int scans() const { return db.scalar(s("SELECT count(*) FROM datScan")).toInt(); }
};

QString refusalOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const DbError &e) {
        return e.text();
    }
    return QString();
}
} // namespace

class TestStation : public QObject
{
    Q_OBJECT
private slots:
    // The office sets PINs of 4 to 8 digits, for workers that exist, and only the administrator does.
    void pinsAreTheOfficesAlone_data() { addBackendRows(); }
    void pinsAreTheOfficesAlone()
    {
        QFETCH(QString, backend);
        Floor f(backend);
        for (const char *bad : {"", "123", "123456789", "12a4", " 1234", "１２３４"})
            QCOMPARE(refusalOf([&] { station::setPin(f.office(), f.wang, s(bad)); }), s("PIN码要是4到8位数字。"));
        QCOMPARE(refusalOf([&] { station::setPin(f.office(), 99999, s("1234")); }), s("没有这个员工。"));
        for (int right : {0, 1, 2}) {
            const Session clerk{f.db, {s("clerk"), right}};
            QVERIFY(!refusalOf([&] { station::setPin(clerk, f.wang, s("1357")); }).isEmpty());
            QVERIFY(!refusalOf([&] { station::unlock(clerk, f.wang); }).isEmpty());
            QVERIFY(!refusalOf([&] { station::setMayRecord(clerk, f.pack, true); }).isEmpty());
            QVERIFY(!refusalOf([&] { station::pinTable(clerk); }).isEmpty());
        }
        QCOMPARE(station::login(f.db, s("王小明"), s("2468"), today).staffId, f.wang);
        // The hash, never the PIN, is stored; on a server the application role cannot even read it.
        // A PIN's hash is lighter than a password's (19 MB, two passes); one stored with a password's limits
        // (before PINs had their own) is checked with those.
        QVERIFY(f.db.scalar(s("SELECT pinHash FROM staffPin WHERE StaffID = ?"), {f.wang}).toString().startsWith(s("$argon2id$v=19$m=19456,t=2,p=1$")));
        f.db.run(s("UPDATE staffPin SET pinHash = ? WHERE StaffID = ?"), {passwords::hash(s("2468")), f.wang});
        QCOMPARE(station::login(f.db, s("王小明"), s("2468"), today).staffId, f.wang);
        if (backend == QLatin1String("postgres"))
            QVERIFY(!f.db.scalar(s("SELECT has_table_privilege('approle', current_schema() || '.staffpin', 'SELECT')")).toBool());
        // Which departments record is the administrator's too: the application role reads it only.
        if (backend == QLatin1String("postgres"))
            for (const char *what : {"INSERT", "UPDATE", "DELETE", "SELECT"})
                QCOMPARE(f.db.scalar(s("SELECT has_table_privilege('approle', current_schema() || '.deptstation', ?)"), {s(what)}).toBool(),
                         qstrcmp(what, "SELECT") == 0);
    }

    // Five wrong PINs in a row lock the worker (the right one then too) until the office unlocks him; a
    // right PIN before that clears the count. Unknown, dismissed and PIN-less names are refused as well.
    void wrongPinsLock_data() { addBackendRows(); }
    void wrongPinsLock()
    {
        QFETCH(QString, backend);
        Floor f(backend);
        const auto tryLogin = [&](const char *name, const char *pin) {
            return refusalOf([&] { station::login(f.db, s(name), s(pin), today); });
        };
        const QString wrong = s("姓名或PIN码不对。"), locked = s("PIN码已被锁定（连续输错5次），请到办公室解锁。");
        for (int i = 0; i < 4; ++i)
            QCOMPARE(tryLogin("王小明", "1111"), wrong);
        QCOMPARE(tryLogin("王小明", "2468"), QString()); // the count starts again
        for (int i = 0; i < 4; ++i)
            QCOMPARE(tryLogin("王小明", "1111"), wrong);
        QCOMPARE(tryLogin("王小明", "1111"), locked);
        QCOMPARE(tryLogin("王小明", "2468"), locked);
        QCOMPARE(station::lockedCount(f.db), 1);
        const ResultTable table = station::pinTable(f.office());
        QCOMPARE(table.text(0, 3), s("王小明")); // locked workers first
        QCOMPARE(table.value(0, 6).toInt(), 1);
        QCOMPARE(table.value(0, 7).toDate(), today);
        // A worker logged in before the lock is sent back to the login.
        QVERIFY(refusalOf([&] { station::current(f.db, f.wang); }).contains(s("锁定")));
        station::unlock(f.office(), f.wang);
        QCOMPARE(tryLogin("王小明", "2468"), QString());
        QCOMPARE(station::lockedCount(f.db), 0);

        QCOMPARE(tryLogin("无此人", "2468"), wrong);
        // Who has left is told so with his own PIN (the office's decision, not his typing), else the same as
        // anyone.
        QCOMPARE(tryLogin("钱七", "2468"), s("你已登记为离职，不能再在工位录入；有疑问请到办公室。"));
        QCOMPARE(tryLogin("钱七", "1111"), wrong);
        QCOMPARE(tryLogin("张三", "2468"), s("有同名的员工，无法分辨，请到办公室处理。"));

        // The station checks the PIN away from the database, between reading the worker and writing the
        // outcome: what the office did meanwhile wins. A login made with a PIN changed since no longer holds.
        const station::Worker before = station::login(f.db, s("王小明"), s("2468"), today);
        const station::LoginCandidate read = station::findLogin(f.db, s("王小明"));
        QVERIFY(station::pinMatches(read, s("2468")));
        station::setPin(f.office(), f.wang, s("1357"));
        QCOMPARE(refusalOf([&] { station::finishLogin(f.db, read, true, today); }), wrong);
        QCOMPARE(refusalOf([&] { station::current(f.db, f.wang, before.pinStamp); }), s("PIN码已由办公室更改，请用新的PIN码重新登录。"));
        piecework::ScanDesk desk(f.office());
        QVERIFY(!refusalOf([&] { station::recordScan(desk, f.db, before, s("0050000123"), today); }).isEmpty());
        QCOMPARE(f.scans(), 0);
        const station::Worker after = station::login(f.db, s("王小明"), s("1357"), today);
        QCOMPARE(station::current(f.db, f.wang, after.pinStamp).staffId, f.wang);
        const station::LoginCandidate again = station::findLogin(f.db, s("王小明"));
        for (int i = 0; i < 5; ++i)
            tryLogin("王小明", "1111");
        QCOMPARE(refusalOf([&] { station::finishLogin(f.db, again, true, today); }), locked);
        station::unlock(f.office(), f.wang);

        station::clearPin(f.office(), f.li);
        QCOMPARE(tryLogin("李四", "2468"), s("还没有设置PIN码，请到办公室设置。"));
        QVERIFY(refusalOf([&] { station::current(f.db, f.li); }).contains(s("重新登录")));
    }

    // A scan at the station is the desk's action for the worker today: its refusals, and a department that
    // only looks is refused before anything is written.
    void scansAreTheDesks_data() { addBackendRows(); }
    void scansAreTheDesks()
    {
        QFETCH(QString, backend);
        Floor f(backend);
        piecework::ScanDesk desk(f.office());
        const station::Worker wang = station::login(f.db, s("王小明"), s("2468"), today);
        QVERIFY(wang.mayRecord);
        station::recordScan(desk, f.db, wang, s("0050000123"), today);
        QCOMPARE(f.db.scalar(s("SELECT money FROM datScan WHERE staffID = ? AND dateD = ?"), {f.wang, today}).toDouble(), 5.0);
        const struct
        {
            const char *ticket;
            const char *refusal;
        } cases[] = {
            {"0050000123", "工票0050000123已经在2026-12-13录入给王小明，同一人同一天同一票号不能重复录入。"},
            {"0060000123", "无此工票！"}, // a step the order does not print
            {"0050000999", "无此工票！"},
            {"12345", "无此工票！"},
        };
        for (const auto &c : cases)
            QCOMPARE(refusalOf([&] { station::recordScan(desk, f.db, wang, s(c.ticket), today); }), s(c.refusal));
        const station::Worker zhao = station::login(f.db, s("赵六"), s("2468"), today);
        QVERIFY(!zhao.mayRecord);
        QCOMPARE(refusalOf([&] { station::recordScan(desk, f.db, zhao, s("0050000123"), today); }),
                 s("本部门的工票由办公室录入，在这里只能查看。"));
        // The office's choice holds at once, also for a worker logged in before it.
        station::setMayRecord(f.office(), f.sew, false);
        const station::Worker li = station::login(f.db, s("李四"), s("2468"), today);
        station::setMayRecord(f.office(), f.sew, true);
        station::setMayRecord(f.office(), f.sew, false);
        QVERIFY(!refusalOf([&] { station::recordScan(desk, f.db, li, s("0050000123"), today); }).isEmpty());
        QCOMPARE(f.scans(), 1);

        // The board's steps are the progress analysis's, read from the running totals: the scan and a hand
        // entry counted, the finished order left out.
        piecework::HandDesk(f.office()).record(f.li, today, f.make, 6, s("7"), s("1"));
        const ResultTable board = analysis::openOrderSteps(f.db);
        const ResultTable progress = analysis::progressProcess(f.db, f.make);
        QCOMPARE(board.rowCount(), progress.rowCount());
        for (int r = 0; r < board.rowCount(); ++r) {
            QCOMPARE(board.text(r, 0), s("M001"));
            for (int c = 0; c < progress.columnCount(); ++c)
                QCOMPARE(board.text(r, c + 2), progress.text(r, c));
        }
        QCOMPARE(board.text(1, 5), s("7"));
        QCOMPARE(board.text(0, 7), progress.text(0, 5));
    }

    // What the worker's page and the board show: the desks' lists and totals, his own scan by its ticket and
    // nobody else's, the order's steps and the day's groups; a worker locked since is sent back to the login.
    void figures_data() { addBackendRows(); }
    void figures()
    {
        QFETCH(QString, backend);
        Floor f(backend);
        piecework::ScanDesk desk(f.office());
        const station::Worker wang = station::login(f.db, s("王小明"), s("2468"), today);
        station::recordScan(desk, f.db, wang, s("0050000123"), today);
        piecework::HandDesk(f.office()).record(f.wang, today, f.make, 6, s("7"), s("1"));

        const station::WorkerDay day = station::workerDay(f.office(), desk, f.wang, today);
        QCOMPARE(day.scans.rowCount(), 1);
        QCOMPARE(day.hand.rowCount(), 1);
        QCOMPARE(day.qty, 17LL);
        QCOMPARE(day.amount, s("6.40")); // 10 x 0.5 + 7 x 0.2
        const station::MonthTotal month = station::monthTotal(f.db, f.wang, today.year(), today.month());
        QCOMPARE(month.qty, 17LL);
        QCOMPARE(month.amount, s("6.40"));
        // A month without work: the detail's totals row is empty; the amount says 0.00, as a day's does.
        QCOMPARE(station::monthTotal(f.db, f.li, today.year(), today.month()).amount, s("0.00"));

        const std::optional<station::FoundScan> found = station::findScan(f.db, desk, f.wang, today, s("0050000123"));
        QVERIFY(found);
        QCOMPARE(found->scans.value(found->row, found->scans.columnIndex(s("bindID"))).toInt(), 123);
        for (const auto &[who, day2, ticket] : {std::tuple{f.li, today, "0050000123"}, std::tuple{f.wang, today.addDays(-1), "0050000123"},
                                                std::tuple{f.wang, today, "0060000123"}, std::tuple{f.wang, QDate(), "0050000123"},
                                                std::tuple{f.wang, today, "12345"}})
            QVERIFY2(!station::findScan(f.db, desk, who, day2, s(ticket)), ticket);

        const QList<analysis::OrderForecast> orders = station::openOrders(f.db, today);
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders[0].code, s("M001"));
        QCOMPARE(orders[0].steps.size(), 2);
        QCOMPARE(orders[0].steps[0].step, 5);
        QCOMPARE(orders[0].steps[0].done, 10LL);
        QCOMPARE(orders[0].steps[1].done, 7LL);
        const station::WorkshopDay shop = station::workshopDay(f.db, today);
        QCOMPARE(shop.groups.size(), 1);
        QCOMPARE(shop.groups[0].dept.toString(), s("车缝"));
        QCOMPARE(shop.qty, 17LL);
        QCOMPARE(shop.amount, s("6.40"));

        // Locked since he logged in: every figure of his refuses, as the page's session ends.
        for (int i = 0; i < 5; ++i)
            refusalOf([&] { station::login(f.db, s("王小明"), s("1111"), today); });
        const auto signedOut = [&](const std::function<void()> &read) {
            try {
                read();
            } catch (const station::SignedOut &) {
                return true;
            }
            return false;
        };
        QVERIFY(signedOut([&] { station::workerDay(f.office(), desk, f.wang, today); }));
        QVERIFY(signedOut([&] { station::monthTotal(f.db, f.wang, today.year(), today.month()); }));
        QVERIFY(signedOut([&] { station::findScan(f.db, desk, f.wang, today, s("0050000123")); }));
    }

    // The board's pace: today's pieces against the reading an hour ago, or the first one when that is sooner;
    // a new day starts afresh.
    void pace()
    {
        const qint64 t0 = QDateTime(today, QTime(9, 0)).toMSecsSinceEpoch(), minute = 60 * 1000;
        const struct
        {
            qint64 at;
            QDate day;
            qlonglong qty;
            int minutes;
            qlonglong pace;
        } readings[] = {
            {t0, today, 100, 0, 0},
            {t0 + 10 * minute, today, 130, 10, 30},
            {t0 + 50 * minute, today, 200, 50, 100},
            {t0 + 70 * minute, today, 260, 60, 130},  // against 9:10, an hour and no more before
            {t0 + 130 * minute, today, 300, 60, 40},  // against 10:10
            {QDateTime(today.addDays(1), QTime(7, 0)).toMSecsSinceEpoch(), today.addDays(1), 5, 0, 0},
        };
        station::Pace pace;
        for (const auto &r : readings) {
            const station::Pace::Value v = pace.add(r.at, r.day, r.qty);
            QCOMPARE(v.minutes, r.minutes);
            QCOMPARE(v.qty, r.pace);
        }
    }
};

QORVEL_TEST_MAIN(TestStation)
#include "tst_station.moc"
