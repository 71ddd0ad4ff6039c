// The analyses of workers: a worker's month, output against ability, workers compared.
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

// Builds one worker's month as a grid of order, process and pieces per day. Each summed entry from
// forEachStepSum lands on a line keyed by order code, process and price, so the same process at
// two prices stays on two lines. The day columns, each line's total and money, and the totals row
// are all filled in the same pass.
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
    // Two text columns come first and day d sits at column 1 + d, so day 31 is column 32 and the
    // three trailing columns follow at 33, 34 and 35; adding a column before them means changing
    // these numbers.
    const int qtyColumn = 33, priceColumn = 34, moneyColumn = 35;

    const auto [first, last] = monthBounds(year, month);
    // The arrays have 32 slots so that a day of the month from 1 to 31 indexes them directly; slot
    // 0 stays 0 and is never shown.
    struct Line
    {
        QString make, process;
        double price;
        qlonglong days[32] = {};
        qlonglong qty = 0;
        double money = 0;
    };
    QList<Line> lines;
    QHash<QString, int> lineOf;
    qlonglong dayTotals[32] = {};
    qlonglong totalQty = 0;
    double totalMoney = 0;
    // Rows are grouped by dateD for this worker between the month's first and last dates; each
    // callback row holds the date in r[2], the pieces in r[3] and the money in r[4].
    forEachStepSum(db, QStringLiteral("dateD"), QStringLiteral("staffID = ? AND dateD BETWEEN ? AND ?"),
                   {staffId, first, last}, [&](const QVariantList &r, const Order &order, const Step &step) {
        // The 0x1f separator keeps fields from running together: code "A1" with process "2x" and
        // code "A" with process "12x" would otherwise both read "A12x". Printing the price with 17
        // significant digits keeps two different doubles on separate lines.
        const QString key = order.code + QChar(0x1f) + step.process + QChar(0x1f) + QString::number(step.price, 'g', 17);
        // lineOf maps a key to its index in lines; -1 means the key is new, and the new line
        // starts with zero days, pieces and money.
        int i = lineOf.value(key, -1);
        if (i < 0) {
            i = int(lines.size());
            lines.append({order.code, step.process, step.price});
            lineOf.insert(key, i);
        }
        const int day = dateValue(r[2]).day();
        const qlonglong qty = r[3].toLongLong();
        const double money = r[4].toDouble();
        // Pieces and money go both to the line and to the running day and month totals, so the
        // totals row needs no second pass.
        lines[i].days[day] += qty;
        lines[i].qty += qty;
        lines[i].money += money;
        dayTotals[day] += qty;
        totalQty += qty;
        totalMoney += money;
    });
    QStringList makes, processes;
    for (const Line &l : std::as_const(lines)) {
        makes << l.make;
        processes << l.process;
    }
    // Ranks follow the collation order of the codes and processes; lines sort by order rank, then
    // process rank, then price, so one process at 0.3 and at 0.35 shows the cheaper line first.
    const QHash<QString, int> makeRank = collationRanks(makes), processRank = collationRanks(processes);
    std::stable_sort(lines.begin(), lines.end(), [&](const Line &a, const Line &b) {
        if (const int x = makeRank.value(a.make), y = makeRank.value(b.make); x != y)
            return x < y;
        if (const int x = processRank.value(a.process), y = processRank.value(b.process); x != y)
            return x < y;
        return a.price < b.price;
    });
    for (const Line &l : lines) {
        ResultTable::Row row{l.make, l.process};
        for (int d = 1; d <= 31; ++d)
            row << nonZero(l.days[d]);
        row << nonZero(l.qty) << l.price << l.money;
        table.addRow(std::move(row));
    }
    // The totals row carries the day sums at the same 1 + d columns as the lines.
    ResultTable::Row totals(columns.size());
    for (int d = 1; d <= 31; ++d)
        totals[1 + d] = nonZero(dayTotals[d]);
    // The one rule of totals rows: nothing to sum shows empty, a sum of 0 pieces shows 0.
    totals[qtyColumn] = lines.isEmpty() ? QVariant() : QVariant(totalQty);
    // Pieces that add up to 0 (a correction entered as negative pieces) have no average price.
    totals[priceColumn] = totalQty == 0 ? QVariant() : QVariant(totalMoney / double(totalQty));
    // The average price above works like this: 400 pieces for 120.00 give 0.3. The money cell is
    // empty only when the month had no lines at all.
    totals[moneyColumn] = lines.isEmpty() ? QVariant() : QVariant(totalMoney);
    table.setTotals(s("合计："), totals, 1);
    return table;
}

// Counts both ends and ignores their order: 1 to 3 March gives 3, 3 to 1 March also gives 3, and a
// single day gives 1.
int dayCount(const QDate &from, const QDate &to) { return int(std::llabs(from.daysTo(to))) + 1; }

// Lists each objStaff row with Firedd = 0 against that worker's rated monthly value, LevelSalary.
// The expected value for the period is that monthly value prorated over a 30-day month, the actual
// value is the money summed from staffDaySums, and the rate is their relative difference. Workers
// who earned money but have a nonzero Firedd do not appear.
ResultTable ability(const Db &db, const QDate &from, const QDate &to)
{
    refuseReversed(from, to);
    ResultTable table({ResultColumn::text(QStringLiteral("staffCode"), s("姓名")),
                       ResultColumn::money(QStringLiteral("monthAbl"), s("月正常产值"), 2),
                       ResultColumn::money(QStringLiteral("PeriodAbl"), s("此期间正常预测产值"), 2),
                       ResultColumn::money(QStringLiteral("ActAbl"), s("此期间实际产值"), 2),
                       ResultColumn::decimal(QStringLiteral("ablRate"), s("增减率"), 2)});
    // Maps staffID to money over the range, taken from column 2 of staffDaySums; a worker missing
    // here has no recorded work in the range.
    QHash<qlonglong, double> earned;
    {
        QSqlQuery q = staffDaySums(db, QStringLiteral("staffID"), QStringLiteral("dateD BETWEEN ? AND ?"), {from, to});
        while (q.next())
            earned.insert(q.value(0).toLongLong(), q.value(2).toDouble());
    }
    const int days = dayCount(from, to);
    QSqlQuery q = db.exec(QStringLiteral("SELECT StaffID, StaffCode, LevelSalary FROM objStaff WHERE Firedd = 0"));
    while (q.next()) {
        const double rated = q.value(2).toDouble();
        // Money arithmetic: kept to 4 decimals.
        const double period = std::round(days * rated / 30.0 * 10000.0) / 10000.0;
        const auto it = earned.constFind(q.value(0).toLongLong());
        const double act = it == earned.cend() ? 0.0 : *it;
        // A period value of 0 gives a rate of 0 instead of a division by zero. A worker with no
        // work has act 0, so with a positive period the rate is -1 while the actual cell stays
        // empty.
        const double rate = period == 0.0 ? 0.0 : (act - period) / period;
        table.addRow({q.value(1).toString(), rated, period, it == earned.cend() ? QVariant() : QVariant(act), rate});
    }
    // Rows are ordered by staff code under collation::compare, not in query order.
    table.sortRows([](const ResultTable::Row &a, const ResultTable::Row &b) {
        return collation::compare(a[0].toString(), b[0].toString()) < 0;
    });
    return table;
}

// Puts up to four workers side by side for each order step over a date range; a slot holding 0 is
// empty. Each worker keeps its slot number in the column names, so choosing slots 1 and 3 gives
// w1, w3, m1 and m3, with all piece columns before all money columns.
ResultTable compare(const Db &db, const QDate &from, const QDate &to, const std::array<int, 4> &staffIds,
                    const std::array<QString, 4> &names)
{
    refuseReversed(from, to);
    // Only a worker chosen twice is refused, and the message names the later of the two slots;
    // several empty slots holding 0 are allowed.
    for (size_t k = 0; k < 4; ++k)
        for (size_t j = 0; j < k; ++j)
            if (staffIds[k] != 0 && staffIds[k] == staffIds[j])
                throw DbError(s("员工“%1”已选过，请选择另一名员工比较。").arg(names[k].trimmed()));
    QList<ResultColumn> columns{ResultColumn::text(QStringLiteral("makeCode"), s("制单")),
                                ResultColumn::text(QStringLiteral("process"), s("工序"))};
    QList<int> chosen; // the lists with a worker, in their order
    for (int k = 0; k < 4; ++k)
        if (staffIds[size_t(k)] != 0)
            chosen << k;
    for (const int k : chosen)
        columns << ResultColumn::integer(QStringLiteral("w%1").arg(k + 1), names[size_t(k)]);
    for (const int k : chosen)
        columns << ResultColumn::money(QStringLiteral("m%1").arg(k + 1), names[size_t(k)].trimmed() + s("金额"));
    ResultTable table(columns);
    struct Line
    {
        QString make;
        int step;
        QString process;
        qlonglong qty[4] = {};
        double money[4] = {};
        bool worked[4] = {};
    };
    std::map<qlonglong, Line> lines;
    // All four ids are bound even when a slot is 0, filling the four placeholders of the IN list;
    // rows come back grouped by staffID, with the order id in r[0], the step in r[1] and the staff
    // id in r[2].
    forEachStepSum(db, QStringLiteral("staffID"), QStringLiteral("staffID IN (?, ?, ?, ?) AND dateD BETWEEN ? AND ?"),
                   {staffIds[0], staffIds[1], staffIds[2], staffIds[3], from, to},
                   [&](const QVariantList &r, const Order &order, const Step &step) {
        const qlonglong make = r[0].toLongLong(), porder = r[1].toLongLong();
        // Keeps one line per order step, keyed through stepKey; try_emplace creates the line the
        // first time it is seen, and only then are its code, step and text set.
        auto [it, fresh] = lines.try_emplace(stepKey(make, porder));
        if (fresh) {
            it->second.make = order.code;
            it->second.step = int(porder);
            it->second.process = processText(int(porder), step.process);
        }
        // Because a repeated id was refused above, at most one slot matches any row.
        for (int k = 0; k < 4; ++k)
            if (staffIds[size_t(k)] != 0 && staffIds[size_t(k)] == r[2].toInt()) {
                it->second.qty[k] += r[3].toLongLong();
                it->second.money[k] += r[4].toDouble();
                // worked separates a slot whose entries sum to 0 money from a slot with no
                // entries; only the slot with no entries gets an empty money cell.
                it->second.worked[k] = true;
            }
    });
    // The map is ordered by stepKey; the list is then re-sorted by the order code's collation
    // rank, and by step number within an order.
    QList<Line> sorted;
    for (auto &[_, l] : lines)
        sorted << l;
    QStringList makes;
    for (const Line &l : std::as_const(sorted))
        makes << l.make;
    const QHash<QString, int> makeRank = collationRanks(makes);
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Line &a, const Line &b) {
        if (const int x = makeRank.value(a.make), y = makeRank.value(b.make); x != y)
            return x < y;
        return a.step < b.step;
    });
    // Collects the field names of each chosen worker's piece and money columns, for sumTotals.
    QStringList summed;
    for (const int k : chosen)
        summed << QStringLiteral("w%1").arg(k + 1) << QStringLiteral("m%1").arg(k + 1);
    for (const Line &l : sorted) {
        ResultTable::Row row{l.make, l.process};
        for (const int k : chosen)
            row << nonZero(l.qty[k]);
        for (const int k : chosen)
            row << (l.worked[k] ? QVariant(l.money[k]) : QVariant());
        table.addRow(std::move(row));
    }
    // Each worker's pieces and money over the range, as numbers.
    table.sumTotals(s("合计"), summed, 1);
    return table;
}

} // namespace analysis
