/*
 * Builds the result tables of the piece-work reports: one day's output, an order's cutting and
 * step progress, its balance across department groups, a worker's month, workers' earnings against
 * rated pay, four workers side by side, free grouped statistics and exception tickets. Most piece
 * and money sums come from pieceSums, which sums scan and hand records apart and then together.
 * Ids in those sums are turned into codes and names through the Names registers, which key order
 * steps by stepKey. Rows are mostly ordered by code in collation order rather than by id. The
 * reports that take a date range first pass it through refuseReversed, which throws DbError with a
 * message for the user.
 */
#include "analysis/Analyses.h"

#include "data/Collation.h"

#include "data/DbError.h"
#include "data/Routines.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace analysis {

namespace {

// Shorthand to build QStrings from the UTF-8 literals used for the Chinese captions and messages.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// Packs an order id and a step id into one hash key: the order in the high 32 bits, the low 32
// bits of the step below. For example, order 3 and step 5 give 3·2^32+5 = 12884901893. The
// exceptions report splits keys back with >> 32 and & 0xffffffff, so the round trip holds only for
// step ids that fit in 32 bits.
qlonglong stepKey(qlonglong makeId, qlonglong porderId) { return (makeId << 32) | (porderId & 0xffffffff); }

// An order's code and planned quantity, kept by MakeID.
struct Order
{
    QString code;
    qlonglong qty = 0;
};
// A step of an order: its process name (empty when the LEFT JOIN finds no process), its piece
// price, and whether its ticket is printed (printt non-zero).
struct Step
{
    QString process;
    double price = 0;
    bool printed = false;
};
// A worker's code, department code (empty when no department matches), group number and whether
// fired.
struct Staff
{
    QString code, dept;
    int group = 0;
    bool fired = false;
};

// The registers the sums are named from, read whole (they are small beside the piece work).
struct Names
{
    QHash<qlonglong, Order> orders;
    // Keyed by stepKey(MakeID, PorderID).
    QHash<qlonglong, Step> steps;
    QHash<qlonglong, Staff> staff;

    // Reads every order; a later row with the same MakeID replaces the earlier one.
    void loadOrders(const Db &db)
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT MakeID, MakeCode, qty FROM objMake"));
        while (q.next())
            orders.insert(q.value(0).toLongLong(), {q.value(1).toString(), q.value(2).toLongLong()});
    }
    // Reads steps, with an optional SQL tail `where` and its bound values; with neither, every
    // step of every order is read.
    void loadSteps(const Db &db, const QString &where = {}, const QVariantList &binds = {})
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT o.MakeID, o.PorderID, p.ProcessCode, o.price, o.printt "
                                             "FROM objMakeOrder o LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID ") +
                                  where,
                              binds);
        while (q.next())
            steps.insert(stepKey(q.value(0).toLongLong(), q.value(1).toLongLong()),
                         {q.value(2).toString(), q.value(3).toDouble(), q.value(4).toInt() != 0});
    }
    // The steps of the orders `makes` only: a worker's month touches a few of hundreds of orders.
    void loadStepsOf(const Db &db, const QSet<qlonglong> &makes)
    {
        // The ids go in batches of 200 bound placeholders, so no statement carries more than 200
        // parameters. For example, 450 orders give three queries of 200, 200 and 50. An empty set
        // runs no query.
        const QList<qlonglong> ids(makes.cbegin(), makes.cend());
        for (qsizetype at = 0; at < ids.size(); at += 200) {
            const QList<qlonglong> part = ids.mid(at, 200);
            QVariantList binds;
            for (const qlonglong id : part)
                binds << id;
            // One "?" per id, joined into the IN list, with the values bound in the same order.
            QStringList marks(part.size(), QStringLiteral("?"));
            loadSteps(db, QStringLiteral("WHERE o.MakeID IN (%1)").arg(marks.join(QLatin1Char(','))), binds);
        }
    }
    // Reads every worker, fired ones included; each report decides whom to show.
    void loadStaff(const Db &db)
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT st.StaffID, st.StaffCode, d.deptCode, st.GroupNo, st.Firedd "
                                             "FROM objStaff st LEFT JOIN objDept d ON d.deptID = st.DeptID"));
        while (q.next())
            staff.insert(q.value(0).toLongLong(), {q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                                                   q.value(4).toInt() != 0});
    }
};

// Every row of `q`, its first `columns` values, and the orders (the first value) they name.
QList<QVariantList> readAll(QSqlQuery &q, int columns, QSet<qlonglong> *makes)
{
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << q.value(i);
        // The first column must be the order id, and `makes` must not be null; callers then load
        // the steps of only those orders.
        makes->insert(row[0].toLongLong());
        rows << std::move(row);
    }
    return rows;
}

// Pieces and money of scans and hand records grouped by `keys` (columns both tables have), each table read
// through its own index first.
QSqlQuery pieceSums(const Db &db, const QString &keys, const QString &where, const QVariantList &binds)
{
    // Each table is summed and grouped on its own with the same WHERE, and the two partial results
    // are then united and summed again. The outer rows hold the key columns first, then pieces,
    // then money.
    const QString part = QStringLiteral("SELECT %1, SUM(qty) AS qty, SUM(money) AS money FROM %2 WHERE %3 GROUP BY %1");
    const QString sql = QStringLiteral("SELECT %1, SUM(qty), SUM(money) FROM (%2 UNION ALL %3) t GROUP BY %1")
                            .arg(keys, part.arg(keys, QStringLiteral("datScan"), where),
                                 part.arg(keys, QStringLiteral("datHand"), where));
    // The WHERE text appears once per table, so its values are bound twice: first for datScan,
    // then for datHand.
    return db.exec(sql, binds + binds);
}

// The step number is padded to four characters and followed by the process: step 7 of "锁边" gives
// "7   锁边". The exceptions report reads the number back from these first four characters when
// sorting.
QString processText(int step, const QString &process) { return QString::number(step).leftJustified(4, QLatin1Char(' ')) + process; }

// A zero count becomes a null cell, which shows empty.
QVariant nonZero(qlonglong v) { return v == 0 ? QVariant() : QVariant(v); }

// Lack and rate appended to rows of (…, planned, done): `plannedColumn` and `doneColumn` index the row.
ResultTable withLackAndRate(const ResultTable &in, int plannedColumn, int doneColumn, const QString &lackCaption)
{
    QList<ResultColumn> columns = in.columns();
    columns << ResultColumn::integer(QStringLiteral("lackQty"), lackCaption)
            << ResultColumn::text(QStringLiteral("finishRate"), s("完成率"));
    ResultTable out(columns);
    for (int r = 0; r < in.rowCount(); ++r) {
        ResultTable::Row row = in.row(r);
        // Lack is planned minus done and goes negative when more is done than planned: planned 100
        // and done 120 give -20 and a rate of "120%".
        const qlonglong planned = row[plannedColumn].toLongLong(), done = row[doneColumn].toLongLong();
        row << QVariant(planned - done) << QVariant(finishRate(done, planned));
        out.addRow(std::move(row));
    }
    return out;
}

// Throws DbError with a message for the user when either date is missing or invalid, or when the
// range runs backwards; a one-day range passes.
void refuseReversed(const QDate &from, const QDate &to)
{
    if (!from.isValid() || !to.isValid())
        throw DbError(s("请选择日期。"));
    if (to < from)
        throw DbError(s("结束日期早于开始日期，请重新选择日期范围。"));
}

} // namespace

// The hint shown with the reports, pointing to the sort, filter and Excel export entries of the
// context menu.
QString helpText()
{
    return s("右键中快捷菜单中的“排序”、“筛选”、“导出至EXCEL”等等功能，能帮助您进行更进一步的分析。请灵活运用。");
}

// Done as a whole percentage of planned, as text; the result is empty when planned is zero or
// negative.
QString finishRate(qlonglong done, qlonglong planned)
{
    if (planned <= 0)
        return {};
    // The current rounding mode: to nearest, a half to the even neighbour.
    const double rate = std::nearbyint(double(done * 100) / double(planned));
    // For example, done 3 of planned 8 gives 300/8 = 37.5, which rounds to the even 38 and gives
    // "38%"; 1 of 8 gives 12.5 and so "12%".
    return QString::number(qlonglong(rate)) + QLatin1Char('%');
}

// One day's pieces per order step, with each step's running total, the order quantity, the lack
// and the rate, ordered by order code and step.
ResultTable dailyOutput(const Db &db, const QDate &day)
{
    ResultTable table({ResultColumn::text(QStringLiteral("MakeCode"), s("制单")),
                       ResultColumn::text(QStringLiteral("Process"), s("工序")),
                       ResultColumn::integer(QStringLiteral("DayQty"), s("本日完成")),
                       ResultColumn::integer(QStringLiteral("FinishQty"), s("累计完成")),
                       ResultColumn::integer(QStringLiteral("makeQty"), s("制单数")),
                       ResultColumn::integer(QStringLiteral("LackQty"), s("缺少数")),
                       ResultColumn::text(QStringLiteral("finishRate"), s("完成率"))});
    // An order step with pieces on the day: its order id, step id and the day's pieces, taken from
    // columns 0 to 2 of the sums.
    struct Done
    {
        qlonglong make, step, dayQty, finish = 0;
    };
    QList<Done> done;
    QSet<qlonglong> orders;
    {
        QSqlQuery q = pieceSums(db, QStringLiteral("makeID, PorderID"), QStringLiteral("dateD = ?"), {day});
        while (q.next()) {
            done.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()});
            orders.insert(done.last().make);
        }
    }
    // When nothing was done that day, the empty table is returned and no further query runs.
    if (done.isEmpty())
        return table;
    // The steps' output on every date: their running totals, for the orders worked on the day.
    QHash<qlonglong, qlonglong> finished;
    {
        // The orders are picked by the same day's scan and hand records, so running totals are
        // read only for the orders worked that day. A step without a row here counts 0 done.
        QSqlQuery q = db.exec(QStringLiteral("SELECT makeID, PorderID, qty FROM datStepDone WHERE makeID IN "
                                             "(SELECT makeID FROM datScan WHERE dateD = ? "
                                             "UNION SELECT MakeID FROM datHand WHERE dateD = ?)"),
                              {day, day});
        while (q.next())
            finished.insert(stepKey(q.value(0).toLongLong(), q.value(1).toLongLong()), q.value(2).toLongLong());
    }
    Names names;
    names.loadOrders(db);
    // Only the steps of the orders worked that day are loaded.
    names.loadStepsOf(db, orders);
    // By order code (pinyin) then step number: the codes are ranked once, the rows sorted by rank.
    QStringList codes;
    // Only orders found in the register get a rank; records of other orders are dropped below.
    for (const qlonglong make : std::as_const(orders))
        if (const auto order = names.orders.constFind(make); order != names.orders.cend())
            codes << order->code;
    std::sort(codes.begin(), codes.end(), [](const QString &a, const QString &b) { return collation::compare(a, b) < 0; });
    // A code's position in the sorted list becomes its rank; a code met twice keeps its later
    // position.
    QHash<QString, int> rank;
    for (const QString &code : std::as_const(codes))
        rank.insert(code, int(rank.size()));
    struct Line
    {
        int rank;
        qlonglong step;
        ResultTable::Row row;
    };
    QList<Line> lines;
    for (const Done &d : done) {
        const auto order = names.orders.constFind(d.make);
        const auto step = names.steps.constFind(stepKey(d.make, d.step));
        if (order == names.orders.cend() || step == names.steps.cend())
            continue; // a record without its order or step shows nowhere
        // Lack is the order quantity minus the running total, and the rate compares the same two
        // numbers. The day's pieces are shown but enter neither.
        const qlonglong finish = finished.value(stepKey(d.make, d.step));
        lines.append({rank.value(order->code), d.step,
                      {order->code, processText(int(d.step), step->process), d.dayQty, finish, order->qty,
                       order->qty - finish, finishRate(finish, order->qty)}});
    }
    // Sorts by rank, then by step id; the sort is stable, so rows with equal keys keep the query
    // order.
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.step < b.step;
    });
    for (Line &l : lines)
        table.addRow(std::move(l.row));
    return table;
}

namespace {

// Planned against cut pieces of one order, grouped by colour, size or both as the flags choose.
// The key columns come first, colour before size.
ResultTable cutTable(const Db &db, int makeId, bool byColor, bool bySize)
{
    QList<ResultColumn> columns;
    QStringList keys, joins, keyIds;
    if (byColor) {
        columns << ResultColumn::text(QStringLiteral("colorCode"), s("色号"));
        keys << QStringLiteral("c.ColorCode");
        keyIds << QStringLiteral("ColorID");
        joins << QStringLiteral("JOIN objColor c ON c.ColorID = a.ColorID");
    }
    if (bySize) {
        columns << ResultColumn::text(QStringLiteral("sizeCode"), s("尺码"));
        keys << QStringLiteral("z.sizeCode");
        keyIds << QStringLiteral("SizeID");
        joins << QStringLiteral("JOIN objSize z ON z.sizeID = a.SizeID");
    }
    // The number of key columns, which is also the index of the order quantity column; the cut
    // quantity follows it. With colour and size, for example, the keys sit at 0 and 1, makeQty at
    // 2 and cutQty at 3.
    const int planned = int(columns.size());
    columns << ResultColumn::integer(QStringLiteral("makeQty"), s("制单数"))
            << ResultColumn::integer(QStringLiteral("cutQty"), byColor && bySize ? s("已裁数") : s("裁剪数"));
    QStringList on;
    for (const QString &id : keyIds)
        on << QStringLiteral("b.%1 = a.%1").arg(id);
    // Planned pieces come from objMakeQty, and bundle pieces from datBind summed over the same id
    // columns and joined on them. MAX rather than SUM takes the cut total once per group: grouped
    // by colour only, a colour with three size rows joins the same cut sum to each, say 120 three
    // times, and SUM would give 360.
    const QString sql = QStringLiteral("SELECT %1, SUM(a.Qty), MAX(b.cutQty) FROM objMakeQty a %2 "
                                       "LEFT JOIN (SELECT %3, SUM(Qty) AS cutQty FROM datBind WHERE makeID = ? GROUP BY %3) b "
                                       "ON %4 WHERE a.MakeID = ? GROUP BY %1")
                            .arg(keys.join(QStringLiteral(", ")), joins.join(QLatin1Char(' ')),
                                 keyIds.join(QStringLiteral(", ")), on.join(QStringLiteral(" AND ")));
    // The order id is bound twice, once in the datBind subquery and once in the outer WHERE.
    // Groups without any bundle get a null cut quantity, which the lack reads as 0.
    ResultTable raw = ResultTable::fromQuery(db, sql, {makeId, makeId}, columns);
    // Orders the rows by their key texts in collation order, column by column.
    raw.sortRows([planned](const ResultTable::Row &a, const ResultTable::Row &b) {
        for (int k = 0; k < planned; ++k)
            if (const int c = collation::compare(a[k].toString(), b[k].toString()); c != 0)
                return c < 0;
        return false;
    });
    return withLackAndRate(raw, planned, planned + 1, s("尚缺"));
}

} // namespace

ResultTable progressCut(const Db &db, int makeId) { return cutTable(db, makeId, true, true); }
ResultTable progressSize(const Db &db, int makeId) { return cutTable(db, makeId, false, true); }
ResultTable progressColor(const Db &db, int makeId) { return cutTable(db, makeId, true, false); }

// Each step of an order with the order quantity and the pieces scanned and hand-entered for it, in
// step order; columns 2 and 3 feed the lack and the rate.
ResultTable progressProcess(const Db &db, int makeId)
{
    // The order id is bound three times. A step with no pieces gets a null finish quantity, read
    // as 0, so its lack is the full quantity and its rate "0%".
    ResultTable raw = ResultTable::fromQuery(
        db,
        QStringLiteral("SELECT o.PorderID, p.ProcessCode, m.qty, f.qty FROM objMakeOrder o "
                       "JOIN objMake m ON m.MakeID = o.MakeID "
                       "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID "
                       "LEFT JOIN (SELECT PorderID, SUM(qty) AS qty FROM (SELECT PorderID, qty FROM datScan WHERE makeID = ? "
                       "UNION ALL SELECT PorderID, qty FROM datHand WHERE MakeID = ?) u GROUP BY PorderID) f "
                       "ON f.PorderID = o.PorderID WHERE o.MakeID = ? ORDER BY o.PorderID"),
        {makeId, makeId, makeId},
        {ResultColumn::integer(QStringLiteral("PorderID"), s("工序号")),
         ResultColumn::text(QStringLiteral("ProcessCode"), s("工序名")),
         ResultColumn::integer(QStringLiteral("makeQty"), s("制单数")),
         ResultColumn::integer(QStringLiteral("finishQty"), s("已完成"))});
    return withLackAndRate(raw, 2, 3, s("尚缺"));
}

// Pieces of one order per step, spread over columns by department and group, over all dates or
// over one day.
ResultTable balance(const Db &db, int makeId, const std::optional<QDate> &day)
{
    Names names;
    names.loadStaff(db);
    QString where = QStringLiteral("makeID = ?");
    QVariantList binds{makeId};
    if (day) {
        where += QStringLiteral(" AND dateD = ?");
        binds << *day;
    }
    // Pieces per step and worker, then per step and department-and-group.
    using Group = std::pair<QString, int>;
    std::map<qlonglong, std::map<Group, qlonglong>> cells;
    // Serves as an ordered set of the department-and-group pairs that have pieces.
    std::map<Group, bool> groups;
    {
        QSqlQuery q = pieceSums(db, QStringLiteral("PorderID, staffID"), where, binds);
        while (q.next()) {
            // A worker missing from the register gets an empty Staff, so their pieces land in an
            // empty department with group 0, shown as "无部门0组".
            const Staff st = names.staff.value(q.value(1).toLongLong());
            const Group g{st.dept, st.group};
            cells[q.value(0).toLongLong()][g] += q.value(2).toLongLong();
            groups[g] = true;
        }
    }
    QList<Group> order;
    for (const auto &[g, _] : groups)
        order << g;
    // Columns are ordered by department code in collation order, then by group number.
    std::stable_sort(order.begin(), order.end(), [](const Group &a, const Group &b) {
        if (const int c = collation::compare(a.first, b.first); c != 0)
            return c < 0;
        return a.second < b.second;
    });
    QList<ResultColumn> columns{ResultColumn::integer(QStringLiteral("PorderID"), s("工序号")),
                                ResultColumn::text(QStringLiteral("ProcessCode"), s("工序"))};
    for (int i = 0; i < order.size(); ++i) {
        const QString dept = order[i].first.isEmpty() ? s("无部门") : order[i].first;
        // For example, department "A" with group 2 as the first column is named g1 and captioned
        // "A2组".
        columns << ResultColumn::integer(QStringLiteral("g%1").arg(i + 1), s("%1%2组").arg(dept).arg(order[i].second));
    }
    columns << ResultColumn::integer(QStringLiteral("total"), s("合计"));
    // The lack column exists only when no day is given; each row then gets the order quantity
    // minus the step's total.
    if (!day)
        columns << ResultColumn::integer(QStringLiteral("lackQty"), s("尚缺"));
    ResultTable table(columns);
    const qlonglong orderQty = db.scalar(QStringLiteral("SELECT qty FROM objMake WHERE MakeID = ?"), {makeId}).toLongLong();
    // Rows come from the order's steps, so pieces recorded for a step missing from objMakeOrder
    // appear in no row.
    QSqlQuery q = db.exec(QStringLiteral("SELECT o.PorderID, p.ProcessCode FROM objMakeOrder o "
                                         "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID WHERE o.MakeID = ? "
                                         "ORDER BY o.PorderID"),
                          {makeId});
    while (q.next()) {
        const qlonglong step = q.value(0).toLongLong();
        ResultTable::Row row{step, q.value(1).toString()};
        qlonglong total = 0;
        const auto it = cells.find(step);
        for (const Group &g : order) {
            // A step or group without pieces counts 0 and shows empty.
            const qlonglong v = it == cells.end() ? 0 : (it->second.count(g) ? it->second.at(g) : 0);
            total += v;
            row << nonZero(v);
        }
        row << nonZero(total);
        if (!day)
            row << QVariant(orderQty - total);
        table.addRow(std::move(row));
    }
    return table;
}

// One worker's pieces in a month: a line per order, process and price, a column per day, then
// pieces, price and money, closed by a totals row.
ResultTable monthDetail(const Db &db, int staffId, int year, int month)
{
    QList<ResultColumn> columns{ResultColumn::text(QStringLiteral("makeCode"), s("制单")),
                                ResultColumn::text(QStringLiteral("ProcessCode"), s("工序"))};
    for (int d = 1; d <= 31; ++d)
        columns << ResultColumn::integer(QStringLiteral("d%1").arg(d), QString::number(d));
    columns << ResultColumn::integer(QStringLiteral("Mtotal"), s("合计"))
            << ResultColumn::money(QStringLiteral("price"), s("工价"), 4)
            << ResultColumn::money(QStringLiteral("Mmoney"), s("金额"), 2);
    ResultTable table(columns);
    // Two text columns and 31 day columns at 2 to 32 put the total, price and money at 33, 34 and
    // 35.
    const int qtyColumn = 33, priceColumn = 34, moneyColumn = 35;

    const auto [first, last] = monthBounds(year, month);
    Names names;
    names.loadOrders(db);
    struct Line
    {
        QString make, process;
        double price;
        // Indexed by day of the month, 1 to 31; slot 0 stays unused.
        qlonglong days[32] = {};
        qlonglong qty = 0;
        double money = 0;
    };
    QList<Line> lines;
    QHash<QString, int> lineOf;
    qlonglong dayTotals[32] = {};
    qlonglong totalQty = 0;
    double totalMoney = 0;
    QSet<qlonglong> makes;
    QSqlQuery q = pieceSums(db, QStringLiteral("makeID, PorderID, dateD"),
                            QStringLiteral("staffID = ? AND dateD BETWEEN ? AND ?"), {staffId, first, last});
    // The five columns are order, step, date, pieces and money; the orders met are collected so
    // that only their steps are loaded next.
    const QList<QVariantList> sums = readAll(q, 5, &makes);
    names.loadStepsOf(db, makes);
    for (const QVariantList &r : sums) {
        const qlonglong make = r[0].toLongLong(), porder = r[1].toLongLong();
        const auto order = names.orders.constFind(make);
        const auto step = names.steps.constFind(stepKey(make, porder));
        if (order == names.orders.cend() || step == names.steps.cend())
            continue;
        // Lines merge by order code, process name and price, not by step id, so two steps of one
        // order with the same process and price share a line. The 0x1f separator keeps a code from
        // running into a process name, and 17 significant digits keep distinct prices apart.
        const QString key = order->code + QChar(0x1f) + step->process + QChar(0x1f) + QString::number(step->price, 'g', 17);
        int i = lineOf.value(key, -1);
        if (i < 0) {
            i = int(lines.size());
            lines.append({order->code, step->process, step->price});
            lineOf.insert(key, i);
        }
        const int day = dateValue(r[2]).day();
        const qlonglong qty = r[3].toLongLong();
        const double money = r[4].toDouble();
        // The day from the record's date, between 1 and 31, selects the slot.
        lines[i].days[day] += qty;
        lines[i].qty += qty;
        lines[i].money += money;
        dayTotals[day] += qty;
        totalQty += qty;
        totalMoney += money;
    }
    // Ordered by order code, then process, then price.
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
        if (const int c = collation::compare(a.make, b.make); c != 0)
            return c < 0;
        if (const int c = collation::compare(a.process, b.process); c != 0)
            return c < 0;
        return a.price < b.price;
    });
    for (const Line &l : lines) {
        ResultTable::Row row{l.make, l.process};
        for (int d = 1; d <= 31; ++d)
            row << nonZero(l.days[d]);
        // The price is the step's own price, and the money is the sum of the recorded money, which
        // need not equal pieces times price.
        row << nonZero(l.qty) << l.price << l.money;
        table.addRow(std::move(row));
    }
    // The totals row spans every column; cells left unset stay null.
    ResultTable::Row totals(columns.size());
    for (int d = 1; d <= 31; ++d)
        totals[1 + d] = nonZero(dayTotals[d]);
    // The one rule of totals rows: nothing to sum shows empty, a sum of 0 pieces shows 0.
    totals[qtyColumn] = lines.isEmpty() ? QVariant() : QVariant(totalQty);
    // Pieces that add up to 0 (a correction entered as negative pieces) have no average price.
    totals[priceColumn] = totalQty == 0 ? QVariant() : QVariant(totalMoney / double(totalQty));
    // The money total is empty only when no line was made. Together with the pieces total it gives
    // the average price above: 37.50 over 250 pieces gives 0.15.
    totals[moneyColumn] = lines.isEmpty() ? QVariant() : QVariant(totalMoney);
    table.setTotals(s("合计："), totals, 1);
    return table;
}

// Days in the range with both ends counted and the order of the dates ignored: the 1st to the 30th
// of a month gives 30.
int dayCount(const QDate &from, const QDate &to) { return int(std::llabs(from.daysTo(to))) + 1; }

// For each worker still employed: the rated monthly pay, its share for the range, the money
// actually earned, and the rise or fall as a fraction.
ResultTable ability(const Db &db, const QDate &from, const QDate &to)
{
    refuseReversed(from, to);
    ResultTable table({ResultColumn::text(QStringLiteral("staffCode"), s("姓名")),
                       ResultColumn::money(QStringLiteral("monthAbl"), s("月正常产值"), 2),
                       ResultColumn::money(QStringLiteral("PeriodAbl"), s("此期间正常预测产值"), 2),
                       ResultColumn::money(QStringLiteral("ActAbl"), s("此期间实际产值"), 2),
                       ResultColumn::decimal(QStringLiteral("ablRate"), s("增减率"), 2)});
    QHash<qlonglong, double> earned;
    {
        // The money per worker over the range is column 2 of the sums (key, pieces, money).
        QSqlQuery q = pieceSums(db, QStringLiteral("staffID"), QStringLiteral("dateD BETWEEN ? AND ?"), {from, to});
        while (q.next())
            earned.insert(q.value(0).toLongLong(), q.value(2).toDouble());
    }
    const int days = dayCount(from, to);
    // Firedd = 0 shows only workers still employed; earnings of fired workers are read but appear
    // in no row.
    QSqlQuery q = db.exec(QStringLiteral("SELECT StaffID, StaffCode, LevelSalary FROM objStaff WHERE Firedd = 0"));
    while (q.next()) {
        const double rated = q.value(2).toDouble();
        // Money arithmetic: kept to 4 decimals.
        const double period = std::round(days * rated / 30.0 * 10000.0) / 10000.0;
        const auto it = earned.constFind(q.value(0).toLongLong());
        const double act = it == earned.cend() ? 0.0 : *it;
        // For example, 1200 earned against 1000 gives 0.2. A worker with no pieces counts 0
        // earned, so the rate is -1 and the actual cell stays empty. Zero rated pay gives a rate
        // of 0.
        const double rate = period == 0.0 ? 0.0 : (act - period) / period;
        table.addRow({q.value(1).toString(), rated, period, it == earned.cend() ? QVariant() : QVariant(act), rate});
    }
    // Rows are ordered by worker name in collation order.
    table.sortRows([](const ResultTable::Row &a, const ResultTable::Row &b) {
        return collation::compare(a[0].toString(), b[0].toString()) < 0;
    });
    return table;
}

// Pieces of up to four workers side by side per order step over a range, with each worker's money
// in a totals row; a slot holding id 0 stays empty.
ResultTable compare(const Db &db, const QDate &from, const QDate &to, const std::array<int, 4> &staffIds,
                    const std::array<QString, 4> &names)
{
    refuseReversed(from, to);
    QList<ResultColumn> columns{ResultColumn::text(QStringLiteral("makeCode"), s("制单")),
                                ResultColumn::text(QStringLiteral("process"), s("工序"))};
    for (int k = 0; k < 4; ++k)
        columns << ResultColumn::integer(QStringLiteral("w%1").arg(k + 1), names[size_t(k)]);
    ResultTable table(columns);
    Names reg;
    reg.loadOrders(db);
    struct Line
    {
        QString make;
        int step;
        QString process;
        qlonglong qty[4] = {};
    };
    std::map<qlonglong, Line> lines;
    double money[4] = {};
    bool worked[4] = {};
    QSet<qlonglong> makes;
    // All four ids are bound in every case; a 0 slot matches only records with staff id 0, which
    // the loop below leaves uncounted.
    QSqlQuery q = pieceSums(db, QStringLiteral("makeID, PorderID, staffID"),
                            QStringLiteral("staffID IN (?, ?, ?, ?) AND dateD BETWEEN ? AND ?"),
                            {staffIds[0], staffIds[1], staffIds[2], staffIds[3], from, to});
    const QList<QVariantList> sums = readAll(q, 5, &makes);
    reg.loadStepsOf(db, makes);
    for (const QVariantList &r : sums) {
        const qlonglong make = r[0].toLongLong(), porder = r[1].toLongLong();
        const auto order = reg.orders.constFind(make);
        const auto step = reg.steps.constFind(stepKey(make, porder));
        if (order == reg.orders.cend() || step == reg.steps.cend())
            continue;
        // Lines are keyed by stepKey, so each order step gets one line however many of the workers
        // worked it; its names are filled on first sight.
        auto [it, fresh] = lines.try_emplace(stepKey(make, porder));
        if (fresh) {
            it->second.make = order->code;
            it->second.step = int(porder);
            it->second.process = processText(int(porder), step->process);
        }
        for (int k = 0; k < 4; ++k)
            if (staffIds[size_t(k)] != 0 && staffIds[size_t(k)] == r[2].toInt()) {
                it->second.qty[k] += r[3].toLongLong();
                money[k] += r[4].toDouble();
                worked[k] = true;
            }
    }
    // The map runs by order id; the lines are re-sorted by order code in collation order, then by
    // step id.
    QList<Line> sorted;
    for (auto &[_, l] : lines)
        sorted << l;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Line &a, const Line &b) {
        if (const int c = collation::compare(a.make, b.make); c != 0)
            return c < 0;
        return a.step < b.step;
    });
    for (const Line &l : sorted) {
        ResultTable::Row row{l.make, l.process};
        for (int k = 0; k < 4; ++k)
            row << (staffIds[size_t(k)] == 0 ? QVariant() : nonZero(l.qty[k]));
        table.addRow(std::move(row));
    }
    // The money of each worker, as text in yuan (the columns hold pieces).
    ResultTable::Row totals(columns.size());
    // A worker with records shows money even when it sums to 0, as "0.00元"; a worker with none
    // shows nothing.
    for (int k = 0; k < 4; ++k)
        if (worked[k])
            totals[2 + k] = QString::number(money[k], 'f', 2) + s("元");
    table.setTotals(s("金额合计"), totals, 1);
    return table;
}

// One row: the number of rows in the free table, the sum of its pieces column and the sum of its
// money column.
ResultTable FreeResult::summary() const
{
    ResultTable out({ResultColumn::integer(QStringLiteral("rows"), s("条数")), ResultColumn::integer(QStringLiteral("qty"), s("数量")),
                     ResultColumn::money(QStringLiteral("money"), s("金额"))});
    // A table without rows gives one row with a count of 0 and the pieces and money left empty.
    if (table.rowCount() == 0) {
        out.addRow({0});
        return out;
    }
    // The exact sums of the rows shown (money as the database keeps it), not a running binary total.
    ResultTable summed = table;
    // The columns are found by the texts "数量" and "金额", which freeStatistics uses as both names
    // and captions.
    summed.sumTotals(QString(), {s("数量"), s("金额")}, -1);
    const ResultTable::Row &sums = summed.totals();
    out.addRow({table.rowCount(), sums.value(table.columnIndex(s("数量"))), sums.value(table.columnIndex(s("金额")))});
    return out;
}

// Pieces and money over a range, grouped by any mix of date, order, process, department, group and
// worker as ticked in `dims`.
FreeResult freeStatistics(const Db &db, const QDate &from, const QDate &to, const Dimensions &dims)
{
    refuseReversed(from, to);
    QList<ResultColumn> columns;
    // Column names equal the captions, so summary() finds the pieces and money columns by these
    // texts.
    if (dims.date)
        columns << ResultColumn::date(s("日期"), s("日期"));
    if (dims.order)
        columns << ResultColumn::text(s("订单"), s("订单"));
    if (dims.process)
        columns << ResultColumn::text(s("工序"), s("工序"));
    if (dims.dept)
        columns << ResultColumn::text(s("部门"), s("部门"));
    if (dims.group)
        columns << ResultColumn::integer(s("班组"), s("班组"));
    if (dims.staff)
        columns << ResultColumn::text(s("工号"), s("工号"));
    // The number of key columns; pieces and money follow at keyCount and keyCount+1.
    const int keyCount = int(columns.size());
    columns << ResultColumn::integer(s("数量"), s("数量")) << ResultColumn::money(s("金额"), s("金额"), 2);
    FreeResult result{ResultTable(columns)};

    // Group the records by the keys the ticked names come from, then by the names.
    QStringList keys;
    if (dims.date)
        keys << QStringLiteral("dateD");
    // Order and process names both come from the order id, and process names also need the step
    // id. Department, group and worker all come from the worker id.
    if (dims.order || dims.process)
        keys << QStringLiteral("makeID");
    if (dims.process)
        keys << QStringLiteral("PorderID");
    if (dims.dept || dims.group || dims.staff)
        keys << QStringLiteral("staffID");
    Names names;
    // Whole registers are read, since the range may touch any order.
    names.loadOrders(db);
    names.loadSteps(db);
    if (dims.dept || dims.group || dims.staff)
        names.loadStaff(db);
    // With nothing ticked, grouping on the constant 1 gives a single row holding the range's
    // total.
    QSqlQuery q = keys.isEmpty()
                      ? pieceSums(db, QStringLiteral("1"), QStringLiteral("dateD BETWEEN ? AND ?"), {from, to})
                      : pieceSums(db, keys.join(QStringLiteral(", ")), QStringLiteral("dateD BETWEEN ? AND ?"), {from, to});
    // The index of the pieces sum: after the key columns, or after the single constant.
    const int sums = keys.isEmpty() ? 1 : int(keys.size());
    QHash<QString, int> rowOf;
    QList<ResultTable::Row> rows;
    while (q.next()) {
        int k = 0;
        ResultTable::Row row;
        QDate date;
        if (dims.date)
            date = dateValue(q.value(k++));
        qlonglong make = 0, porder = 0, staff = 0;
        if (dims.order || dims.process)
            make = q.value(k++).toLongLong();
        if (dims.process)
            porder = q.value(k++).toLongLong();
        if (dims.dept || dims.group || dims.staff)
            staff = q.value(k++).toLongLong();
        // When an order or process is shown, records of an order missing from the register are
        // dropped.
        if ((dims.order || dims.process) && !names.orders.contains(make))
            continue;
        if (dims.date)
            row << date;
        if (dims.order)
            row << names.orders.value(make).code;
        // A process ticked without its order still groups by order in SQL, but rows merge below by
        // the shown names, so the same process of different orders becomes one row.
        if (dims.process)
            row << names.steps.value(stepKey(make, porder)).process;
        // An unknown worker gets an empty Staff, so the department, group and worker cells come
        // out null.
        const Staff st = names.staff.value(staff);
        if (dims.dept)
            row << (st.dept.isEmpty() ? QVariant() : QVariant(st.dept));
        if (dims.group)
            row << (names.staff.contains(staff) ? QVariant(st.group) : QVariant());
        if (dims.staff)
            row << (names.staff.contains(staff) ? QVariant(st.code) : QVariant());
        // The sums are read before the null check. A null pieces sum means no record, and such a
        // row adds neither to the table nor to the totals.
        const qlonglong qty = q.value(sums).toLongLong();
        const double money = q.value(sums + 1).toDouble();
        if (q.value(sums).isNull())
            continue; // nothing in the range
        // The grand totals grow per SQL row, whether or not the row merges below.
        result.qty += qty;
        result.money += money;
        // Several id groups can show the same names, such as two workers of one department when
        // only department is ticked; rows merge by the shown values joined with 0x1f.
        QString key;
        for (const QVariant &v : row)
            key += v.toString() + QChar(0x1f);
        const int i = rowOf.value(key, -1);
        if (i < 0) {
            rowOf.insert(key, int(rows.size()));
            row << qty << money;
            rows << row;
        } else {
            // A merged row adds its pieces and money to the row first made for those names.
            rows[i][keyCount] = rows[i][keyCount].toLongLong() + qty;
            rows[i][keyCount + 1] = rows[i][keyCount + 1].toDouble() + money;
        }
    }
    // Sorts on each key column in turn: dates and group numbers by value, texts in collation
    // order.
    std::stable_sort(rows.begin(), rows.end(), [&](const ResultTable::Row &a, const ResultTable::Row &b) {
        for (int k = 0; k < keyCount; ++k) {
            const auto type = columns[k].type;
            int c = 0;
            if (type == ResultColumn::Type::Date)
                c = a[k].toDate() < b[k].toDate() ? -1 : (b[k].toDate() < a[k].toDate() ? 1 : 0);
            else if (type == ResultColumn::Type::Integer)
                c = a[k].toInt() < b[k].toInt() ? -1 : (b[k].toInt() < a[k].toInt() ? 1 : 0);
            else
                c = collation::compare(a[k].toString(), b[k].toString());
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    for (auto &row : rows)
        result.table.addRow(std::move(row));
    return result;
}

// The help for the exception report, naming its three kinds of record and what to check for each.
QString exceptionsHelpText()
{
    return s("异常工票列出所选期间内三类需要核对的记录：\n"
             "一票多记：同一张工票（同一扎、同一工序）被记给了不止一位员工或不止一天。"
             "请核对工票原件，删除多记的一条，以免重复计薪。\n"
             "漏扫前道：同一扎的后道打印工序已扫描，而前面某道打印工序还没有扫描记录。"
             "请查找该工票是否遗失或未交回，或是否被扫错工序。\n"
             "手工超量：无工票计件中某工序录入的件数合计超过了制单数。"
             "请核对手工录入的件数，更正多录或录错工序的记录。\n"
             "右键中快捷菜单中的“排序”、“导出至EXCEL”能帮助您进一步核对。");
}

// Exceptions over a range: tickets recorded more than once, printed steps skipped below a later
// scanned one, and hand-entered pieces beyond the order quantity.
ResultTable exceptions(const Db &db, const QDate &from, const QDate &to)
{
    refuseReversed(from, to);
    ResultTable table({ResultColumn::text(QStringLiteral("kind"), s("类别")),
                       ResultColumn::text(QStringLiteral("makeCode"), s("制单")),
                       ResultColumn::integer(QStringLiteral("bindID"), s("扎号")),
                       ResultColumn::text(QStringLiteral("process"), s("工序")),
                       ResultColumn::text(QStringLiteral("staff"), s("员工")),
                       ResultColumn::text(QStringLiteral("days"), s("日期")),
                       ResultColumn::integer(QStringLiteral("qty"), s("件数"))});
    Names names;
    names.loadOrders(db);
    names.loadSteps(db);
    names.loadStaff(db);
    // Dates are sorted, their duplicates dropped, written as year-month-day without padding and
    // joined with "、".
    const auto joinDays = [](QList<QDate> days) {
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
        QStringList out;
        for (const QDate &d : days)
            out << d.toString(QStringLiteral("yyyy-M-d"));
        return out.join(QStringLiteral("、"));
    };
    // Workers' names by pinyin: every name ranked once, the lists sorted by rank.
    QHash<QString, int> staffRank;
    {
        QStringList all;
        for (const Staff &st : std::as_const(names.staff))
            all << st.code;
        std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return collation::compare(a, b) < 0; });
        for (const QString &code : std::as_const(all))
            staffRank.insert(code, int(staffRank.size()));
    }
    // Worker codes are deduplicated and ordered by rank. Codes without a rank (-1) come first, and
    // equal ranks fall back to plain string order.
    const auto joinSorted = [&staffRank](QStringList list) {
        list.removeDuplicates();
        std::sort(list.begin(), list.end(), [&](const QString &a, const QString &b) {
            const int ra = staffRank.value(a, -1), rb = staffRank.value(b, -1);
            return ra != rb ? ra < rb : a < b;
        });
        return list.join(QStringLiteral("、"));
    };
    struct Scan
    {
        qlonglong step, staff;
        QDate day;
        qlonglong qty;
    };
    struct Bundle
    {
        qlonglong make = 0;
        QList<Scan> scans;
    };
    // The bundles to look at: those the database keeps apart as having a ticket recorded more than once or
    // a printed step without a scan below the last one scanned, with a scan in the range. Only those
    // bundles are read whole and checked exactly below.
    std::map<qlonglong, Bundle> bundles;
    {
        // Bundles come from datScanIssue and are kept only if one of their scans falls in the
        // range; operator[] inserts an empty Bundle for each id.
        QSqlQuery q = db.exec(QStringLiteral("SELECT i.bindID FROM datScanIssue i WHERE EXISTS (SELECT 1 FROM datScan s "
                                             "WHERE s.bindID = i.bindID AND s.dateD BETWEEN ? AND ?)"),
                              {from, to});
        while (q.next())
            bundles[q.value(0).toLongLong()];
    }
    {
        // One prepared statement is reused for each bundle. Every scan of the bundle is read
        // whatever its date, so duplicates and gaps across the range's edge are seen.
        Statement scans(db, QStringLiteral("SELECT PorderID, staffID, dateD, qty, makeID FROM datScan WHERE bindID = ?"));
        for (auto &[bindId, b] : bundles) {
            QSqlQuery &q = scans.exec({bindId});
            while (q.next()) {
                // The bundle's order is taken from its scans; a bundle whose order is missing from
                // the register is skipped below.
                b.make = q.value(4).toLongLong();
                b.scans.append({q.value(0).toLongLong(), q.value(1).toLongLong(), dateValue(q.value(2)), q.value(3).toLongLong()});
            }
        }
    }
    QHash<qlonglong, QList<qlonglong>> printedSteps; // per order, ascending
    // The printed steps of each order come back out of the packed keys: the high half is the
    // order, the low half the step.
    for (auto it = names.steps.cbegin(); it != names.steps.cend(); ++it)
        if (it->printed)
            printedSteps[it.key() >> 32] << (it.key() & 0xffffffff);
    for (auto &list : printedSteps)
        std::sort(list.begin(), list.end());
    const auto inRange = [&](const QDate &d) { return d >= from && d <= to; };
    const auto stepText = [&](qlonglong make, qlonglong step) {
        return processText(int(step), names.steps.value(stepKey(make, step)).process);
    };
    for (const auto &[bindId, b] : bundles) {
        const auto order = names.orders.constFind(b.make);
        if (order == names.orders.cend())
            continue;
        // Scans are grouped by step id, as pointers into b.scans, which stays unchanged while they
        // are used.
        std::map<qlonglong, QList<const Scan *>> byStep;
        for (const Scan &sc : b.scans)
            byStep[sc.step] << &sc;
        // The same ticket recorded more than once, one of the records in the range.
        for (const auto &[step, list] : byStep) {
            // A step with one scan, or whose scans all lie outside the range, gives no row.
            // Otherwise one row lists all its workers and days with the summed pieces.
            if (list.size() < 2 || std::none_of(list.begin(), list.end(), [&](const Scan *sc) { return inRange(sc->day); }))
                continue;
            QStringList staff;
            QList<QDate> days;
            qlonglong qty = 0;
            for (const Scan *sc : list) {
                staff << names.staff.value(sc->staff).code;
                days << sc->day;
                qty += sc->qty;
            }
            table.addRow({s("一票多记"), order->code, bindId, stepText(b.make, step), joinSorted(staff), joinDays(days), qty});
        }
        // An earlier printed step without a scan below a later one scanned in the range.
        qlonglong lastInRange = -1;
        QStringList staff;
        QList<QDate> days;
        qlonglong qty = 0;
        // Only printed steps scanned in the range count here. The highest of them is the bound,
        // their workers and days are listed, and the pieces are those of the last such scan in
        // read order.
        for (const Scan &sc : b.scans)
            if (inRange(sc.day) && names.steps.value(stepKey(b.make, sc.step)).printed) {
                lastInRange = std::max(lastInRange, sc.step);
                staff << names.staff.value(sc.staff).code;
                days << sc.day;
                qty = sc.qty;
            }
        // With no printed step scanned in the range, the gap check is skipped.
        if (lastInRange < 0)
            continue;
        // Printed steps ascend, so the loop stops at the bound, and each one below it without a
        // scan on any date gives a row. With printed steps 1, 3 and 5, step 5 scanned in the range
        // and step 3 never scanned, step 3 gets a row, while step 1, scanned, gets none.
        for (const qlonglong step : printedSteps.value(b.make)) {
            if (step >= lastInRange)
                break;
            if (byStep.count(step))
                continue;
            table.addRow({s("漏扫前道"), order->code, bindId, stepText(b.make, step), joinSorted(staff), joinDays(days), qty});
        }
    }
    // Hand-entered pieces of a step beyond the order quantity, some of them entered in the range.
    {
        struct Hand
        {
            qlonglong qty = 0;
            QStringList staff;
            QList<QDate> days;
        };
        // The hand-entered pieces of each step entered in the range, from the order index; only the steps
        // over their order's quantity are read record by record.
        std::map<qlonglong, Hand> steps;
        // Each step with a hand record in the range is summed over all its hand records of any
        // date; only sums above the order quantity are kept.
        QSqlQuery q = db.exec(QStringLiteral("SELECT h.MakeID, h.PorderID, SUM(h.qty) FROM datHand h JOIN "
                                             "(SELECT DISTINCT MakeID, PorderID FROM datHand WHERE dateD BETWEEN ? AND ?) r "
                                             "ON r.MakeID = h.MakeID AND r.PorderID = h.PorderID GROUP BY h.MakeID, h.PorderID"),
                              {from, to});
        while (q.next()) {
            const auto order = names.orders.constFind(q.value(0).toLongLong());
            if (order != names.orders.cend() && q.value(2).toLongLong() > order->qty)
                steps[stepKey(q.value(0).toLongLong(), q.value(1).toLongLong())].qty = q.value(2).toLongLong();
        }
        // Every hand record of each kept step is read for its worker and date, with the key split
        // back into order and step.
        Statement records(db, QStringLiteral("SELECT staffID, dateD FROM datHand WHERE MakeID = ? AND PorderID = ?"));
        for (auto &[key, h] : steps) {
            QSqlQuery &r = records.exec({key >> 32, key & 0xffffffff});
            while (r.next()) {
                h.staff << names.staff.value(r.value(0).toLongLong()).code;
                h.days << dateValue(r.value(1));
            }
        }
        for (auto &[key, h] : steps) {
            const qlonglong make = key >> 32, step = key & 0xffffffff;
            const auto order = names.orders.constFind(make);
            if (order == names.orders.cend() || h.qty <= order->qty)
                continue;
            // Hand records have no bundle, so the bundle cell is null.
            table.addRow({s("手工超量"), order->code, QVariant(), stepText(make, step), joinSorted(h.staff), joinDays(h.days), h.qty});
        }
    }
    // Sorts by order code, then by bundle id (a null bundle reads as 0, so an order's hand rows
    // come first), then by the step number taken back from the first four characters of the
    // process text.
    table.sortRows([](const ResultTable::Row &a, const ResultTable::Row &b) {
        if (const int c = collation::compare(a[1].toString(), b[1].toString()); c != 0)
            return c < 0;
        if (a[2].toLongLong() != b[2].toLongLong())
            return a[2].toLongLong() < b[2].toLongLong();
        return a[3].toString().left(4).trimmed().toInt() < b[3].toString().left(4).trimmed().toInt();
    });
    return table;
}

} // namespace analysis

namespace analysis {

// The planned quantity of an order, from objMake.
qlonglong orderQuantity(const Db &db, int makeId)
{
    return db.scalar(QStringLiteral("SELECT qty FROM objMake WHERE MakeID = ?"), {makeId}).toLongLong();
}

} // namespace analysis
