// The day's lists, the piece-work views and the production analyses: each the window's own core function.
#include "analysis/Analyses.h"
#include "cli/CliKit.h"
#include "data/rules/Pickers.h"
#include "production/PieceWork.h"

#include <array>
#include <memory>
#include <optional>

namespace cli {

namespace {

// The scans flag chooses ScanDesk or HandDesk. Both answer the same Desk calls, so list and
// hiddenColumns stay in step for either window. Options and the output file are checked before
// connecting. The worker is then looked up with Staff::WithDepartment, not the Active lookup the
// month report uses.
void pieceList(Context &c, const QStringList &args, bool scans)
{
    const Options o = Options::parse(args, QStringList{s("--staff"), s("--date")} + reportOutputs());
    const QString name = o.required(s("--staff"));
    const QDate day = dateOption(o, s("--date"));
    requireOutput(o);
    c.connect();
    // The worker as the desk's picker offers him.
    const int staff = pickers::staffByName(c.db(), pickers::Staff::WithDepartment, name);
    std::unique_ptr<piecework::Desk> desk;
    if (scans)
        desk = std::make_unique<piecework::ScanDesk>(c.ws.session());
    else
        desk = std::make_unique<piecework::HandDesk>(c.ws.session());
    writeReport(desk->list(staff, day), o, desk->hiddenColumns());
}

// Exactly one positional view name is allowed. It is checked case-insensitively against pieceViews
// before any connection is made, and it is then passed on exactly as typed.
void dumpView(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, reportOutputs());
    if (o.positional.size() != 1)
        throw UsageError{s("view 需要视图名 vwList 或 vwListHand。")};
    const QString view = o.positional.first();
    if (!piecework::pieceViews().contains(view, Qt::CaseInsensitive))
        throw UsageError{s("没有视图“%1”，只有 vwList 和 vwListHand。").arg(view)};
    requireOutput(o);
    c.connect();
    writeReport(piecework::viewTable(c.db(), view), o);
}

void reportDay(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--date")} + reportOutputs());
    const QDate day = dateOption(o, s("--date"));
    requireOutput(o);
    c.connect();
    writeReport(analysis::dailyOutput(c.db(), day), o);
}

// The date is read once, so the forecasts and the process tab both measure from the same day. With
// --open, giving --order or --tab is a usage error rather than being ignored.
void reportProgress(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--order"), s("--tab")} + reportOutputs(), {s("--open")});
    const QDate today = QDate::currentDate();
    if (o.flag(s("--open"))) {
        // Every open order with its delivery date and expected day, the orders at risk first (the board's list).
        if (!o.optional(s("--order")).isEmpty() || !o.optional(s("--tab")).isEmpty())
            throw UsageError{s("--open 列出全部未完成的制单，不与 --order、--tab 同用。")};
        requireOutput(o);
        c.connect();
        writeReport(analysis::forecastTable(analysis::openOrderForecasts(c.db(), today)), o);
        return;
    }
    // Without --open, --tab is required and is checked before --order.
    const QString tab = o.required(s("--tab"));
    // The tabs by the window's names, or by the short English ones scripts have used.
    static const QStringList tabs{s("cut"), s("size"), s("color"), s("process")};
    static const QStringList captions{s("裁剪明细"), s("尺码"), s("颜色"), s("工序")};
    // The two lists line up index by index, so the English name is tried first and the window
    // caption second. For example, "color" gives 2 and "工序" gives 3. Any other text gives -1 and
    // is refused.
    const qsizetype which = tabs.contains(tab) ? tabs.indexOf(tab) : captions.indexOf(tab);
    if (which < 0)
        throw UsageError{s("--tab 只能是 裁剪明细、尺码、颜色、工序（或 cut、size、color、process）。")};
    const QString code = o.required(s("--order"));
    requireOutput(o);
    c.connect();
    const int make = pickers::orderByCode(c.db(), code);
    // Only the process tab, index 3, also receives today's date.
    const ResultTable table = which == 0   ? analysis::progressCut(c.db(), make)
                              : which == 1 ? analysis::progressSize(c.db(), make)
                              : which == 2 ? analysis::progressColor(c.db(), make)
                                           : analysis::progressProcess(c.db(), make, today);
    writeReport(table, o);
}

// Exactly one of --whole and --date must be given.
void reportBalance(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--order"), s("--date")} + reportOutputs(), {s("--whole")});
    const bool whole = o.flag(s("--whole"));
    // --whole alone gives true == false and passes. Neither gives false == false, and both gives
    // true == true, so these two are refused.
    if (whole == !o.optional(s("--date")).isEmpty())
        throw UsageError{s("请给出 --date 日期 或 --whole（整张制单）之一。")};
    // No date means the whole order.
    const std::optional<QDate> day = whole ? std::nullopt : std::optional<QDate>(dateOption(o, s("--date")));
    const QString code = o.required(s("--order"));
    requireOutput(o);
    c.connect();
    writeReport(analysis::balance(c.db(), pickers::orderByCode(c.db(), code), day), o);
}

// The worker is resolved with Staff::Active, so only active staff match here.
void reportMonthDay(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--year"), s("--month"), s("--staff")} + reportOutputs());
    const auto [year, month] = yearMonthOption(o);
    const QString name = o.required(s("--staff"));
    requireOutput(o);
    c.connect();
    writeReport(analysis::monthDetail(c.db(), pickers::staffByName(c.db(), pickers::Staff::Active, name), year, month), o);
}

// The usage text counts both end days of the range.
void reportAbility(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--from"), s("--to")} + reportOutputs());
    const auto [from, to] = rangeOption(o);
    requireOutput(o);
    c.connect();
    writeReport(analysis::ability(c.db(), from, to), o);
}

// Between one and four --staff values are accepted. The arrays always hold four slots.
void reportCompare(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--from"), s("--to"), s("--staff")} + reportOutputs());
    const auto [from, to] = rangeOption(o);
    const QStringList names = o.values(s("--staff"));
    if (names.isEmpty() || names.size() > 4)
        throw UsageError{s("请用 --staff 给出1至4名员工。")};
    requireOutput(o);
    c.connect();
    std::array<int, 4> ids{};
    std::array<QString, 4> captions;
    // Slots past the last name keep id 0 and an empty caption. For example, with two names, slots
    // 2 and 3 stay empty.
    for (int i = 0; i < names.size(); ++i) {
        ids[size_t(i)] = pickers::staffByName(c.db(), pickers::Staff::Active, names[i]);
        captions[size_t(i)] = names[i];
    }
    writeReport(analysis::compare(c.db(), from, to, ids, captions), o);
}

// Each --by word sets one flag in Dimensions, and a repeated word just sets the same flag again.
// With no --by, dims stays as constructed.
void reportFree(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--from"), s("--to"), s("--by"), s("--sum-csv")} + reportOutputs());
    const auto [from, to] = rangeOption(o);
    analysis::Dimensions dims;
    for (const QString &d : o.values(s("--by"))) {
        bool *flag = d == s("日期")                     ? &dims.date
                     : d == s("订单") || d == s("制单") ? &dims.order
                     : d == s("工序")                   ? &dims.process
                     : d == s("部门")                   ? &dims.dept
                     : d == s("班组")                   ? &dims.group
                     : d == s("工号")                   ? &dims.staff
                                                        : nullptr;
        if (!flag)
            throw UsageError{s("--by 只能是 日期、订单（制单）、工序、部门、班组、工号。")};
        *flag = true;
    }
    // requireOutput is not used here because --sum-csv alone is a valid output. At least one of
    // the table file and the sum file must be given.
    const QString sumFile = o.optional(s("--sum-csv"));
    const bool table = !o.optional(s("--csv")).isEmpty() || !o.optional(s("--xlsx")).isEmpty();
    if (!table && sumFile.isEmpty())
        throw UsageError{s("请给出 --csv、--xlsx 或 --sum-csv。")};
    c.connect();
    // One computation serves both files, so the table and the summary line come from the same
    // result.
    const analysis::FreeResult result = analysis::freeStatistics(c.db(), from, to, dims);
    if (table)
        writeReport(result.exported(), o); // with the totals the window shows under its grid
    if (!sumFile.isEmpty())
        writeCsv(result.summary(), sumFile); // the line under the window's grid
}

// The same from/to checking is used here as in the other range reports.
void reportExceptions(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--from"), s("--to")} + reportOutputs());
    const auto [from, to] = rangeOption(o);
    requireOutput(o);
    c.connect();
    writeReport(analysis::exceptions(c.db(), from, to), o);
}

} // namespace

// Each entry holds the command words, a one-line description, the usage text and a handler.
// Scanlist and handlist share pieceList through lambdas that fix the scans flag.
void addReportCommands(QList<Command> &table)
{
    table << Command{s("report scanlist"), s("某员工某天收录的工票（同“收录工票”）"),
                     s("report scanlist --staff 姓名 --date YYYY-MM-DD --csv|--xlsx 文件\n"
                       "  某员工某天收录的工票，与“收录工票”窗口的表格相同（最后一行为合计）。\n"),
                     [](Context &c, const QStringList &a) { pieceList(c, a, true); }}
          << Command{s("report handlist"), s("某员工某天的无票计件（同“无票计件”）"),
                     s("report handlist --staff 姓名 --date YYYY-MM-DD --csv|--xlsx 文件\n"
                       "  某员工某天的无票计件，与“无票计件”窗口的表格相同（最后一行为合计）。\n"),
                     [](Context &c, const QStringList &a) { pieceList(c, a, false); }}
          << Command{s("report day"), s("日报分析"),
                     s("report day --date YYYY-MM-DD --csv|--xlsx 文件\n  日报分析：当天各制单各工序的完成数。\n"), reportDay}
          << Command{s("report progress"), s("制单进度"),
                     s("report progress --order 制单号 --tab 裁剪明细|尺码|颜色|工序 --csv|--xlsx 文件\n"
                       "report progress --open --csv|--xlsx 文件\n"
                       "  制单进度：裁剪明细、尺码、颜色或工序（也可写 cut、size、color、process）。只列未完成的制单，与窗口相同。\n"
                       "  工序含近5日日均、预计完成和瓶颈工序。--open：全部未完成的制单及其交货日、预计完成，有延误风险的在前（同车间看板）。\n"),
                     reportProgress}
          << Command{s("report balance"), s("流水线进度"),
                     s("report balance --order 制单号 (--date YYYY-MM-DD | --whole) --csv|--xlsx 文件\n"
                       "  流水线进度：各工序在各部门小组的完成数。\n"),
                     reportBalance}
          << Command{s("report monthday"), s("计件月明细"),
                     s("report monthday --year 年 --month 月 --staff 姓名 --csv|--xlsx 文件\n  计件月明细：某员工一个月每天的件数。\n"),
                     reportMonthDay}
          << Command{s("report ability"), s("产值失常监督"),
                     s("report ability --from YYYY-MM-DD --to YYYY-MM-DD --csv|--xlsx 文件\n"
                       "  产值失常监督：能力工资与实际计件工资的比较（首尾两天都算在内）。\n"),
                     reportAbility}
          << Command{s("report compare"), s("作业量比较"),
                     s("report compare --from YYYY-MM-DD --to YYYY-MM-DD --staff 姓名 [--staff 姓名 ...] --csv|--xlsx 文件\n"
                       "  作业量比较：至多4名员工。\n"),
                     reportCompare}
          << Command{s("report free"), s("自由统计"),
                     s("report free --from YYYY-MM-DD --to YYYY-MM-DD [--by 日期|订单|工序|部门|班组|工号 ...] [--csv|--xlsx 文件] "
                       "[--sum-csv 文件]\n  自由统计（最后一行为合计，同窗口下方的合计）；--sum-csv 为窗口下方的条数与合计。\n"),
                     reportFree}
          << Command{s("report exceptions"), s("异常工票"),
                     s("report exceptions --from YYYY-MM-DD --to YYYY-MM-DD --csv|--xlsx 文件\n  异常工票：一票多记、漏扫前道、手工超量。\n"),
                     reportExceptions}
          << Command{s("view"), s("计件视图的全部记录"),
                     s("view vwList|vwListHand --csv|--xlsx 文件\n  计件视图的全部记录（按日期、员工排列），列名即视图的列名。\n"),
                     dumpView};
}

} // namespace cli
