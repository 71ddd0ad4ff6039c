#include "payroll/PaySlip.h"

#include "data/rules/Collation.h"

#include "payroll/Formula.h"
#include "payroll/Salary.h"
#include "payroll/internal/SalaryDb.h"

namespace payroll {

QList<SlipColumn> slipColumns(const Db &db, int year, int month)
{
    const int staffWidth = staffCodeWidth(db);
    QList<SlipColumn> out{{1, QStringLiteral("部门姓名"), 0, double(staffWidth), true}};
    double x = staffWidth;
    int n = 2;
    for (const Item &item : monthItems(db, year, month)) {
        if (n > 27)
            break;
        SlipColumn c{n++, item.name, 0, 0, item.printWidth > 0};
        if (c.shown) {
            c.leftMm = x;
            c.widthMm = item.printWidth;
            x += item.printWidth;
        }
        out << c;
    }
    // Components beyond the month's items (a month with fewer than 26) show nothing.
    while (n <= 27)
        out << SlipColumn{n++, QString(), 0, 0, false};
    return out;
}

double slipRowWidthMm(const QList<SlipColumn> &columns)
{
    double right = 0;
    for (const SlipColumn &c : columns)
        if (c.shown)
            right = std::max(right, c.leftMm + c.widthMm);
    return right;
}

SlipPaper slipPaper(double rowWidthMm)
{
    const SlipPaper papers[] = {{QStringLiteral("A4"), {11.69, 8.27}, 297}, {QStringLiteral("A3"), {16.54, 11.69}, 420}};
    for (const SlipPaper &p : papers)
        if (rowWidthMm <= p.widthMm)
            return p;
    return {};
}

namespace {
QString mm(double v) { return QString::number(v, 'f', 0); }
} // namespace

QString slipWidthNote(double rowWidthMm)
{
    const SlipPaper paper = slipPaper(rowWidthMm);
    if (paper.name == QLatin1String("A4"))
        return {};
    if (paper.name.isEmpty())
        return QStringLiteral("含工号共%1毫米，超过A3横向纸宽420毫米：工资条打印不全，请减小打印宽度").arg(mm(rowWidthMm));
    return QStringLiteral("含工号共%1毫米，超过A4横向纸宽297毫米：工资条将用A3纸打印").arg(mm(rowWidthMm));
}

QString slipPaperQuestion(double rowWidthMm)
{
    return QStringLiteral("工资条每行宽%1毫米，超过A4横向纸宽297毫米，用A4纸会缺少最后几列。\n改用A3纸横向打印吗？")
        .arg(mm(rowWidthMm));
}

QString slipNotPrintedText()
{
    return QStringLiteral("没有打印工资条。要用A4纸，请在“工资设置”中减小各项的打印宽度（总宽度不超过297毫米）。");
}

QString slipTooWideText(double rowWidthMm)
{
    return QStringLiteral("工资条每行宽%1毫米，超过A3横向纸宽420毫米，无法完整打印。\n请在“工资设置”中减小打印宽度。")
        .arg(mm(rowWidthMm));
}

ResultTable slipRows(const Db &db, int year, int month)
{
    QList<ResultColumn> columns{ResultColumn::text(QStringLiteral("staffCode"), QStringLiteral("staffCode"))};
    for (const QString &code : itemCodes())
        columns << ResultColumn::text(code, code);
    ResultTable out(columns);
    QSqlQuery q = db.exec(QStringLiteral("SELECT b.StaffCode, %1 FROM datSalary a JOIN objStaff b ON a.staffID=b.StaffID "
                                         "WHERE a.temprintt=1 AND a.year=? AND a.month=? ORDER BY a.staffID")
                              .arg(QStringLiteral("a.") + itemCodes().join(QStringLiteral(", a."))),
                          {year, month});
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
