// The print commands as qorvel-cli-print runs them: the same staging, report layouts and page drawing as
// the windows' 打印工票 and 打印工资条, written to a PDF file.
#include "cli/CliKit.h"
#include "data/engine/DbError.h"
#include "data/rules/Routines.h"
#include "output/Report.h"
#include "output/Snapshot.h"
#include "payroll/print/SlipPrint.h"
#include "production/TicketPrint.h"

namespace cli {

namespace {

// Takes a required option and accepts it only if IsPositiveInteger passes, so toLongLong only ever
// sees text already accepted as a positive whole number. The usage error quotes both the option
// name and the value that was given.
qint64 ticketOption(const Options &o, const QString &name)
{
    const QString value = o.required(name);
    if (!IsPositiveInteger(value))
        throw UsageError{s("%1 要给正整数（扎号），不是“%2”。").arg(name, value)};
    return value.toLongLong();
}

// The summary line is written only after writePdf returns, so a throw from writePdf leaves no
// success message. For example, a 12-page run reports 12 pages.
void writePages(Context &c, const QString &file, const QList<Page> &pages, const QString &title)
{
    writePdf(file, pages, title);
    c.out << s("已写入%1：%2页。").arg(file).arg(pages.size()) << Qt::endl;
}

// Both ticket bounds and the --pdf path are checked before connecting, so a bad command line never
// opens a connection. A range with no staged rows throws before the report project is opened, and
// no file is written.
void printTickets(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--from"), s("--to"), s("--pdf")});
    const qint64 first = ticketOption(o, s("--from")), last = ticketOption(o, s("--to"));
    const QString file = o.required(s("--pdf"));
    c.connect();
    const tickets::StagedPrint print = tickets::stage(c.ws.session(), first, last);
    if (print.rows.rowCount() == 0)
        throw DbError(s("扎号%1到%2之间没有要打印的工票：没有写文件。").arg(first).arg(last));
    ReportProject project;
    project.setProjectFile(reportFile(s("ticket.rav")));
    project.open();
    writePages(c, file, project.run(s("report1"), print.rows), s("工票"));
}

// The refusals come in a fixed order. An empty paper name means no paper fits the row width. After
// that come no marked slips, then narrow rows. Only a run that passes all three reaches the non-A4
// note. In that note the width is rounded to whole millimetres, so 312.6 prints as 313.
void printSlips(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--year"), s("--month"), s("--pdf")});
    const auto [year, month] = yearMonthOption(o);
    const QString file = o.required(s("--pdf"));
    c.connect();
    const payroll::SlipPrint print = payroll::slipPrint(c.ws.session(), year, month);
    if (print.paper.name.isEmpty())
        throw DbError(payroll::slipTooWideText(print.rowWidthMm));
    if (print.rows.rowCount() == 0)
        throw DbError(s("%1年%2月没有标记打印的工资条：没有写文件。").arg(year).arg(month));
    if (!print.narrow.isEmpty())
        throw DbError(payroll::slipNarrowRefusal(print.narrow));
    if (print.paper.name != QLatin1String("A4"))
        c.out << s("工资条每行宽%1毫米，A4横向纸的页边距之间放不下，改用%2纸横向。").arg(print.rowWidthMm, 0, 'f', 0).arg(print.paper.name)
              << Qt::endl;
    writePages(c, file, print.project.run(s("report1"), print.rows), s("工资条"));
}

} // namespace

// The local handlers go in through printCommands. The hand-over file fills the same table with
// handOver in both places.
void addPrintCommands(QList<Command> &table)
{
    table << printCommands(printTickets, printSlips);
}

} // namespace cli
