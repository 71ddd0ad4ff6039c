/*
 * Helpers that every command shares. They turn option text into checked dates and year/month
 * pairs, throwing UsageError (exit status 2) on bad input. They open the login from the options a
 * Context carries. They write a ResultTable to CSV and/or XLSX, leaving the hidden columns out.
 * They also build the two print commands' table entries, with runs supplied by the executable.
 */
#include "cli/CliKit.h"

#include "data/export/CsvWriter.h"
#include "data/export/XlsxWriter.h"
#include "data/session/Connect.h"

#include <QRegularExpression>

namespace cli {

// Turns UTF-8 bytes into a QString; every Chinese literal in the commands goes through it.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

QDate dateOption(const Options &o, const QString &name)
{
    const QString text = o.required(name);
    // The whole text is the date: "2026-11-30 garbage" is no date.
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    // The anchored pattern refuses extra text, and QDate::fromString then refuses impossible
    // dates, so "2026-02-30" also ends in the UsageError below.
    const QDate d = form.match(text).hasMatch() ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!d.isValid())
        throw UsageError{s("%1 的日期“%2”不对，应写成 YYYY-MM-DD。").arg(name, text)};
    return d;
}

std::pair<QDate, QDate> rangeOption(const Options &o) { return {dateOption(o, s("--from")), dateOption(o, s("--to"))}; }

std::pair<int, int> yearMonth(const QString &yearText, const QString &monthText)
{
    // Only 1 to 4 plain digits pass, so signs and other characters are refused before `toInt`. The
    // range check then refuses values such as month "13" or year "2003".
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    const bool plain = digits.match(yearText).hasMatch() && digits.match(monthText).hasMatch();
    const int year = yearText.toInt(), month = monthText.toInt();
    if (!plain || year < 2004 || year > 9999 || month < 1 || month > 12)
        throw UsageError{s("年份或月份不对：年份为2004至9999，月份为1至12。")};
    return {year, month};
}

std::pair<int, int> yearMonthOption(const Options &o) { return yearMonth(o.required(s("--year")), o.required(s("--month"))); }

// Stores the backend that startup::connect returns, replacing any earlier one; commands call this
// only after their options have been checked.
void Context::connect() { backend = startup::connect(ws, {iniPath, dbFile, user, passwordFile}); }

const QStringList &reportOutputs()
{
    static const QStringList outputs{QStringLiteral("--csv"), QStringLiteral("--xlsx")};
    return outputs;
}

void writeCsv(const ResultTable &table, const QString &file, const QStringList &hidden)
{
    csv::Options options;
    // CLI CSV files always carry ISO dates.
    options.isoDates = true;
    options.hiddenColumns = hidden;
    csv::write(table, file, options);
}

void requireOutput(const Options &o)
{
    if (o.optional(s("--csv")).isEmpty() && o.optional(s("--xlsx")).isEmpty())
        throw UsageError{s("请给出 --csv 或 --xlsx。")};
}

void writeReport(const ResultTable &table, const Options &o, const QStringList &hidden)
{
    // Checked again here, so a caller that skipped `requireOutput` still refuses. When both --csv
    // and --xlsx are given, both files are written.
    requireOutput(o);
    const QString csvFile = o.optional(s("--csv")), xlsxFile = o.optional(s("--xlsx"));
    if (!csvFile.isEmpty())
        writeCsv(table, csvFile, hidden);
    if (!xlsxFile.isEmpty()) {
        xlsx::Sheet sheet = xlsx::wholeTable(table);
        // A column is dropped from the sheet when its name matches a hidden name, ignoring case;
        // the CSV path drops the same names through `csv::Options::hiddenColumns`.
        sheet.columns.removeIf([&](const xlsx::Column &c) { return hidden.contains(table.column(c.column).name, Qt::CaseInsensitive); });
        xlsx::write(table, sheet, xlsxFile);
    }
}

// Only the words and help are fixed here; each executable passes in its own runs for tickets and
// slips.
QList<Command> printCommands(const CommandRun &tickets, const CommandRun &slips)
{
    return {Command{s("print tickets"), s("打印工票到PDF文件"),
                    s("print tickets --from 票号 --to 票号 --pdf 文件\n"
                      "  把这些扎号的工票排成与“打印工票”相同的页面，写入PDF文件（条码可扫描，文字可搜索）。\n"),
                    tickets},
            Command{s("print slips"), s("打印工资条到PDF文件"),
                    s("print slips --year 年 --month 月 --pdf 文件\n"
                      "  该月标记打印的工资条，与“打印工资条”相同的页面和顺序；一行宽过A4横向时用A3纸，宽过A3则拒绝。\n"),
                    slips}};
}

} // namespace cli
