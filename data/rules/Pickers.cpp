/*
 * Builds the worker and order picker items and turns a name or code typed on the command line into
 * the same ids. workers() is the one query and sort behind both staffItems and staffByName, so a
 * lookup sees exactly the list a picker shows; orderItems and orderByCode filter objMake on the
 * same stopp column. Items are fixed-width fields, and staffNameOf and orderCodeOf read a field
 * back by its byte offsets.
 */
#include "data/rules/Pickers.h"

#include "data/rules/Collation.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"

#include <algorithm>

namespace pickers {

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

struct Worker
{
    QString dept;
    qlonglong group;
    QString name;
    int id;
};

QList<Worker> workers(const Db &db, Staff which)
{
    // Binding 1 for Active keeps only rows with Firedd = 0; binding 0 makes the condition true for
    // every row. The inner join drops any worker whose DeptID matches no department.
    QSqlQuery q = db.exec(QStringLiteral("SELECT b.deptCode, a.GroupNo, a.StaffCode, a.StaffID FROM objStaff a "
                                         "JOIN objDept b ON a.DeptID = b.deptID WHERE a.Firedd = 0 OR ? = 0"),
                          {which == Staff::Active ? 1 : 0});
    QList<Worker> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toString(), q.value(3).toInt()});
    // Department and name by the collation, group by its number, and the id last, so no two
    // workers tie and the order is the same on every call.
    std::stable_sort(out.begin(), out.end(), [](const Worker &a, const Worker &b) {
        if (const int c = collation::compare(a.dept, b.dept); c != 0)
            return c < 0;
        if (a.group != b.group)
            return a.group < b.group;
        if (const int c = collation::compare(a.name, b.name); c != 0)
            return c < 0;
        return a.id < b.id;
    });
    return out;
}
} // namespace

QList<PaddedItem> staffItems(const Db &db, Staff which)
{
    QList<PaddedItem> out;
    for (const Worker &w : workers(db, which))
        out << buildPaddedItem({{w.dept, 20}, {QString::number(w.group), 10}, {w.name, 20}}, w.id);
    return out;
}

QList<PaddedItem> orderItems(const Db &db)
{
    struct Order
    {
        QString code, style;
        int id;
    };
    QList<Order> orders;
    QSqlQuery q = db.exec(QStringLiteral("SELECT MakeCode, StyleCode, MakeID FROM objMake WHERE stopp = 0"));
    while (q.next())
        orders.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()});
    std::stable_sort(orders.begin(), orders.end(), [](const Order &a, const Order &b) {
        if (const int c = collation::compare(a.code, b.code); c != 0)
            return c < 0;
        return a.id < b.id;
    });
    QList<PaddedItem> out;
    for (const Order &o : orders)
        out << buildPaddedItem({{o.code, 20}, {o.style, 20}}, o.id);
    return out;
}

// The name starts after the 20-byte department and the 10-byte group, so it occupies bytes 30 to
// 49.
QString staffNameOf(const QString &itemText) { return paddedCode(itemText, 30, 20); }
QString orderCodeOf(const QString &itemText) { return paddedCode(itemText, 0, 20); }

int staffByName(const Db &db, Staff which, const QString &name)
{
    QList<int> offered;
    // Exact, case-sensitive equality, unlike the case-insensitive collation the list is sorted by.
    for (const Worker &w : workers(db, which))
        if (w.name == name)
            offered << w.id;
    if (offered.size() == 1)
        return offered.first();
    if (offered.size() > 1)
        throw DbError(s("有%1个员工都叫“%2”，无法确定是哪一个。").arg(offered.size()).arg(name));
    // The picker offers nobody by that name, so this query only chooses the message. It reads the
    // first matching row: no row means no such worker, a null deptID from the left join means no
    // department, and any other row is reported as a worker who has left.
    QSqlQuery q = db.exec(QStringLiteral("SELECT a.Firedd, b.deptID FROM objStaff a LEFT JOIN objDept b ON a.DeptID = b.deptID "
                                         "WHERE a.StaffCode = ?"),
                          {name});
    if (!q.next())
        throw DbError(s("没有名叫“%1”的员工。").arg(name));
    if (q.value(1).isNull())
        throw DbError(s("员工“%1”没有部门，选择框中不列出他。请先在员工登记中填写部门。").arg(name));
    throw DbError(s("员工“%1”已经离职，这里的选择框中不列出他。").arg(name));
}

int orderByCode(const Db &db, const QString &code)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT MakeID, stopp FROM objMake WHERE MakeCode = ?"), {code});
    if (!q.next())
        throw DbError(s("没有制单“%1”。").arg(code));
    // Any non-zero stopp counts as finished, matching the stopp = 0 filter of orderItems; the
    // first row with the code is the one used.
    if (q.value(1).toInt() != 0)
        throw DbError(s("制单“%1”已经完成（停止），选择框中不列出它。").arg(code));
    return q.value(0).toInt();
}

} // namespace pickers
