// The production analyses of orders: the day's output, an order's progress and its line balance.
#include "analysis/AnalysisKit.h"
#include "data/rules/Collation.h"
#include "data/rules/Routines.h"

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

using namespace kit;

// A fixed hint about the table's right-click menu.
QString helpText()
{
    return s("右键中快捷菜单中的“排序”、“筛选”、“导出至EXCEL”等等功能，能帮助您进行更进一步的分析。请灵活运用。");
}

// Null when nothing is planned, so no rate can show a division by zero. Examples: 1 of 8 is 12.5,
// which rounds to 12, and 3 of 8 is 37.5, which rounds to 38. done * 100 is taken in 64-bit before
// the division.
QVariant finishPercent(qlonglong done, qlonglong planned)
{
    if (planned <= 0)
        return {};
    // The current rounding mode: to nearest, a half to the even neighbour.
    return qlonglong(std::nearbyint(double(done * 100) / double(planned)));
}

// The same rounded percent as text with a percent sign, or empty when there is no plan.
QString finishRate(qlonglong done, qlonglong planned)
{
    const QVariant rate = finishPercent(done, planned);
    return rate.isNull() ? QString() : QString::number(rate.toLongLong()) + QLatin1Char('%');
}

namespace kit {

// Duplicates collapse through the set. The distinct texts are sorted by collation and ranked 0, 1,
// 2 and so on. Texts that collate equal still get distinct consecutive ranks.
QHash<QString, int> collationRanks(const QStringList &texts)
{
    QStringList distinct = QSet<QString>(texts.cbegin(), texts.cend()).values();
    std::sort(distinct.begin(), distinct.end(), [](const QString &a, const QString &b) { return collation::compare(a, b) < 0; });
    QHash<QString, int> rank;
    for (const QString &text : std::as_const(distinct))
        rank.insert(text, int(rank.size()));
    return rank;
}

} // namespace kit

// Lists each order step worked on `day` with that day's pieces beside its running total, the order
// quantity, what is lacking and the finish rate. Rows are sorted by order code, then step.
ResultTable dailyOutput(const Db &db, const QDate &day)
{
    ResultTable table({ResultColumn::text(QStringLiteral("MakeCode"), s("制单")),
                       ResultColumn::text(QStringLiteral("Process"), s("工序")),
                       ResultColumn::integer(QStringLiteral("DayQty"), s("本日完成")),
                       ResultColumn::integer(QStringLiteral("FinishQty"), s("累计完成")),
                       ResultColumn::integer(QStringLiteral("makeQty"), s("制单数")),
                       ResultColumn::integer(QStringLiteral("LackQty"), s("缺少数")),
                       ResultColumn::percent(QStringLiteral("finishRate"), s("完成率"))});
    struct Done
    {
        qlonglong make, step, dayQty, finish = 0;
    };
    QList<Done> done;
    QSet<qlonglong> orders;
    {
        // The day's sums by order and step: the two key columns, then the quantity.
        QSqlQuery q = stepDaySums(db, QStringLiteral("makeID, PorderID"), QStringLiteral("dateD = ?"), {day});
        while (q.next()) {
            done.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong()});
            orders.insert(done.last().make);
        }
    }
    // With no work that day, the table has its columns and no rows.
    if (done.isEmpty())
        return table;
    // The steps' output on every date: their running totals, for the orders worked on the day.
    QHash<qlonglong, qlonglong> finished;
    {
        // The done records of every step of the orders worked that day. A step with no record
        // reads 0 below.
        QSqlQuery q = db.exec(QStringLiteral("SELECT makeID, PorderID, qty FROM datStepDone WHERE makeID IN "
                                             "(SELECT makeID FROM datStepDay WHERE dateD = ?)"),
                              {day});
        while (q.next())
            finished.insert(stepKey(q.value(0).toLongLong(), q.value(1).toLongLong()), q.value(2).toLongLong());
    }
    Names names;
    // Names are loaded only for the orders that appear, not the whole register.
    names.loadOrdersAndStepsOf(db, orders);
    // By order code (pinyin) then step number: the codes are ranked once, the rows sorted by rank.
    QStringList codes;
    for (const qlonglong make : std::as_const(orders))
        if (const auto order = names.orders.constFind(make); order != names.orders.cend())
            codes << order->code;
    std::sort(codes.begin(), codes.end(), [](const QString &a, const QString &b) { return collation::compare(a, b) < 0; });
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
        const qlonglong finish = finished.value(stepKey(d.make, d.step));
        // The lacking quantity goes negative when a step has finished more than the order
        // quantity.
        lines.append({rank.value(order->code), d.step,
                      {order->code, processText(int(d.step), step->process), d.dayQty, finish, order->qty,
                       order->qty - finish, finishPercent(finish, order->qty)}});
    }
    // Stable, so rows with equal rank and step keep the order the query gave them.
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.step < b.step;
    });
    for (Line &l : lines)
        table.addRow(std::move(l.row));
    return table;
}

namespace {

// Compares planned and cut quantities by colour and/or size. `planned` is the number of key
// columns and also the index of the planned-quantity column. Size is always the last key, being
// added after colour.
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
    const int planned = int(columns.size());
    columns << ResultColumn::integer(QStringLiteral("makeQty"), s("制单数"))
            << ResultColumn::integer(QStringLiteral("cutQty"), byColor && bySize ? s("已裁数") : s("裁剪数"));
    QStringList on;
    for (const QString &id : keyIds)
        on << QStringLiteral("b.%1 = a.%1").arg(id);
    // `a` sums the planned quantity per key, and `b` sums the bound (cut) quantity per colour/size
    // id. MAX picks the one cut total joined to each group. makeId is bound twice: first for the
    // subquery, then for the outer WHERE.
    const QString sql = QStringLiteral("SELECT %1, SUM(a.Qty), MAX(b.cutQty) FROM objMakeQty a %2 "
                                       "LEFT JOIN (SELECT %3, SUM(Qty) AS cutQty FROM datBind WHERE makeID = ? GROUP BY %3) b "
                                       "ON %4 WHERE a.MakeID = ? GROUP BY %1")
                            .arg(keys.join(QStringLiteral(", ")), joins.join(QLatin1Char(' ')),
                                 keyIds.join(QStringLiteral(", ")), on.join(QStringLiteral(" AND ")));
    ResultTable raw = ResultTable::fromQuery(db, sql, {makeId, makeId}, columns);
    // Colours by name; sizes in the order of the size register (S, M, L, XL), not by their letters.
    QHash<QString, qlonglong> sizeRank;
    if (bySize) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT sizeCode, sizeID FROM objSize"), {});
        // A size's rank is its ID, so sizes absent from the register rank 0 and sort first.
        while (q.next())
            sizeRank.insert(q.value(0).toString(), q.value(1).toLongLong());
    }
    const int sizeAt = bySize ? planned - 1 : -1;
    raw.sortRows([planned, sizeAt, &sizeRank](const ResultTable::Row &a, const ResultTable::Row &b) {
        for (int k = 0; k < planned; ++k) {
            if (k == sizeAt) {
                const qlonglong ra = sizeRank.value(a[k].toString()), rb = sizeRank.value(b[k].toString());
                if (ra != rb)
                    return ra < rb;
                continue;
            }
            if (const int c = collation::compare(a[k].toString(), b[k].toString()); c != 0)
                return c < 0;
        }
        return false;
    });
    // The planned and cut columns are the two right after the keys.
    return withLackAndRate(raw, planned, planned + 1, s("尚缺"));
}

} // namespace

// The three cut views differ only in which keys they group by.
ResultTable progressCut(const Db &db, int makeId) { return cutTable(db, makeId, true, true); }
ResultTable progressSize(const Db &db, int makeId) { return cutTable(db, makeId, false, true); }
ResultTable progressColor(const Db &db, int makeId) { return cutTable(db, makeId, true, false); }

ResultTable progressProcess(const Db &db, int makeId)
{
    // Done pieces per step add scanned and hand-entered records, and UNION ALL keeps equal rows
    // from both. makeId fills all three placeholders. Steps with no records read a null finish
    // quantity.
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
    // The plan and finish columns are at 2 and 3.
    return withLackAndRate(raw, 2, 3, s("尚缺"));
}

ResultTable openOrderSteps(const Db &db)
{
    // Orders with stopp = 0 only. ORDER BY MakeID keeps each order's steps consecutive, which the
    // blocks below rely on.
    ResultTable raw = ResultTable::fromQuery(
        db,
        QStringLiteral("SELECT m.MakeCode, m.StyleCode, o.PorderID, p.ProcessCode, m.qty, d.qty FROM objMake m "
                       "JOIN objMakeOrder o ON o.MakeID = m.MakeID LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID "
                       "LEFT JOIN datStepDone d ON d.makeID = o.MakeID AND d.PorderID = o.PorderID WHERE m.stopp = 0 "
                       "ORDER BY m.MakeID, o.PorderID"),
        {},
        {ResultColumn::text(QStringLiteral("MakeCode"), s("制单")), ResultColumn::text(QStringLiteral("StyleCode"), s("款式号")),
         ResultColumn::integer(QStringLiteral("PorderID"), s("工序号")),
         ResultColumn::text(QStringLiteral("ProcessCode"), s("工序名")),
         ResultColumn::integer(QStringLiteral("makeQty"), s("制单数")),
         ResultColumn::integer(QStringLiteral("finishQty"), s("已完成"))});
    // Each order's steps come together and in order; the orders are then put in order as blocks (a few
    // hundred texts compared, not every step): the board asks several times a second.
    struct Block
    {
        QString code;
        int first, end;
    };
    std::vector<Block> blocks;
    for (int r = 0; r < raw.rowCount(); ++r) {
        const QString code = raw.value(r, 0).toString();
        if (blocks.empty() || blocks.back().code != code)
            blocks.push_back({code, r, r + 1});
        else
            blocks.back().end = r + 1;
    }
    // Stable, so orders with equal codes keep their MakeID order.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block &a, const Block &b) { return collation::less(a.code, b.code); });
    ResultTable ordered(raw.columns());
    for (const Block &b : blocks)
        for (int r = b.first; r < b.end; ++r)
            ordered.addRow(raw.row(r));
    // The plan and done columns are at 4 and 5.
    return withLackAndRate(ordered, 4, 5, s("尚缺"));
}

// Builds a step-by-group table of pieces for one order, over one day or, with no day, its whole
// history. Only the whole-order view adds the lacking quantity and marks the bottleneck.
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
    // Used only as the set of groups met; the map's own order is replaced by the collation sort
    // below.
    std::map<Group, bool> groups;
    {
        QSqlQuery q = stepDaySums(db, QStringLiteral("PorderID, staffID"), where, binds);
        while (q.next()) {
            // An unknown worker gets the default value, so that worker's pieces land in the
            // default group.
            const Staff st = names.staff.value(q.value(1).toLongLong());
            const Group g{st.dept, st.group};
            cells[q.value(0).toLongLong()][g] += q.value(2).toLongLong();
            groups[g] = true;
        }
    }
    QList<Group> order;
    for (const auto &[g, _] : groups)
        order << g;
    std::stable_sort(order.begin(), order.end(), [](const Group &a, const Group &b) {
        if (const int c = collation::compare(a.first, b.first); c != 0)
            return c < 0;
        return a.second < b.second;
    });
    QList<ResultColumn> columns{ResultColumn::integer(QStringLiteral("PorderID"), s("工序号")),
                                ResultColumn::text(QStringLiteral("ProcessCode"), s("工序"))};
    for (int i = 0; i < order.size(); ++i) {
        // A group with no department gets a fixed label in its header.
        const QString dept = order[i].first.isEmpty() ? s("无部门") : order[i].first;
        columns << ResultColumn::integer(QStringLiteral("g%1").arg(i + 1), s("%1%2组").arg(dept).arg(order[i].second));
    }
    columns << ResultColumn::integer(QStringLiteral("total"), s("合计"));
    if (!day)
        columns << ResultColumn::integer(QStringLiteral("lackQty"), s("尚缺")) << ResultColumn::text(QStringLiteral("bottleneck"), s("瓶颈"));
    ResultTable table(columns);
    const qlonglong orderQty = db.scalar(QStringLiteral("SELECT qty FROM objMake WHERE MakeID = ?"), {makeId}).toLongLong();
    // The rows follow the routing, so steps with no pieces still get a row.
    QSqlQuery q = db.exec(QStringLiteral("SELECT o.PorderID, p.ProcessCode FROM objMakeOrder o "
                                         "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID WHERE o.MakeID = ? "
                                         "ORDER BY o.PorderID"),
                          {makeId});
    QList<qlonglong> totals;
    while (q.next()) {
        const qlonglong step = q.value(0).toLongLong();
        ResultTable::Row row{step, q.value(1).toString()};
        qlonglong total = 0;
        const auto it = cells.find(step);
        for (const Group &g : order) {
            // count before at, so looking a group up never inserts it into the map.
            const qlonglong v = it == cells.end() ? 0 : (it->second.count(g) ? it->second.at(g) : 0);
            total += v;
            row << nonZero(v);
        }
        row << nonZero(total);
        if (!day)
            row << QVariant(orderQty - total) << QVariant(QString());
        totals << total;
        table.addRow(std::move(row));
    }
    // The whole order's step that holds the line, as the board and 制单进度 mark it.
    if (const int neck = day ? -1 : bottleneck(totals); neck >= 0) {
        ResultTable marked(table.columns());
        for (int r = 0; r < table.rowCount(); ++r) {
            ResultTable::Row row = table.row(r);
            if (r == neck)
                row.last() = s("瓶颈");
            marked.addRow(std::move(row));
        }
        return marked;
    }
    return table;
}

// Reads the same quantity as `balance` reads for its lacking column.
qlonglong orderQuantity(const Db &db, int makeId)
{
    return db.scalar(QStringLiteral("SELECT qty FROM objMake WHERE MakeID = ?"), {makeId}).toLongLong();
}

} // namespace analysis
