// Spreadsheets in (the registers and orders, with the verdict of every row) and the registers out, in the
// form an import reads back.
#include "cli/CliKit.h"
#include "data/engine/DbError.h"
#include "data/export/CheckedSaveFile.h"
#include "data/export/CsvWriter.h"
#include "data/export/ImportKit.h"
#include "data/export/SheetReader.h"
#include "masterdata/Import.h"
#include "masterdata/Registers.h"
#include "payroll/SalaryImport.h"
#include "production/OrderImport.h"

namespace cli {

namespace {

using Importer = std::function<importing::Outcome(const Session &, const sheets::Sheet &, const importing::Options &)>;

// `importerFor` makes the import of the command's own options (the salary's month).
void runImport(Context &c, const QStringList &args, const std::function<Importer(const Options &)> &importerFor,
               const QStringList &valued = {})
{
    // Every import takes --csv (a file for the per-row results) and --sheet, plus the command's
    // extra valued options in `valued`; the salary import adds --year and --month.
    const Options o = Options::parse(args, QStringList{s("--csv"), s("--sheet")} + valued, {s("--dry-run"), s("--add-missing"), s("--skip-refused")});
    // Called before the file count is checked, so the salary import's year/month errors are
    // reported first.
    const Importer importer = importerFor(o);
    if (o.positional.size() != 1)
        throw UsageError{s("请给出一个要导入的文件（.xlsx 或 .csv）。")};
    importing::Options options;
    options.dryRun = o.flag(s("--dry-run"));
    options.addMissing = o.flag(s("--add-missing"));
    options.skipRefused = o.flag(s("--skip-refused"));
    // The file is read before anything else: a file that cannot be read needs no login.
    const sheets::Sheet sheet = sheets::readFile(o.positional.first(), o.optional(s("--sheet")));
    c.connect();
    // The results go to --csv before the refusal check below, so the per-row verdicts are saved
    // even when the command then fails.
    const importing::Outcome outcome = importer(c.ws.session(), sheet, options);
    if (!o.optional(s("--csv")).isEmpty())
        writeCsv(outcome.table(), o.optional(s("--csv")));
    // Every row that is not unchanged, then the counts.
    for (const importing::Verdict &v : outcome.verdicts) {
        if (v.kind == importing::Kind::Unchanged)
            continue;
        c.out << (v.line > 0 ? s("第%1行").arg(v.line) : s("文件")) << QLatin1Char('\t') << importing::kindText(v.kind) << QLatin1Char('\t')
              << v.item;
        if (!v.detail.isEmpty())
            c.out << QLatin1Char('\t') << v.detail;
        c.out << Qt::endl;
    }
    c.out << outcome.summary() << Qt::endl;
    const int refused = outcome.count(importing::Kind::Refused);
    // Throwing DbError after the listing gives exit status 1 and lets the user see every refused
    // row's reason first.
    if (refused > 0 && !options.skipRefused)
        throw DbError(s("有%1行被拒绝，没有导入任何内容（--skip-refused 可只导入其余的行）。").arg(refused));
    // A dry run reports that nothing was written. Otherwise, the importer's `written` flag chooses
    // between "imported" and "nothing to write".
    if (options.dryRun)
        c.out << s("只是预览（--dry-run），没有写入。") << Qt::endl;
    else if (outcome.written)
        c.out << s("已导入。") << Qt::endl;
    else
        c.out << s("没有需要写入的改动。") << Qt::endl;
}

// Shared by the export commands: the outputs are checked before connecting, and the table function
// gets the open database.
void exportTable(Context &c, const QStringList &args, const std::function<ResultTable(const Db &)> &table)
{
    const Options o = Options::parse(args, reportOutputs());
    requireOutput(o);
    c.connect();
    writeReport(table(c.db()), o);
}

void exportOrder(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--order"), s("--csv")});
    const QString code = o.required(s("--order"));
    // The order export writes only CSV, so --xlsx is not accepted and --csv is required.
    if (o.optional(s("--csv")).isEmpty())
        throw UsageError{s("请给出 --csv 文件。")};
    c.connect();
    const sheets::Sheet sheet = orderimport::orderSheet(c.db(), code);
    // An empty sheet is taken to mean that no order has this code.
    if (sheet.rows.isEmpty())
        throw DbError(s("没有制单号为“%1”的制单。").arg(code));
    const QByteArray bytes = orderimport::csvOf(sheet);
    const QString file = o.optional(s("--csv"));
    // A Stream target gets the bytes directly; any other file goes through CheckedSaveFile.
    if (exportfile::kindOf(file) == exportfile::Kind::Stream) {
        exportfile::writeStream(file, bytes);
        return;
    }
    CheckedSaveFile out(file);
    // Failing to open, a short write, or a failed commit all end in the same DbError, which
    // carries the file's error string.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw DbError(s("无法写入文件“%1”：%2").arg(file, out.errorString()));
}

} // namespace

void addImportCommands(QList<Command> &table)
{
    // The option line and the common help are shared by the four import commands; the bash
    // completion also reads its option names from these texts.
    const QString options = s(" 文件 [--sheet 工作表] [--dry-run] [--add-missing] [--skip-refused] [--csv 结果.csv]\n");
    const QString common = s("  文件为 .xlsx（第一个工作表，或 --sheet 指定的）或 .csv（UTF-8 或 GBK，逗号或制表符分隔）。"
                             "逐行列出结果（新增、修改及改动的内容、拒绝及原因；不变的行只计数），--csv 把每一行的结果写入文件。"
                             "有行被拒绝时什么都不写入、返回 1，除非给出 --skip-refused（只导入其余的行）。--dry-run 只预览。"
                             "导入从不删除；全部写入或全部不写入。\n");
    table << Command{s("import staff"), s("导入员工登记"),
                     s("import staff") + options + s("  标题行：姓名、部门、组别、性别、生日、籍贯、能力工资、辞退、备注（按姓名对应已有员工；部门须已登记）。\n") + common,
                     [](Context &c, const QStringList &a) { runImport(c, a, [](const Options &) { return Importer(registerimport::importStaff); }); }}
          << Command{s("import registers"), s("导入部门、工序、颜色或尺码登记"),
                     s("import registers") + options +
                         s("  按标题行认登记：部门、小组数；工序名称、具体描述；颜色；尺码（按名称对应已有的行）。\n") + common,
                     [](Context &c, const QStringList &a) { runImport(c, a, [](const Options &) { return Importer(registerimport::importRegister); }); }}
          << Command{s("import order"), s("导入制单（表头、颜色×尺码数量、工序工价）"),
                     s("import order") + options +
                         s("  表头每行一项（制单号、款式号、客户、接单日、交货日、制单数……），数量为矩阵（左上角“颜色\\尺码”，颜色向下、尺码向右）"
                           "或列表（颜色、尺码、数量），工序为列表（工序号、工序名、工价、打印），各部分之间空一行。"
                           "--add-missing 把未登记的颜色、尺码、工序加入登记。已有扎的制单只能增加数量和工序；已有计件记录的工序不能改工价。\n") +
                         common,
                     [](Context &c, const QStringList &a) { runImport(c, a, [](const Options &) { return Importer(orderimport::importOrder); }); }}
          << Command{s("import salary"), s("导入某月工资表中手填的项目（出勤、奖金、扣款……）"),
                     s("import salary --year 年 --month 月") + options +
                         s("  每行一名员工（姓名），每列一个工资项目，标题为项目代码（A01）或该月的项目名称。计件工资 B00 和有公式的项目不能导入；"
                           "员工须已在该月工资表中（先初始化该月工资表）。每行按工资表中手改一样保存，并重算该行的公式。只限财务人事和系统管理员。\n") +
                         common,
                     [](Context &c, const QStringList &a) {
                         // The salary import's Importer is built from the command's own --year and
                         // --month, checked by yearMonthOption.
                         runImport(
                             c, a,
                             [](const Options &o) {
                                 const auto [year, month] = yearMonthOption(o);
                                 // The structured bindings are copied into named captures because
                                 // C++17 lambdas cannot capture structured bindings directly.
                                 return Importer([y = year, m = month](const Session &session, const sheets::Sheet &sheet,
                                                                       const importing::Options &chosen) {
                                     return salaryimport::importSalary(session, y, m, sheet, chosen);
                                 });
                             },
                             {s("--year"), s("--month")});
                     }}
          << Command{s("export staff"), s("导出员工登记（可再导入）"), s("export staff --csv|--xlsx 文件\n"),
                     [](Context &c, const QStringList &a) { exportTable(c, a, registerimport::staffTable); }}
          << Command{s("export order"), s("导出一张制单（可再导入）"), s("export order --order 制单号 --csv 文件\n"), exportOrder};
    // The four register exports differ only in word, summary and register definition, so they are
    // generated from this array.
    const struct
    {
        const char *word, *summary;
        const RegisterDef &(*def)();
    } simple[] = {{"dept", "导出部门登记", registers::dept},
                  {"process", "导出工序登记", registers::process},
                  {"color", "导出颜色登记", registers::color},
                  {"size", "导出尺码登记", registers::size}};
    for (const auto &r : simple) {
        // The function pointer is copied out of the loop element, so the stored run does not refer
        // to `r`. The RegisterDef is fetched only when the command runs.
        const auto def = r.def;
        table << Command{s("export ") + QLatin1String(r.word), s(r.summary), s("export %1 --csv|--xlsx 文件\n").arg(QLatin1String(r.word)),
                         [def](Context &c, const QStringList &a) {
                             exportTable(c, a, [def](const Db &db) { return registerimport::registerTable(db, def()); });
                         }};
    }
}

} // namespace cli
