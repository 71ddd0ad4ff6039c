// The month's salary sheet and its analyses: the payroll's own core functions.
#include "cli/CliKit.h"
#include "data/engine/DbError.h"
#include "data/session/Rights.h"
#include "payroll/Formula.h"
#include "payroll/Salary.h"
#include "payroll/SalaryAnalyses.h"

namespace cli {

namespace {

// Year and month are positional here, not --year/--month. After generating, the sheet is read
// again just to report its row count.
void payrollGenerate(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {});
    if (o.positional.size() != 2)
        throw UsageError{s("payroll generate 需要年份和月份。")};
    const auto [year, month] = yearMonth(o.positional[0], o.positional[1]);
    c.connect();
    payroll::generateMonth(c.ws.session(), year, month);
    c.out << s("%1年%2月的工资表已生成: %3行。").arg(year).arg(month).arg(payroll::salarySheet(c.ws.session(), year, month).rowCount())
          << Qt::endl;
}

// 复制上月设置: the items of the nearest earlier month that has them, over the month's.
void payrollCopyItems(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {});
    if (o.positional.size() != 2)
        throw UsageError{s("payroll copy-items 需要年份和月份。")};
    const auto [year, month] = yearMonth(o.positional[0], o.positional[1]);
    c.connect();
    // The returned month is encoded as year×12+month, and 0 means nothing was copied. For example,
    // 24145 decodes to (24144)/12 = 2012 and 24144 % 12 + 1 = 1, which is January 2012.
    const int from = payroll::copyLastSettings(c.ws.session(), year, month);
    if (from == 0) {
        c.out << s("2004年1月的工资项目随数据库而来，不复制。") << Qt::endl;
        return;
    }
    c.out << s("已把%1年%2月的工资项目复制到%3年%4月: %5项。")
                 .arg((from - 1) / 12)
                 .arg((from - 1) % 12 + 1)
                 .arg(year)
                 .arg(month)
                 .arg(payroll::monthItems(c.ws.session(), year, month).size())
          << Qt::endl;
}

// The salary sheet as its window shows it, its sum row last; --sum-csv writes the sum row alone.
void reportSalary(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--year"), s("--month"), s("--sum-csv")} + reportOutputs());
    const auto [year, month] = yearMonthOption(o);
    const QString sumFile = o.optional(s("--sum-csv"));
    // Any of the three outputs is enough, which is why `requireOutput` is not used here.
    const bool table = !o.optional(s("--csv")).isEmpty() || !o.optional(s("--xlsx")).isEmpty();
    if (!table && sumFile.isEmpty())
        throw UsageError{s("请给出 --csv、--xlsx 或 --sum-csv。")};
    c.connect();
    const ResultTable sheet = payroll::salarySheet(c.ws.session(), year, month);
    if (table)
        writeReport(sheet, o);
    if (!sumFile.isEmpty()) {
        // The sum file keeps the sheet's columns. Its one row is the totals row with the label put
        // in its label column; a sheet without totals gives a file with only the header.
        ResultTable sum(sheet.columns());
        if (sheet.hasTotals()) {
            ResultTable::Row row = sheet.totals();
            row[sheet.totalsLabelColumn()] = sheet.totalsLabel();
            sum.addRow(row);
        }
        writeCsv(sum, sumFile);
    }
}

// 档级分析 / 部门分析 of one item picked by its name.
void salaryAnalysis(Context &c, const QStringList &args, bool bands)
{
    const Options o = Options::parse(args, QStringList{s("--year"), s("--month"), s("--item")} + reportOutputs());
    const auto [year, month] = yearMonthOption(o);
    const QString name = o.required(s("--item"));
    requireOutput(o);
    c.connect();
    // Checking the right first means a user without it is refused before any item name is read,
    // instead of learning which item names exist.
    rights::require(c.ws.login, rights::Act::ReadSalary); // before the item names are read
    QString code;
    // If two items share the name, the first code listed is kept.
    for (const auto &[itemCode, itemName] : payroll::namedItems(c.db(), year, month))
        if (itemName == name && code.isEmpty())
            code = itemCode;
    if (code.isEmpty())
        throw DbError(s("%1年%2月没有名为“%3”的工资项目。").arg(year).arg(month).arg(name));
    // Only the band analysis leaves out the hidden columns given by `gradeBandsHidden`.
    if (bands)
        writeReport(payroll::gradeBands(c.ws.session(), year, month, code), o, payroll::gradeBandsHidden());
    else
        writeReport(payroll::groupAverages(c.ws.session(), year, month, code), o);
}

} // namespace

// Adds the two payroll commands and three commands of the report group; the reports are listed
// with that group by "report --help".
void addPayrollCommands(QList<Command> &table)
{
    table << Command{s("payroll generate"), s("生成该月工资表"),
                     s("payroll generate 年 月\n"
                       "  生成该月工资表（同“初始化该月工资表”）：新员工补行，计件工资与各项目按代码顺序计算，一个事务完成。\n"),
                     payrollGenerate}
          << Command{s("payroll copy-items"), s("复制上月设置"),
                     s("payroll copy-items 年 月\n"
                       "  复制上月设置：把之前最近一个设有工资项目的月份的项目（名称、公式或默认值、打印宽度）复制为该月的项目，\n"
                       "  替换该月原有的项目，一个事务完成。生成工资表之前，每个月都要有工资项目。\n"),
                     payrollCopyItems}
          << Command{s("report salary"), s("工资表"),
                     s("report salary --year 年 --month 月 [--csv|--xlsx 文件] [--sum-csv 文件]\n"
                       "  工资表，与“工资表”窗口相同（按工号姓名排列，最后一行为合计）；--sum-csv 只写窗口下方的合计行。\n"),
                     reportSalary}
          << Command{s("report sgrade"), s("档级分析"),
                     s("report sgrade --year 年 --month 月 --item 项目名 --csv|--xlsx 文件\n  档级分析：该项目每100元一档的人数。\n"),
                     [](Context &c, const QStringList &a) { salaryAnalysis(c, a, true); }}
          << Command{s("report sgroup"), s("部门分析"),
                     s("report sgroup --year 年 --month 月 --item 项目名 --csv|--xlsx 文件\n  部门分析：该项目各部门各小组的平均值。\n"),
                     [](Context &c, const QStringList &a) { salaryAnalysis(c, a, false); }};
}

} // namespace cli
