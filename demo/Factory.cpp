#include "demo/Factory.h"

#include "data/Database.h"
#include "data/DbError.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStringList>

namespace factory {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

const char *const departments[] = {"车缝", "整烫", "包装"};
const char *const processes[] = {"裁片", "合肩", "上领", "上袖", "侧缝", "锁边", "卷边", "钉扣", "开扣眼", "整烫", "检验", "包装"};
const char *const colours[] = {"红", "白", "黑", "藏青", "灰"};
const char *const sizes[] = {"S", "M", "L", "XL", "XXL"};
const char *const surnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙", "胡", "朱", "高", "林"};
const char *const given[] = {"芳", "丽", "敏", "静", "秀英", "桂兰", "玉梅", "海燕", "小红", "春燕", "建华", "志强", "红霞", "晓燕"};
const char *const customers[] = {"森马", "美特", "海澜", "太平鸟", "以纯"};

} // namespace

Scale small()
{
    return {s("small"), 40, 3, 3, 8, 2, 10, 1200, 0, 30};
}

Scale bench()
{
    return {s("bench"), 1000, 10, 40, 500, 50, 10, 200000, 5000000, 365};
}

Scale byName(const QString &name)
{
    if (name == QLatin1String("small"))
        return small();
    if (name == QLatin1String("bench"))
        return bench();
    return {};
}

Summary generate(const Db &db, const Scale &scale, const QDate &lastDay, quint32 seed)
{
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
        deptIds << db.insert(s("objDept"), {{s("deptCode"), s(d)}, {s("groups"), scale.groups}}).toInt();
    QList<int> processIds;
    for (const char *p : processes)
        processIds << db.insert(s("objProcess"), {{s("ProcessCode"), s(p)}}).toInt();
    QList<int> colourIds, sizeIds;
    for (const char *c : colours)
        colourIds << db.insert(s("objColor"), {{s("ColorCode"), s(c)}}).toInt();
    for (const char *z : sizes)
        sizeIds << db.insert(s("objSize"), {{s("sizeCode"), s(z)}}).toInt();

    // Workers: most of them sew; names are made unique by a number where they repeat.
    QList<int> sewers, finishers;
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
        for (int m = 0; m < orders; ++m) {
            const int perCell = 20 * (2 + pick(4));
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

    // Bundles of 20 pieces, spread after spread, over the orders in turn.
    {
        Statement bundle(db, s("INSERT INTO datBind (makeID, BedNo, ColorID, SizeID, Qty, dateD) VALUES (?, ?, ?, ?, 20, ?)"));
        for (int b = 0; b < scale.bundles; ++b) {
            const int order = b % orders;
            const int round = b / orders;
            bundle.run({makeIds[order], 1 + round / 25, colourIds[round % 5], sizeIds[(round / 5) % 5],
                        firstDay.addDays(qint64(b) * scale.days / qMax(1, scale.bundles))});
        }
        done.bundles = scale.bundles;
    }

    const bool server = db.dialect().engine() == DbEngine::Postgres;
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
        // Hand work: each finisher records a step of an open order on each working day.
        Statement hand(db, s("INSERT INTO datHand (staffID, dateD, MakeID, PorderID, qty, rate) VALUES (?, ?, ?, ?, ?, 1)"));
        for (QDate day = firstDay; day <= lastDay; day = day.addDays(1)) {
            if (day.dayOfWeek() == 7)
                continue;
            for (int f : finishers) {
                hand.run({f, day, makeIds[pick(scale.openOrders)], scale.steps - 2 + pick(3), 20 * (1 + pick(10))});
                ++done.handRecords;
            }
        }
    } else {
        // Volume for the benchmarks: record i takes bundle i mod the bundles, the steps by turns, a worker
        // by turns and the day by its share of the span; the carried values are given as scanning gives them.
        const qint64 perDay = qMax<qint64>(1, scale.scans / scale.days);
        const QString series = server ? s("SELECT g - 1 AS i FROM generate_series(1, %1) g").arg(scale.scans)
                                      : s("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                                          "SELECT i FROM n")
                                            .arg(scale.scans);
        const QString day = server ? s("DATE '%1' + CAST(x.i / %2 AS integer)").arg(firstDay.toString(Qt::ISODate)).arg(perDay)
                                   : s("date('%1', '+' || (x.i / %2) || ' days')").arg(firstDay.toString(Qt::ISODate)).arg(perDay);
        const int printed = scale.steps - 3;
        db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate, makeID, qty, money) "
                 "SELECT x.i % %1 + 1, %2, b.bindID, o.PorderID, 1, b.makeID, b.Qty, b.Qty * o.price "
                 "FROM (%3) x JOIN datBind b ON b.bindID = x.i % %4 + 1 "
                 "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.PorderID = (x.i / %4) % %5 + 1")
                   .arg(scale.workers - scale.leftWorkers)
                   .arg(day, series)
                   .arg(scale.bundles)
                   .arg(printed));
        done.scans = scale.scans;
    }
    tx.commit();
    return done;
}

} // namespace factory
