// Free statistics: piece work summed by any of date, order, process, department, group and worker.
#include "analysis/AnalysisKit.h"
#include "data/rules/Collation.h"
#include "data/rules/Routines.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace analysis {

using namespace kit;

ResultTable FreeResult::summary() const
{
    ResultTable out({ResultColumn::integer(QStringLiteral("rows"), s("条数")), ResultColumn::integer(QStringLiteral("qty"), s("数量")),
                     ResultColumn::money(QStringLiteral("money"), s("金额"))});
    if (table.rowCount() == 0) {
        out.addRow({0});
        return out;
    }
    // The exact sums of the rows shown (money as the database keeps it), not a running binary total.
    ResultTable summed = table;
    summed.sumTotals(QString(), {s("数量"), s("金额")}, -1);
    const ResultTable::Row &sums = summed.totals();
    out.addRow({table.rowCount(), sums.value(table.columnIndex(s("数量"))), sums.value(table.columnIndex(s("金额")))});
    return out;
}

void addFreeTotals(ResultTable &table)
{
    if (table.rowCount() == 0)
        return;
    const bool labelled = table.columnIndex(s("数量")) > 0; // a dimension column takes the label
    table.sumTotals(s("合计"), {s("数量"), s("金额")}, labelled ? 0 : -1);
}

ResultTable FreeResult::exported() const
{
    ResultTable out = table;
    addFreeTotals(out);
    return out;
}

namespace {

// The distinct values of one ticked dimension, each given a number as it is first met, and later its place
// in the column's order (values that the order holds equal share a place).
struct Interned
{
    ResultColumn::Type type = ResultColumn::Type::Text;
    QHash<QString, int> idOf; // by the value's text: values of one text are one row
    QList<QVariant> values;
    QList<int> place;

    int id(const QVariant &value)
    {
        const QString text = value.toString();
        const auto it = idOf.constFind(text);
        if (it != idOf.cend())
            return *it;
        const int n = int(values.size());
        idOf.insert(text, n);
        values << value;
        return n;
    }
    int compare(const QVariant &a, const QVariant &b) const
    {
        if (type == ResultColumn::Type::Date)
            return a.toDate() < b.toDate() ? -1 : (b.toDate() < a.toDate() ? 1 : 0);
        if (type == ResultColumn::Type::Integer)
            return a.toInt() < b.toInt() ? -1 : (b.toInt() < a.toInt() ? 1 : 0);
        return collation::compare(a.toString(), b.toString());
    }
    void rank()
    {
        QList<int> order(values.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(values[a], values[b]) < 0; });
        place.fill(0, values.size());
        for (qsizetype i = 1; i < order.size(); ++i)
            place[order[i]] = place[order[i - 1]] + (compare(values[order[i - 1]], values[order[i]]) < 0 ? 1 : 0);
    }
};

constexpr int maxKeys = 6;
using Key = std::array<int, maxKeys>;

struct KeyHash
{
    size_t operator()(const Key &k) const noexcept
    {
        size_t h = 0;
        for (const int v : k)
            h = h * 1000003u ^ size_t(unsigned(v));
        return h;
    }
};

// Whether the range holds at least a quarter of the days between the first and the last day kept by order and
// step (both read from the key's ends).
bool mostDaysKept(const Db &db, const QDate &from, const QDate &to)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT (SELECT min(dateD) FROM datStepDay), (SELECT max(dateD) FROM datStepDay)"));
    if (!q.next() || q.value(0).isNull())
        return false;
    const QDate first = dateValue(q.value(0)), last = dateValue(q.value(1));
    const qint64 kept = first.daysTo(last) + 1;
    const qint64 read = std::max<qint64>(0, std::min(to, last).toJulianDay() - std::max(from, first).toJulianDay() + 1);
    return read * 4 >= kept;
}

} // namespace

FreeResult freeStatistics(const Db &db, const QDate &from, const QDate &to, const Dimensions &dims)
{
    refuseReversed(from, to);
    QList<ResultColumn> columns;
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
    const int keyCount = int(columns.size());
    columns << ResultColumn::integer(s("数量"), s("数量")) << ResultColumn::money(s("金额"), s("金额"), 2);
    FreeResult result{ResultTable(columns)};

    // Group by the keys the ticked names come from, then by the names.
    const bool byStep = dims.order || dims.process, byStaff = dims.dept || dims.group || dims.staff;
    QStringList keys;
    if (dims.date)
        keys << QStringLiteral("dateD");
    if (byStep)
        keys << QStringLiteral("makeID");
    if (dims.process)
        keys << QStringLiteral("PorderID");
    if (byStaff)
        keys << QStringLiteral("staffID");
    Names names;
    if (byStep) {
        names.loadOrders(db);
        if (dims.process)
            names.loadSteps(db);
    }
    if (byStaff)
        names.loadStaff(db);
    // The database keeps the sums: each worker's days, and by order or process each worker's days by order and
    // step (the records of an order no longer there are passed over, as by the records themselves).
    const QString selected = keys.isEmpty() ? QStringLiteral("1") : keys.join(QStringLiteral(", "));
    QString grouped = selected, range = QStringLiteral("dateD BETWEEN ? AND ?");
    if (byStep && !dims.date && db.dialect().engine() == DbEngine::Sqlite && mostDaysKept(db, from, to)) {
        // The embedded engine reads a range through the day that leads the key and sorts what it read by the
        // keys; over most of the days kept, reading the order-and-step index whole, which holds the rows in the
        // order they are grouped by and their sums, is several times faster (the server's planner chooses by
        // its statistics).
        QStringList inIndexOrder;
        for (const char *k : {"makeID", "PorderID", "staffID"})
            if (keys.contains(QLatin1String(k)))
                inIndexOrder << QLatin1String(k);
        grouped = inIndexOrder.join(QStringLiteral(", "));
        range = QStringLiteral("+dateD BETWEEN ? AND ?");
    }
    // Grouped by every column of the table's key, each row is its own group; by day and order with the step or
    // the worker there are about as many groups as rows (a worker sews a step or two of an order or two a
    // day, a step of an order is sewn by one or a few), and the engine would sort them all only to sum a
    // few: read as they are, summed below.
    const bool ungrouped = dims.date && (byStep ? dims.process || byStaff : byStaff);
    QSqlQuery q = db.execMany(ungrouped ? QStringLiteral("SELECT %1, qty, money FROM %2 WHERE %3")
                                         .arg(selected, byStep ? QStringLiteral("datStepDay") : QStringLiteral("datStaffDay"), range)
                                   : QStringLiteral("SELECT %1, SUM(qty), SUM(money) FROM %2 WHERE %3 GROUP BY %4")
                                         .arg(selected, byStep ? QStringLiteral("datStepDay") : QStringLiteral("datStaffDay"), range, grouped),
                          {from, to});
    const int sums = keys.isEmpty() ? 1 : int(keys.size());

    // Each ticked dimension's values numbered; what a key of the database gives is looked up once.
    std::array<Interned, maxKeys> dim;
    for (int k = 0; k < keyCount; ++k)
        dim[size_t(k)].type = columns[k].type;
    QHash<QString, int> dateIds;
    QVariant lastDate;
    int lastDateId = -1;
    QHash<qlonglong, int> orderIds, stepIds;
    QHash<qlonglong, std::array<int, 3>> staffIds;
    std::unordered_map<Key, int, KeyHash> rowOf;
    struct Sum
    {
        Key key;
        qlonglong qty = 0;
        double money = 0;
    };
    std::vector<Sum> rows;
    while (q.next()) {
        if (q.value(sums).isNull())
            continue; // nothing in the range
        int k = 0, c = 0;
        Key key{};
        if (dims.date) {
            // The rows come by day: a day's number is looked up when the day changes (the value compared as
            // the driver gives it, text or a date, without writing it out).
            QVariant v = q.value(k++);
            if (lastDateId < 0 || v != lastDate) {
                const QString text = v.toString();
                auto it = dateIds.constFind(text);
                if (it == dateIds.cend())
                    it = dateIds.insert(text, dim[0].id(dateValue(v)));
                lastDateId = *it;
                lastDate = std::move(v);
            }
            key[size_t(c++)] = lastDateId;
        }
        qlonglong make = 0, porder = 0, staff = 0;
        if (byStep)
            make = q.value(k++).toLongLong();
        if (dims.process)
            porder = q.value(k++).toLongLong();
        if (byStaff)
            staff = q.value(k++).toLongLong();
        if (byStep && !names.orders.contains(make))
            continue;
        if (dims.order) {
            auto it = orderIds.constFind(make);
            if (it == orderIds.cend())
                it = orderIds.insert(make, dim[size_t(c)].id(names.orders.value(make).code));
            key[size_t(c++)] = *it;
        }
        if (dims.process) {
            const qlonglong step = stepKey(make, porder);
            auto it = stepIds.constFind(step);
            if (it == stepIds.cend())
                it = stepIds.insert(step, dim[size_t(c)].id(names.steps.value(step).process));
            key[size_t(c++)] = *it;
        }
        if (byStaff) {
            auto it = staffIds.constFind(staff);
            if (it == staffIds.cend()) {
                const bool known = names.staff.contains(staff);
                const Staff st = names.staff.value(staff);
                std::array<int, 3> ids{};
                int d = c;
                if (dims.dept)
                    ids[0] = dim[size_t(d++)].id(st.dept.isEmpty() ? QVariant() : QVariant(st.dept));
                if (dims.group)
                    ids[1] = dim[size_t(d++)].id(known ? QVariant(st.group) : QVariant());
                if (dims.staff)
                    ids[2] = dim[size_t(d++)].id(known ? QVariant(st.code) : QVariant());
                it = staffIds.insert(staff, ids);
            }
            if (dims.dept)
                key[size_t(c++)] = (*it)[0];
            if (dims.group)
                key[size_t(c++)] = (*it)[1];
            if (dims.staff)
                key[size_t(c++)] = (*it)[2];
        }
        const qlonglong qty = q.value(sums).toLongLong();
        const double money = q.value(sums + 1).toDouble();
        result.qty += qty;
        result.money += money;
        const auto [at, added] = rowOf.try_emplace(key, int(rows.size()));
        if (added)
            rows.push_back({key, qty, money});
        else {
            rows[size_t(at->second)].qty += qty;
            rows[size_t(at->second)].money += money;
        }
    }
    // In the order of the dimensions, each by its column's order; rows the order holds equal stay as met.
    for (int k = 0; k < keyCount; ++k)
        dim[size_t(k)].rank();
    std::stable_sort(rows.begin(), rows.end(), [&](const Sum &a, const Sum &b) {
        for (int k = 0; k < keyCount; ++k) {
            const QList<int> &place = dim[size_t(k)].place;
            const int pa = place[a.key[size_t(k)]], pb = place[b.key[size_t(k)]];
            if (pa != pb)
                return pa < pb;
        }
        return false;
    });
    for (const Sum &r : rows) {
        ResultTable::Row row;
        row.reserve(keyCount + 2);
        for (int k = 0; k < keyCount; ++k)
            row << dim[size_t(k)].values[r.key[size_t(k)]];
        row << r.qty << r.money;
        result.table.addRow(std::move(row));
    }
    return result;
}

} // namespace analysis
