/*
 * Lays out and words the pay slips. slipColumns places the staff column, then each month item with
 * a print width, side by side from 0 mm. slipRowWidthMm takes the row's right edge, and slipPaper
 * picks the first paper, A4 then A3, whose room between the margins holds it. The text functions
 * turn that width, or the columns found too narrow, into the notes, questions and refusals shown
 * in settings and at printing. widenSlipColumns raises the narrow widths in one transaction, with
 * an audit entry per changed item, and slipRows reads the values the columns print, sorted by
 * staff code.
 */
#include "payroll/PaySlip.h"

#include "data/audit/Audit.h"
#include "data/rules/Collation.h"

#include <QJsonArray>
#include <QJsonObject>

#include "payroll/Formula.h"
#include "payroll/Salary.h"
#include "payroll/internal/SalaryDb.h"

namespace payroll {

QList<SlipColumn> slipColumns(const Db &db, int year, int month)
{
    // The staff column is always first at 0 mm and always shown, so the first item starts at the
    // staff-code width.
    const int staffWidth = staffCodeWidth(db);
    QList<SlipColumn> out{{1, QStringLiteral("部门姓名"), 0, double(staffWidth), true, QStringLiteral("staffCode")}};
    // x is the left edge of the next shown column, and hidden columns leave it where it is.
    // Example: staff width 20 and items of widths 15, 0 and 12 give 20–35, a hidden column at 0
    // with width 0, then 35–47.
    double x = staffWidth;
    int n = 2;
    for (const Item &item : monthItems(db, year, month)) {
        // There are only 26 item components (Text2..Text27), so items past the 26th in code order
        // get no column.
        if (n > 27)
            break;
        SlipColumn c{n++, item.name, 0, 0, item.printWidth > 0, item.code};
        if (c.shown) {
            c.leftMm = x;
            c.widthMm = item.printWidth;
            x += item.printWidth;
        }
        out << c;
    }
    // Components beyond the month's items (a month with fewer than 26) show nothing.
    while (n <= 27)
        out << SlipColumn{n++, QString(), 0, 0, false, QString()};
    return out;
}

// The width is the furthest right edge of any shown column, not a sum, so hidden columns never
// count. With no shown column it is 0; in the example above it is 47.
double slipRowWidthMm(const QList<SlipColumn> &columns)
{
    double right = 0;
    for (const SlipColumn &c : columns)
        if (c.shown)
            right = std::max(right, c.leftMm + c.widthMm);
    return right;
}

// Example: A4 landscape is 297 mm across and leaves 297 − 2×8 = 281 mm; A3 leaves 420 − 16 = 404
// mm.
double slipRoomMm(double paperWidthMm) { return paperWidthMm - 2 * slipMarginMm; }

SlipPaper slipPaper(double rowWidthMm)
{
    // The papers are tried in order, so A4 wins whenever it holds the row. A 300 mm row is over
    // A4's 281 and takes A3's 404.
    const SlipPaper papers[] = {{QStringLiteral("A4"), {11.69, 8.27}, 297}, {QStringLiteral("A3"), {16.54, 11.69}, 420}};
    for (const SlipPaper &p : papers)
        if (rowWidthMm <= slipRoomMm(p.widthMm))
            return p;
    // A row over 404 mm fits neither paper. The default's empty name is what slipWidthNote tests
    // for.
    return {};
}

namespace {
// Millimetres in messages are rounded to whole numbers.
QString mm(double v) { return QString::number(v, 'f', 0); }
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
// "超过A4横向纸宽297毫米（留出两边各8毫米的页边距，每行最多281毫米）"
QString beyond(double paperWidthMm, const char *paper)
{
    return s("超过%1横向纸宽%2毫米（留出两边各%3毫米的页边距，每行最多%4毫米）")
        .arg(QLatin1String(paper), mm(paperWidthMm), mm(slipMarginMm), mm(slipRoomMm(paperWidthMm)));
}
} // namespace

QString slipWidthNote(double rowWidthMm)
{
    const SlipPaper paper = slipPaper(rowWidthMm);
    // There is nothing to say while the row fits A4. Otherwise the note names A3, or A3's limit
    // when even that is exceeded.
    if (paper.name == QLatin1String("A4"))
        return {};
    if (paper.name.isEmpty())
        return s("含工号共%1毫米，%2：工资条打印不全，请减小打印宽度").arg(mm(rowWidthMm), beyond(420, "A3"));
    return s("含工号共%1毫米，%2：工资条将用A3纸打印").arg(mm(rowWidthMm), beyond(297, "A4"));
}

QString slipPaperQuestion(double rowWidthMm)
{
    return s("工资条每行宽%1毫米，%2，用A4纸会缺少最后几列。\n改用A3纸横向打印吗？").arg(mm(rowWidthMm), beyond(297, "A4"));
}

QString slipNotPrintedText()
{
    return s("没有打印工资条。要用A4纸，请在“工资设置”中减小各项的打印宽度（含工号总宽度不超过%1毫米）。").arg(mm(slipRoomMm(297)));
}

QString slipTooWideText(double rowWidthMm)
{
    return s("工资条每行宽%1毫米，%2，无法完整打印。\n请在“工资设置”中减小打印宽度。").arg(mm(rowWidthMm), beyond(420, "A3"));
}

QString slipNarrowLines(const QList<SlipNarrowColumn> &narrow)
{
    QStringList lines;
    for (const SlipNarrowColumn &c : narrow)
        lines << s("%1（%2）宽%3毫米，需要%4毫米")
                     .arg(c.caption, c.field == QLatin1String("staffCode") ? s("工号宽度") : c.field)
                     .arg(c.widthMm)
                     .arg(c.neededMm);
    return lines.join(QLatin1Char('\n'));
}

QString slipNarrowNote(const QList<SlipNarrowColumn> &narrow)
{
    if (narrow.isEmpty())
        return {};
    return s("以下项目的打印宽度放不下本月的内容，打印工资条前要加宽：\n") + slipNarrowLines(narrow);
}

QString slipNarrowRefusal(const QList<SlipNarrowColumn> &narrow)
{
    return s("没有打印工资条：以下项目的打印宽度放不下要打印的内容，数字会被截断。\n") + slipNarrowLines(narrow) +
           s("\n请在“工资设置”中把它们加宽到所需的宽度（工号宽度在同一窗口）。");
}

QString slipWidenQuestion(const QList<SlipNarrowColumn> &narrow)
{
    return s("以下项目的打印宽度放不下要打印的内容，数字会被截断：\n") + slipNarrowLines(narrow) +
           s("\n把它们的打印宽度加到所需的宽度，然后打印吗？");
}

QString slipNotWidenedText()
{
    return s("没有打印工资条。请在“工资设置”中加宽这些项目的打印宽度后再打印。");
}

void widenSlipColumns(const Session &session, int year, int month, const QList<SlipNarrowColumn> &narrow)
{
    // The right is checked before the transaction opens, so a refusal writes nothing.
    if (!mayChangeSalary(session.login))
        throw DbError(noItemRightText());
    const Db &db = session.db;
    Transaction tx(db);
    for (const SlipNarrowColumn &c : narrow) {
        if (c.field == QLatin1String("staffCode")) {
            const int before = staffCodeWidth(db);
            // A width already at or above the need is left alone, so widening never narrows, and
            // nothing is logged when nothing changed.
            if (before < c.neededMm) {
                setStaffCodeWidth(db, c.neededMm);
                logStaffCodeWidth(session, before, c.neededMm);
            }
        } else if (itemCodes().contains(c.field)) {
            // The old width is read before the update so the audit entry can show both before and
            // after.
            const QVariant before = db.scalar(s("SELECT printWidth FROM defItem WHERE year=? AND month=? AND upper(ItemCode)=?"),
                                              {year, month, c.field});
            // The printWidth<? condition keeps a setting that is already wide enough; the entry is
            // written only when the update changed a row.
            if (db.run(s("UPDATE defItem SET printWidth=? WHERE year=? AND month=? AND upper(ItemCode)=? AND printWidth<?"),
                       {c.neededMm, year, month, c.field, c.neededMm}) > 0) {
                audit::Entry e{QStringLiteral("item.change"), s("%1年%2月 工资项目 %3").arg(year).arg(month).arg(c.field)};
                e.period = year * 100 + month;
                e.detail.insert(QStringLiteral("fields"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("printWidth")},
                                                                                 {QStringLiteral("caption"), s("打印宽度")},
                                                                                 {QStringLiteral("before"), before.toInt()},
                                                                                 {QStringLiteral("after"), c.neededMm}}});
                audit::append(db, session.login.user, e);
            }
        }
    }
    tx.commit();
}

ResultTable slipRows(const Db &db, int year, int month, bool markedOnly)
{
    // Every item code gets a column whether or not the month uses it, so a slip column's field
    // finds its value by code.
    QList<ResultColumn> columns{ResultColumn::text(QStringLiteral("staffCode"), QStringLiteral("staffCode"))};
    for (const QString &code : itemCodes())
        columns << ResultColumn::text(code, code);
    ResultTable out(columns);
    // The bound flag lets one statement serve both cases. With markedOnly false, ?=0 holds and
    // every row of the month is read; with it true, only rows whose temprintt is 1 are read.
    QSqlQuery q = db.exec(QStringLiteral("SELECT b.StaffCode, %1 FROM datSalary a JOIN objStaff b ON a.staffID=b.StaffID "
                                         "WHERE (a.temprintt=1 OR ?=0) AND a.year=? AND a.month=? ORDER BY a.staffID")
                              .arg(QStringLiteral("a.") + itemCodes().join(QStringLiteral(", a."))),
                          {markedOnly ? 1 : 0, year, month});
    while (q.next()) {
        ResultTable::Row row{q.value(0)};
        for (int i = 0; i < itemCodes().size(); ++i)
            row << ResultTable::displayText(sheetColumn(itemCodes()[i], {}), q.value(i + 1));
        out.addRow(row);
    }
    // The slips come out in the sheet's order.
    out.sortRows([](const ResultTable::Row &a, const ResultTable::Row &b) { return collation::less(a[0].toString(), b[0].toString()); });
    return out;
}

} // namespace payroll
