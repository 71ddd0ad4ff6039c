// The change log: its report and its check.
#include "admin/AuditLog.h"
#include "cli/CliKit.h"
#include "data/engine/DbError.h"
#include "data/rules/Pickers.h"

namespace cli {

namespace {

// The range and the output are checked before connecting, so bad options fail without a login. A
// worker name is turned into a staff id through the department-aware picker; when no worker is
// given, `staffId` stays unset.
void reportAudit(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--from"), s("--to"), s("--user"), s("--kind"), s("--worker")} + reportOutputs());
    const auto [from, to] = rangeOption(o);
    requireOutput(o);
    c.connect();
    audit::Filter f;
    f.from = from;
    f.to = to;
    f.user = o.optional(s("--user"));
    f.kind = o.optional(s("--kind"));
    if (const QString worker = o.optional(s("--worker")); !worker.isEmpty())
        f.staffId = pickers::staffByName(c.db(), pickers::Staff::WithDepartment, worker);
    writeReport(auditlog::entries(c.ws.session(), f), o);
}

// With --file, only the archive is checked and no login is made. Otherwise, the live log is
// verified after connecting. A broken chain is thrown as DbError, so run exits 1 with the break
// described; a whole chain prints its text and exits 0.
void auditVerify(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--file")});
    if (!o.positional.isEmpty())
        throw UsageError{s("audit verify 只带 --file。")};
    audit::Verdict v;
    if (const QString file = o.optional(s("--file")); !file.isEmpty()) {
        v = auditlog::verifyArchive(file);
    } else {
        c.connect();
        v = auditlog::verify(c.ws.session());
    }
    if (!v.whole)
        throw DbError(v.text());
    c.out << v.text() << Qt::endl;
}

// Year and month are checked before connecting. `archiveMonth` returns the number of entries
// moved, and that number is reported with the file.
void auditArchive(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--year"), s("--month"), s("--file")});
    const auto [year, month] = yearMonthOption(o);
    const QString file = o.required(s("--file"));
    c.connect();
    const qint64 n = auditlog::archiveMonth(c.ws.session(), year, month, file);
    c.out << s("已将%1年%2月的%3条操作记录归档到 %4，并从数据库中移出。").arg(year).arg(month).arg(n).arg(file) << Qt::endl;
}

} // namespace

// The usage texts here also supply the option names that the bash completion offers for each
// command.
void addAuditCommands(QList<Command> &table)
{
    table << Command{s("report audit"), s("操作记录"),
                     s("report audit --from YYYY-MM-DD --to YYYY-MM-DD [--user 用户名] [--kind 类别] [--worker 姓名] --csv|--xlsx 文件\n"
                       "  操作记录（同“操作记录”窗口）：谁、何时、从哪里、做了什么、改动前后、工资变动。\n"
                       "  --kind 如 step（工序工价的全部改动）、step.change、scan.delete、login.failed；--worker 为工资受影响的员工。\n"),
                     reportAudit}
          << Command{s("audit verify"), s("检查操作记录是否完整"),
                     s("audit verify [--file 归档文件]\n  逐条重算操作记录（或一个归档文件）的散列链：完整时退出状态 0，"
                       "有记录被改动或删除时说明断在哪一条，退出状态 1。\n"),
                     auditVerify}
          << Command{s("audit archive"), s("把一个月的操作记录归档到文件并移出数据库"),
                     s("audit archive --year 年 --month 月 --file 文件\n  只有系统管理员可以归档；须从最早的月份起逐月归档。"
                       "文件可用 audit verify --file 检查，归档本身也记入操作记录。\n"),
                     auditArchive};
}

} // namespace cli
