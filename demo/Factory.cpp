#include "demo/Factory.h"

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/session/Rights.h"
#include "payroll/Salary.h"
#include "payroll/internal/SalaryDb.h"

#include <QRandomGenerator>
#include <algorithm>
#include <iterator>
#include <QSqlQuery>
#include <QStringList>

namespace factory {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

const char *const departments[] = {"车缝", "整烫", "包装"};
const char *const processes[] = {"裁片", "合肩", "上领", "上袖", "侧缝", "锁边", "卷边", "钉扣", "开扣眼", "整烫", "检验", "包装",
                                    // the longer routings of the benchmarks' scale
                                    "拼缝", "压线", "缉明线", "装拉链", "做袋", "上腰", "打枣", "做领", "做袖口",
                                    "上袖克夫", "合袖底", "做门襟", "装商标", "剪线头", "查片", "折叠"};
const char *const colours[] = {"红", "白", "黑", "藏青", "灰"};
const char *const sizes[] = {"S", "M", "L", "XL", "XXL"};
const char *const surnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙", "胡", "朱", "高", "林"};
const char *const given[] = {"芳", "丽", "敏", "静", "秀英", "桂兰", "玉梅", "海燕", "小红", "春燕", "建华", "志强", "红霞", "晓燕"};
const char *const customers[] = {"森马", "美特", "海澜", "太平鸟", "以纯"};

// The salary items of a month as a workshop keeps them: attendance, leave and overtime entered on the
// sheet, the piece wage from the piece work, overtime pay and a full-attendance bonus worked out from
// them, an allowance, deductions, and the gross and net totals.
struct SalaryItem
{
    const char *code;
    const char *name;
    const char *expression; // "" for A01: the month's working days
    int width;
};
const SalaryItem salaryItems[] = {
    {"A01", "出勤天数", "", 14},
    {"A02", "请假天数", "0", 14},
    {"A03", "加班小时", "0", 14},
    {"A04", "", "", 0},
    {"A05", "", "", 0},
    {"B00", "计件工资", "", 18},
    {"B01", "加班工资", "round(A03*12.5,2)", 16},
    {"B02", "全勤奖", "iif(A02=0,100,0)", 14},
    {"B03", "生活补贴", "150", 14},
    {"B04", "请假扣款", "round(A02*30,2)", 14},
    {"B05", "住宿费", "80", 14},
    {"B06", "", "", 0},
    {"B07", "", "", 0},
    {"B08", "", "", 0},
    {"B09", "", "", 0},
    {"B10", "应发工资", "B00+B01+B02+B03", 18},
    {"B11", "代扣社保", "iif(B10>0,180,0)", 14},
    {"B12", "个人所得税", "iif(B10-B11>5000,round((B10-B11-5000)*0.03,2),0)", 16},
    {"B13", "扣款合计", "B04+B05+B11+B12", 16},
    {"B14", "", "", 0},
    {"B15", "实发工资", "B10-B13", 18},
    {"T01", "备注", "", 30},
    {"T02", "", "", 0},
    {"T03", "", "", 0},
    {"T04", "", "", 0},
    {"T05", "", "", 0},
};

// Every month from the first day's to the last day's gets the items, unless it has items already.
void addSalaryItems(const Db &db, const QDate &firstDay, const QDate &lastDay)
{
    Statement item(db, s("INSERT INTO defItem (year, month, ItemCode, ItemName, expression, printWidth) VALUES (?, ?, ?, ?, ?, ?)"));
    for (QDate month(firstDay.year(), firstDay.month(), 1); month <= lastDay; month = month.addMonths(1)) {
        if (payroll::monthKey(month.year(), month.month()) <= payroll::baseMonthKey ||
            db.scalar(s("SELECT count(*) FROM defItem WHERE year=? AND month=?"), {month.year(), month.month()}).toInt() > 0)
            continue;
        int workingDays = 0;
        for (QDate d = month; d.month() == month.month(); d = d.addDays(1))
            workingDays += d.dayOfWeek() == 7 ? 0 : 1;
        for (const SalaryItem &i : salaryItems) {
            const QString expression = QLatin1String(i.code) == QLatin1String("A01") ? QString::number(workingDays)
                                                                                      : QString::fromLatin1(i.expression);
            item.run({month.year(), month.month(), QString::fromLatin1(i.code), s(i.name), expression, i.width});
        }
    }
}

// Set-based generation: the rows 0 .. n-1 as column i, and the day `offset` days after `first`, for the engine.
QString series(bool server, qint64 n)
{
    return server ? s("SELECT g - 1 AS i FROM generate_series(1, %1) g").arg(n)
                  : s("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) SELECT i FROM n").arg(n);
}

QString dayAfter(bool server, const QDate &first, const QString &offset)
{
    return server ? s("(DATE '%1' + CAST(%2 AS integer))").arg(first.toString(Qt::ISODate), offset)
                  : s("date('%1', '+' || (%2) || ' days')").arg(first.toString(Qt::ISODate), offset);
}

} // namespace

Scale small()
{
    return {s("small"), 40, 3, 3, 8, 2, 10, 1200, 0, 30};
}

Scale bench()
{
    return {s("bench"), 1000, 10, 40, 500, 50, 28, 200000, 5000000, 365};
}

Scale byName(const QString &name)
{
    if (name == QLatin1String("small"))
        return small();
    if (name == QLatin1String("bench"))
        return bench();
    return {};
}

Summary generate(const Session &session, const Scale &scale, const QDate &lastDay, quint32 seed)
{
    rights::require(session.login, rights::Act::Administer);
    const Db &db = session.db;
    QRandomGenerator random(seed);
    const auto pick = [&](int n) { return int(random.bounded(quint32(n))); };
    const QDate firstDay = lastDay.addDays(1 - scale.days);
    Summary done;

    Transaction tx(db);
    if (db.scalar(s("SELECT count(*) FROM objMake")).toInt() > 0)
        throw DbError(s("数据库中已有制单。生成的工厂只能放进空的数据库。"));

    // Registers.
    QList<int> deptIds;
    for (const char *d : departments)
        deptIds << schema::insert(db, s("objDept"), {{s("deptCode"), s(d)}, {s("groups"), scale.groups}}).toInt();
    QList<int> processIds;
    // The twelve of a shirt, and more where the routings are longer.
    const int processCount = int(std::size(processes));
    for (int p = 0; p < std::clamp(scale.steps, 12, processCount); ++p)
        processIds << schema::insert(db, s("objProcess"), {{s("ProcessCode"), s(processes[p])}}).toInt();
    QList<int> colourIds, sizeIds;
    for (const char *c : colours)
        colourIds << schema::insert(db, s("objColor"), {{s("ColorCode"), s(c)}}).toInt();
    for (const char *z : sizes)
        sizeIds << schema::insert(db, s("objSize"), {{s("sizeCode"), s(z)}}).toInt();

    // Workers: most of them sew; names are made unique by a number where they repeat.
    QList<int> sewers, finishers;
    int firstStaff = 0;
    {
        Statement staff(db, s("INSERT INTO objStaff (StaffCode, DeptID, GroupNo, Sex, LevelSalary, Firedd) VALUES (?, ?, ?, ?, ?, ?)"));
        QStringList used;
        for (int i = 0; i < scale.workers; ++i) {
            QString name = s(surnames[pick(16)]) + s(given[pick(14)]);
            if (used.contains(name))
                name += QString::number(i);
            used << name;
            const int dept = i % 10 < 7 ? 0 : (i % 10 < 9 ? 1 : 2);
            const bool left = i >= scale.workers - scale.leftWorkers;
            staff.run({name, deptIds[dept], 1 + pick(scale.groups), pick(5) == 0 ? s("男") : s("女"), 1500 + 100 * pick(10),
                       left ? 1 : 0});
            const int id = db.scalar(s("SELECT max(StaffID) FROM objStaff")).toInt();
            if (i == 0)
                firstStaff = id;
            else if (id != firstStaff + i)
                throw DbError(s("生成工厂数据时编号不连续。"));
            if (!left)
                (dept == 0 ? sewers : finishers) << id;
        }
        done.workers = scale.workers;
    }

    // Orders with their quantities and routings; the last three steps are pressed, checked and packed by
    // hand, without tickets.
    const int orders = scale.openOrders + scale.finishedOrders;
    QList<int> makeIds;
    {
        Statement make(db, s("INSERT INTO objMake (MakeCode, StyleCode, MakeDate, DeliveryDate, Customer, qty, stopp) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"));
        Statement quantity(db, s("INSERT INTO objMakeQty (MakeID, ColorID, SizeID, Qty) VALUES (?, ?, ?, ?)"));
        Statement step(db, s("INSERT INTO objMakeOrder (MakeID, PorderID, ProcessID, price, printt) VALUES (?, ?, ?, ?, ?)"));
        // Each order is cut whole: the 25 colour × size cells hold at least the pieces of its share of the
        // bundles (20 each, a bed of 25 at a time), rounded up to whole bundles, and a little more for some.
        const int beds = (scale.bundles + 24) / 25;
        const int perOrderBundles = (beds + orders - 1) / qMax(1, orders) * 25;
        const int leastPerCell = ((perOrderBundles * 20 + 24) / 25 + 19) / 20 * 20;
        for (int m = 0; m < orders; ++m) {
            const int perCell = leastPerCell + 20 * pick(4);
            const QDate taken = firstDay.addDays(-20 + pick(15));
            make.run({s("M%1-%2").arg(lastDay.year()).arg(m + 1, 4, 10, QLatin1Char('0')), s("款%1").arg(100 + pick(900)),
                      taken, taken.addDays(45), s(customers[pick(5)]), perCell * 25, m >= scale.openOrders ? 1 : 0});
            const int id = db.scalar(s("SELECT max(MakeID) FROM objMake")).toInt();
            makeIds << id;
            for (int c : colourIds)
                for (int z : sizeIds)
                    quantity.run({id, c, z, perCell});
            for (int k = 1; k <= scale.steps; ++k)
                step.run({id, k, processIds[(k - 1) % processIds.size()], 0.05 * (1 + pick(12)), k <= scale.steps - 3 ? 1 : 0});
        }
        done.orders = orders;
    }

    // Bundles of 20 pieces, a bed of 25 (one of each colour × size) at a time, over the orders in turn: bed j
    // (bundles 25 j to 25 j + 24) belongs to order j mod the orders, so that a day's cutting serves a score of
    // orders as a workshop's lines do, and is cut on the day of its share of the span. The orders, colours and
    // sizes were numbered in turn by this transaction.
    const bool server = db.dialect().engine() == DbEngine::Postgres;
    if (makeIds.last() - makeIds.first() != orders - 1 || colourIds.last() - colourIds.first() != 4 ||
        sizeIds.last() - sizeIds.first() != 4)
        throw DbError(s("生成工厂数据时编号不连续。"));
    db.run(s("INSERT INTO datBind (makeID, BedNo, ColorID, SizeID, Qty, dateD) "
             "SELECT %1 + x.i / 25 % %2, 1 + x.i / 25 / %2, %3 + x.i % 5, %4 + x.i / 5 % 5, 20, %5 FROM (%6) x")
               .arg(makeIds.first())
               .arg(orders)
               .arg(colourIds.first())
               .arg(sizeIds.first())
               .arg(dayAfter(server, firstDay, s("x.i * %1 / %2").arg(scale.days).arg(qMax(1, scale.bundles))),
                    series(server, scale.bundles)));
    done.bundles = scale.bundles;
    const int firstBundle = db.scalar(s("SELECT min(bindID) FROM datBind")).toInt();

    if (scale.scans == 0) {
        // Every printed ticket of a bundle cut before the last week is scanned once, a step a day after
        // its cutting; one in two hundred is claimed a second time by another worker.
        Statement scan(db, s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) VALUES (?, ?, ?, ?, 1)"));
        Statement printedTickets(db, s("SELECT b.bindID, b.dateD, o.PorderID FROM datBind b JOIN objMakeOrder o "
                                       "ON o.MakeID = b.makeID AND o.printt = 1 ORDER BY b.bindID, o.PorderID"));
        QSqlQuery &tickets = printedTickets.exec({});
        QList<std::tuple<int, QDate, int>> all;
        while (tickets.next())
            all.append({tickets.value(0).toInt(), tickets.value(1).toDate(), tickets.value(2).toInt()});
        for (const auto &[bundle, cut, step] : all) {
            const QDate day = cut.addDays(step);
            if (day > lastDay || sewers.isEmpty())
                continue;
            const int n = int(sewers.size());
            const int first = pick(n);
            scan.run({sewers[first], day, bundle, step});
            ++done.scans;
            if (pick(200) == 0 && n > 1) {
                scan.run({sewers[(first + 1 + pick(n - 1)) % n], day, bundle, step});
                ++done.scans;
            }
        }
    } else {
        // Volume for the benchmarks, set-based: scan i takes printed ticket i in bundle order (bundle i div
        // the printed steps, its steps in turn), the day by its share of the span, so that every ticket is
        // scanned once and never before its bundle was cut. Each sewer sews a step of the line: the sewers
        // form a team per printed step (sewer k sews step k mod the printed steps, the last team filled up
        // from the first), and the team's sewers take a bed's bundles in turns. Sewer k is worker
        // 10 (k div 7) + k mod 7 of those made above. The carried values are given as scanning gives them.
        const int printed = scale.steps - 3;
        if (qint64(scale.bundles) * printed < scale.scans || sewers.size() < 2)
            throw DbError(s("生成工厂数据：扎数或车缝工人太少，容不下这么多工票记录。"));
        const qint64 perDay = (scale.scans + scale.days - 1) / scale.days;
        const qint64 team = std::max<qint64>(2, (sewers.size() + printed - 1) / printed);
        // The sewer of scan `i`, or with `next` the next one of the same team.
        const auto sewerOf = [&](const QString &i, int next) {
            return s("((%1) % %2 + %2 * (((%1) / %2 / 25 + %3) % %4)) % %5").arg(i).arg(printed).arg(next).arg(team).arg(sewers.size());
        };
        // Scans numbered by `i` out of the rows of `x`, by the sewer of ordinal `sewer`.
        const auto scans = [&](const QString &i, const QString &sewer, qint64 rows) {
            return s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate, makeID, qty, money) "
                     "SELECT %1 + (%2) / 7 * 10 + (%2) % 7, %3, b.bindID, o.PorderID, 1, b.makeID, b.Qty, b.Qty * o.price "
                     "FROM (%4) x JOIN datBind b ON b.bindID = %5 + (%6) / %7 "
                     "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.PorderID = (%6) % %7 + 1")
                .arg(QString::number(firstStaff), s("(%1) % %2").arg(sewer).arg(sewers.size()),
                     dayAfter(server, firstDay, s("(%1) / %2").arg(i).arg(perDay)), series(server, rows),
                     QString::number(firstBundle), i, QString::number(printed));
        };
        db.run(scans(s("x.i"), sewerOf(s("x.i"), 0), scale.scans));
        done.scans = scale.scans;
        // One ticket in a thousand is claimed a second time, the same day, by the next sewer of the team: a
        // few hundred a month for the exception list.
        if (const qint64 twice = scale.scans / 1000; twice > 0) {
            db.run(scans(s("x.i * 1000 + 500"), sewerOf(s("x.i * 1000 + 500"), 1), twice));
            done.scans += twice;
        }
    }

    // Hand work: each finisher records a step of the hand steps of an open order on each working day, one
    // statement a day.
    if (!finishers.isEmpty()) {
        const int openOrders = qMax(1, scale.openOrders);
        Statement hand(db, s("INSERT INTO datHand (staffID, dateD, MakeID, PorderID, qty, rate) "
                             "SELECT StaffID, %4, %1 + (StaffID * 7 + ?) % %2, %3 + (StaffID + ?) % 3, 20 * (1 + (StaffID * 3 + ?) % 10), 1 "
                             "FROM objStaff WHERE Firedd = 0 AND DeptID <> ?")
                               .arg(makeIds.first())
                               .arg(openOrders)
                               .arg(scale.steps - 2)
                               .arg(server ? s("CAST(? AS date)") : s("?")));
        int n = 0;
        for (QDate day = firstDay; day <= lastDay; day = day.addDays(1), ++n) {
            if (day.dayOfWeek() == 7)
                continue;
            done.handRecords += hand.run({day, n, n, n, deptIds[0]});
        }
    }

    addSalaryItems(db, firstDay, lastDay);
    tx.commit();
    return done;
}

} // namespace factory
