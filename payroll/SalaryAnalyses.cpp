/*
 * Computes two read-only analyses of one numeric item of a month's salary sheet, and lists the
 * named items a picker can offer. Both analyses first turn the chosen item into a column code with
 * numericColumn, which refuses an empty or text item, and then put that code into the SQL as a
 * column name. gradeBands counts rows per band on the server and turns each band index back into
 * its upper bound; groupAverages averages per department and group and then re-sorts the
 * departments by collation. The Session overloads check the read-salary right before calling the
 * Db ones.
 */
#include "payroll/SalaryAnalyses.h"

#include "data/rules/Collation.h"
#include "data/session/Rights.h"

#include "data/engine/DbError.h"
#include "payroll/Formula.h"

#include <QMap>
#include <cmath>

namespace payroll {

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// The item's column, one of the fixed numeric codes; anything else is refused.
QString numericColumn(const QString &text)
{
    // An empty code from itemCode is refused as no item chosen, before any query is built.
    const QString code = itemCode(text);
    if (code.isEmpty())
        throw DbError(s("请选择工资项目。"));
    if (itemKind(code) == ItemKind::Text)
        throw DbError(s("%1是文字项目，不能统计金额。").arg(code));
    return code;
}
} // namespace

QList<QPair<QString, QString>> namedItems(const Db &db, int year, int month)
{
    QList<QPair<QString, QString>> out;
    QSqlQuery q = db.exec(s("SELECT ItemCode, ItemName FROM defItem WHERE year=? AND month=? ORDER BY ItemCode"), {year, month});
    // Items with a blank name are left out; codes are upper-cased so they match the fixed item
    // codes.
    while (q.next())
        if (!q.value(1).toString().trimmed().isEmpty())
            out.append({q.value(0).toString().toUpper(), q.value(1).toString()});
    return out;
}

int bandOf(double value)
{
    // The negated test also catches NaN. Example: 250 gives floor(2.5) = 2, so the result is (2 +
    // 1) * 100 = 300; 4999.99 gives 5000; 5000 and -1 both give 0.
    if (!(value >= 0) || value >= bandsEnd)
        return 0;
    return (int(std::floor(value / bandWidth)) + 1) * bandWidth;
}

QString bandLabel(int upper)
{
    // The -5 field width pads each bound on the right, so the bounds stay left-aligned in five
    // characters.
    return s("从 %1元   到   %2元").arg(QString::number(upper - bandWidth), -5).arg(QString::number(upper), -5);
}

QString bandRange(int upper) { return QStringLiteral("%1-%2").arg(upper - bandWidth).arg(upper); }

ResultTable gradeBands(const Db &db, int year, int month, const QString &code)
{
    const QString column = numericColumn(code);
    // Counted on the server: a band is the whole hundreds below the value, plus one.
    const QString band = db.dialect().engine() == DbEngine::Postgres ? QStringLiteral("floor(%1 / %2)").arg(column).arg(bandWidth)
                                                                    : QStringLiteral("CAST(%1 / %2 AS INTEGER)").arg(column).arg(bandWidth);
    // The WHERE keeps the same range as bandOf, so only bands holding at least one row come back,
    // already in ascending order.
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 AS b, count(*) FROM datSalary WHERE year=? AND month=? AND %2 >= 0 "
                                         "AND %2 < %3 GROUP BY %1 ORDER BY 1")
                              .arg(band, column)
                              .arg(bandsEnd),
                          {year, month});
    // colOrder holds the upper bound so the bands sort numerically; gradeBandsHidden keeps it out
    // of view.
    ResultTable out({ResultColumn::integer(s("colOrder"), s("colOrder")), ResultColumn::text(s("colName"), s("档级")),
                     ResultColumn::integer(s("manQty"), s("人数"))});
    while (q.next()) {
        // Example: a server band index of 2 becomes upper bound 300, the same value bandOf gives
        // for 200 ≤ v < 300.
        const int upper = (q.value(0).toInt() + 1) * bandWidth;
        out.addRow({upper, bandLabel(upper), q.value(1).toInt()});
    }
    return out;
}

const QStringList &gradeBandsHidden()
{
    static const QStringList hidden{QStringLiteral("colOrder")};
    return hidden;
}

ResultTable groupAverages(const Db &db, int year, int month, const QString &code)
{
    const QString column = numericColumn(code);
    // The inner joins drop sheet rows whose worker or department row is missing; the department
    // and group are the worker's current ones.
    ResultTable table = ResultTable::fromQuery(
        db,
        QStringLiteral("SELECT c.deptCode, b.GroupNo, avg(a.%1) FROM datSalary a JOIN objStaff b ON a.staffID=b.StaffID "
                       "JOIN objDept c ON b.DeptID=c.deptID WHERE a.year=? AND a.month=? "
                       "GROUP BY c.deptCode, b.GroupNo ORDER BY c.deptCode, b.GroupNo")
            .arg(column),
        {year, month},
        {ResultColumn::text(s("部门"), s("部门")), ResultColumn::integer(s("小组"), s("小组")),
         ResultColumn::money(s("平均工资"), s("平均工资"))});
    // Departments by pinyin, as every other list of them; the groups by number.
    table.sortRows([](const ResultTable::Row &a, const ResultTable::Row &b) {
        // Departments are compared by collation first; rows of the same department then compare by
        // group number as an integer.
        if (const int c = collation::compare(a[0].toString(), b[0].toString()); c != 0)
            return c < 0;
        return a[1].toLongLong() < b[1].toLongLong();
    });
    return table;
}

ResultTable gradeBands(const Session &session, int year, int month, const QString &itemCode)
{
    rights::require(session.login, rights::Act::ReadSalary);
    return gradeBands(session.db, year, month, itemCode);
}

ResultTable groupAverages(const Session &session, int year, int month, const QString &itemCode)
{
    rights::require(session.login, rights::Act::ReadSalary);
    return groupAverages(session.db, year, month, itemCode);
}

QString analysisHelpText()
{
    return s("右键中快捷菜单中的“排序”、“筛选”、“导出至EXCEL”等等功能，能帮助您进行更进一步的分析。请灵活运用。");
}

} // namespace payroll
