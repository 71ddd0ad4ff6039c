#pragma once

// What the analyses share: the registers that name the sums, the sums of piece work by any keys, and the
// small rules of their tables. Internal to analysis/; the public functions are in Analyses.h.
#include "analysis/Analyses.h"
#include "data/engine/DbError.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>

namespace analysis::kit {

inline QString s(const char *utf8) { return QString::fromUtf8(utf8); }

inline qlonglong stepKey(qlonglong makeId, qlonglong porderId) { return (makeId << 32) | (porderId & 0xffffffff); }

struct Order
{
    QString code;
    qlonglong qty = 0;
};
struct Step
{
    QString process;
    double price = 0;
    bool printed = false;
};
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
    QHash<qlonglong, Step> steps;
    QHash<qlonglong, Staff> staff;

    void loadOrders(const Db &db)
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT MakeID, MakeCode, qty FROM objMake"));
        while (q.next())
            orders.insert(q.value(0).toLongLong(), {q.value(1).toString(), q.value(2).toLongLong()});
    }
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
    // The steps of the orders `makes` only, and those orders themselves (an order without steps is not
    // needed: its sums show nowhere): a day touches a few of hundreds of orders.
    void loadOrdersAndStepsOf(const Db &db, const QSet<qlonglong> &makes)
    {
        const QList<qlonglong> ids(makes.cbegin(), makes.cend());
        for (qsizetype at = 0; at < ids.size(); at += 200) {
            const QList<qlonglong> part = ids.mid(at, 200);
            QVariantList binds;
            for (const qlonglong id : part)
                binds << id;
            const QString where = QStringLiteral("WHERE o.MakeID IN (%1)").arg(QStringList(part.size(), QStringLiteral("?")).join(QLatin1Char(',')));
            QSqlQuery q = db.exec(QStringLiteral("SELECT o.MakeID, o.PorderID, p.ProcessCode, o.price, o.printt, m.MakeCode, m.qty "
                                                 "FROM objMakeOrder o JOIN objMake m ON m.MakeID = o.MakeID "
                                                 "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID ") +
                                      where,
                                  binds);
            while (q.next()) {
                const qlonglong make = q.value(0).toLongLong();
                steps.insert(stepKey(make, q.value(1).toLongLong()),
                             {q.value(2).toString(), q.value(3).toDouble(), q.value(4).toInt() != 0});
                if (!orders.contains(make))
                    orders.insert(make, {q.value(5).toString(), q.value(6).toLongLong()});
            }
        }
    }
    void loadStaff(const Db &db)
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT st.StaffID, st.StaffCode, d.deptCode, st.GroupNo, st.Firedd "
                                             "FROM objStaff st LEFT JOIN objDept d ON d.deptID = st.DeptID"));
        while (q.next())
            staff.insert(q.value(0).toLongLong(), {q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                                                   q.value(4).toInt() != 0});
    }
};

// The records' pieces and money by `keys` (of dateD, staffID, makeID and PorderID), from the rows the
// database keeps per worker, day, order and step (records without an order are not among them).
inline QSqlQuery stepDaySums(const Db &db, const QString &keys, const QString &where, const QVariantList &binds)
{
    return db.exec(QStringLiteral("SELECT %1, SUM(qty), SUM(money) FROM datStepDay WHERE %2 GROUP BY %1").arg(keys, where), binds);
}

// The pieces and money of the records `where` selects by order, step and one more key (`third`), each
// row (makeID, PorderID, third, pieces, money) handed to `each` with its order and step; a row of an order
// or step no longer there is passed over. One statement names the sums: a worker's month touches a few
// steps of a few dozen orders, and reading every step of those orders to name them cost several times the
// sums themselves. A worker's records are read through their own index (the rows kept per day, worker,
// order and step lead with the day).
template <class Each>
void forEachStepSum(const Db &db, const QString &third, const QString &where, const QVariantList &binds, Each &&each)
{
    const QString part = QStringLiteral("SELECT makeID AS mk, PorderID AS st, %1 AS k3, qty, money FROM %2 WHERE %3");
    QSqlQuery q = db.exec(QStringLiteral("SELECT w.mk, w.st, w.k3, w.qty, w.money, m.MakeCode, m.qty, p.ProcessCode, o.price, o.printt "
                                         "FROM (SELECT mk, st, k3, SUM(qty) AS qty, SUM(money) AS money FROM (%1 UNION ALL %2) t "
                                         "GROUP BY mk, st, k3) w "
                                         "JOIN objMake m ON m.MakeID = w.mk "
                                         "JOIN objMakeOrder o ON o.MakeID = w.mk AND o.PorderID = w.st "
                                         "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID")
                              .arg(part.arg(third, QStringLiteral("datScan"), where), part.arg(third, QStringLiteral("datHand"), where)),
                          binds + binds);
    while (q.next()) {
        const QVariantList r{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)};
        const Order order{q.value(5).toString(), q.value(6).toLongLong()};
        const Step step{q.value(7).toString(), q.value(8).toDouble(), q.value(9).toInt() != 0};
        each(r, order, step);
    }
}

// `keys` (staffID, dateD or both): the records' pieces and money by those keys, from a row per worker and day.
inline QSqlQuery staffDaySums(const Db &db, const QString &keys, const QString &where, const QVariantList &binds)
{
    return db.exec(QStringLiteral("SELECT %1, SUM(qty), SUM(money) FROM datStaffDay WHERE %2 GROUP BY %1").arg(keys, where), binds);
}

// Each distinct text of `texts` given its place in the workshop's order of texts (pinyin, numbers by value):
// rows are then sorted by these places, each text compared by the collator once rather than at every step
// of the sort.
QHash<QString, int> collationRanks(const QStringList &texts);

inline QString processText(int step, const QString &process) { return QString::number(step).leftJustified(4, QLatin1Char(' ')) + process; }

inline QVariant nonZero(qlonglong v) { return v == 0 ? QVariant() : QVariant(v); }

// Lack and rate appended to rows of (…, planned, done): `plannedColumn` and `doneColumn` index the row.
inline ResultTable withLackAndRate(const ResultTable &in, int plannedColumn, int doneColumn, const QString &lackCaption)
{
    QList<ResultColumn> columns = in.columns();
    columns << ResultColumn::integer(QStringLiteral("lackQty"), lackCaption)
            << ResultColumn::percent(QStringLiteral("finishRate"), s("完成率"));
    ResultTable out(columns);
    for (int r = 0; r < in.rowCount(); ++r) {
        ResultTable::Row row = in.row(r);
        const qlonglong planned = row[plannedColumn].toLongLong(), done = row[doneColumn].toLongLong();
        row << QVariant(planned - done) << finishPercent(done, planned);
        out.addRow(std::move(row));
    }
    return out;
}

inline void refuseReversed(const QDate &from, const QDate &to)
{
    if (!from.isValid() || !to.isValid())
        throw DbError(s("请选择日期。"));
    if (to < from)
        throw DbError(s("结束日期早于开始日期，请重新选择日期范围。"));
}

} // namespace analysis::kit
