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
#include <cmath>
#include <functional>
#include <map>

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

    // Group the records by the keys the ticked names come from, then by the names.
    QStringList keys;
    if (dims.date)
        keys << QStringLiteral("dateD");
    if (dims.order || dims.process)
        keys << QStringLiteral("makeID");
    if (dims.process)
        keys << QStringLiteral("PorderID");
    if (dims.dept || dims.group || dims.staff)
        keys << QStringLiteral("staffID");
    Names names;
    names.loadOrders(db);
    names.loadSteps(db);
    if (dims.dept || dims.group || dims.staff)
        names.loadStaff(db);
    // By date and worker only (and the totals alone), the workers' days hold the sums; by order or process
    // the records are read.
    const QString grouped = keys.isEmpty() ? QStringLiteral("1") : keys.join(QStringLiteral(", "));
    QSqlQuery q = dims.order || dims.process
                      ? pieceSums(db, grouped, QStringLiteral("dateD BETWEEN ? AND ?"), {from, to})
                      : staffDaySums(db, grouped, QStringLiteral("dateD BETWEEN ? AND ?"), {from, to});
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
        if ((dims.order || dims.process) && !names.orders.contains(make))
            continue;
        if (dims.date)
            row << date;
        if (dims.order)
            row << names.orders.value(make).code;
        if (dims.process)
            row << names.steps.value(stepKey(make, porder)).process;
        const Staff st = names.staff.value(staff);
        if (dims.dept)
            row << (st.dept.isEmpty() ? QVariant() : QVariant(st.dept));
        if (dims.group)
            row << (names.staff.contains(staff) ? QVariant(st.group) : QVariant());
        if (dims.staff)
            row << (names.staff.contains(staff) ? QVariant(st.code) : QVariant());
        const qlonglong qty = q.value(sums).toLongLong();
        const double money = q.value(sums + 1).toDouble();
        if (q.value(sums).isNull())
            continue; // nothing in the range
        result.qty += qty;
        result.money += money;
        QString key;
        for (const QVariant &v : row)
            key += v.toString() + QChar(0x1f);
        const int i = rowOf.value(key, -1);
        if (i < 0) {
            rowOf.insert(key, int(rows.size()));
            row << qty << money;
            rows << row;
        } else {
            rows[i][keyCount] = rows[i][keyCount].toLongLong() + qty;
            rows[i][keyCount + 1] = rows[i][keyCount + 1].toDouble() + money;
        }
    }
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

} // namespace analysis
