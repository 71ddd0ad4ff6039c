#include "cli/Cli.h"

#include "admin/Backup.h"
#include "data/CsvWriter.h"
#include "data/DataModule.h"
#include "data/DbError.h"
#include "data/IniFile.h"
#include "data/Login.h"
#include "data/Session.h"
#include "data/Startup.h"
#include "data/Workspace.h"
#include "demo/Factory.h"
#include "analysis/Analyses.h"
#include "data/XlsxWriter.h"
#include "payroll/Salary.h"
#include "payroll/SalaryAnalyses.h"
#include "production/PieceWork.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QSqlQuery>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <optional>
#include <functional>
#include <map>
#include <memory>

namespace cli {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// A refusal of the command line itself: wrong options, an unknown name; exit status 2.
struct UsageError
{
    QString text;
};

const char *const overview =
    "用法: qorvel-cli [--db 文件 | --ini 文件] [--user 用户名 --password-file 文件] 命令 ...\n"
    "\n"
    "  --db 文件             打开这个本机数据库文件（旧版本的文件先备份再升级）\n"
    "  --ini 文件            按这个 Revudov.ini 连接数据库（缺省: 与程序相同的 Revudov.ini）\n"
    "  --user 用户名         以此用户登录；不给时以操作系统账户登录，如同“我是系统管理员”\n"
    "  --password-file 文件  密码所在的文件（第一行）\n"
    "\n"
    "命令:\n"
    "  report scanlist --staff 姓名 --date YYYY-MM-DD --csv 文件   某人某天的工票记录（同“收录工票”）\n"
    "  report handlist --staff 姓名 --date YYYY-MM-DD --csv 文件   某人某天的无票计件（同“无票计件”）\n"
    "  payroll generate 年 月                                     生成该月工资表\n"
    "  report salary --year 年 --month 月 --csv 文件 [--sum-csv 文件]  工资表\n"
    "  report sgrade|sgroup --year 年 --month 月 --item 项目名 --csv 文件  档级分析、部门分析\n"
    "  report day|progress|balance|monthday|ability|compare|free|exceptions ...  各项管理分析\n"
    "  view vwList|vwListHand --csv 文件                          计件视图的全部记录\n"
    "  bench-data --scale small|bench                             在空数据库中生成工厂数据\n"
    "  demo 文件夹                                                建立演示数据库\n"
    "  backup [--to 文件夹]                                       备份数据库\n"
    "  restore 文件夹                                             从文件夹中最新的备份恢复数据库\n"
    "\n"
    "每个命令都可加 --help。\n";

struct Command
{
    const char *help;
    std::function<void(struct Context &, const QStringList &)> run;
};

// The options of one command: --name value pairs and positional words.
struct Options
{
    std::map<QString, QString> named;
    std::map<QString, QStringList> all; // every value of an option given more than once
    QStringList positional;

    static Options parse(const QStringList &args, const QStringList &known)
    {
        Options o;
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString &a = args[i];
            if (!a.startsWith(QLatin1String("--"))) {
                o.positional << a;
                continue;
            }
            if (!known.contains(a))
                throw UsageError{s("不认识的选项“%1”。").arg(a)};
            if (i + 1 >= args.size())
                throw UsageError{s("选项“%1”缺少取值。").arg(a)};
            o.named[a] = args[++i];
            o.all[a] << args[i];
        }
        return o;
    }
    QString required(const QString &name) const
    {
        const auto it = named.find(name);
        if (it == named.end() || it->second.isEmpty())
            throw UsageError{s("缺少选项 %1。").arg(name)};
        return it->second;
    }
    QString optional(const QString &name) const
    {
        const auto it = named.find(name);
        return it == named.end() ? QString() : it->second;
    }
};

QDate dateOption(const Options &o, const QString &name)
{
    const QString text = o.required(name);
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid())
        throw UsageError{s("%1 的日期“%2”不对，应写成 YYYY-MM-DD。").arg(name, text)};
    return d;
}

struct Context
{
    Workspace ws;
    QTextStream &out;
    QString iniPath;
    QString dbFile;
    QString user;
    QString passwordFile;
    std::unique_ptr<LoginBackend> backend;
    std::unique_ptr<QTemporaryDir> scratch;

    const Db &db() const { return ws.dc.cnMain; }

    // Start-up and login as the program does them; the ini file is read, never written.
    void connect()
    {
        if (!dbFile.isEmpty()) {
            if (!QFileInfo(dbFile).isFile())
                throw DbError(s("数据库文件“%1”不存在。").arg(dbFile));
            startup::openTool(ws.dc, QFileInfo(dbFile).absoluteFilePath());
            backend = std::make_unique<EmbeddedLoginBackend>(QFileInfo(dbFile).absoluteFilePath());
        } else {
            const IniFile ini(iniPath.isEmpty() ? IniFile::defaultPath() : iniPath);
            startup::Prepared prepared = startup::prepareDatabase(ws.dc, ini, QCoreApplication::applicationDirPath());
            if (!prepared.backend)
                throw DbError(prepared.failure.message);
            backend = std::move(prepared.backend);
        }
        LoginRequest request{user.isEmpty(), user, QString()};
        if (!user.isEmpty()) {
            if (passwordFile.isEmpty())
                throw UsageError{s("以 --user 登录时要用 --password-file 给出密码。")};
            QFile f(passwordFile);
            if (!f.open(QIODevice::ReadOnly))
                throw DbError(s("密码文件“%1”无法读取：%2").arg(passwordFile, f.errorString()));
            request.password = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        }
        QString current;
        try {
            current = backend->probe(request);
        } catch (const DbError &) {
            throw DbError(s("登录失败！请检查用户名和密码。"));
        }
        backend->openMain(ws.dc, request, current);
        ws.login.user = current;
        ws.login.rightType = readRightType(ws.dc.cnMain, current);
    }
};

int staffIdByName(const Db &db, const QString &name)
{
    const QVariantList ids = db.column(s("SELECT StaffID FROM objStaff WHERE StaffCode = ? ORDER BY StaffID"), {name});
    if (ids.isEmpty())
        throw UsageError{s("没有名叫“%1”的员工。").arg(name)};
    if (ids.size() > 1)
        throw UsageError{s("有%1个员工都叫“%2”，无法确定是哪一个。").arg(ids.size()).arg(name)};
    return ids.first().toInt();
}

void writeCsv(const ResultTable &table, const QString &file, const QStringList &hidden = {})
{
    csv::Options options;
    options.isoDates = true;
    options.hiddenColumns = hidden;
    csv::write(table, file, options);
}

// A report's table to --csv and/or --xlsx, the window's hidden columns left out.
void writeReport(const ResultTable &table, const Options &o, const QStringList &hidden = {})
{
    const QString csvFile = o.optional(s("--csv")), xlsxFile = o.optional(s("--xlsx"));
    if (csvFile.isEmpty() && xlsxFile.isEmpty())
        throw UsageError{s("请给出 --csv 或 --xlsx。")};
    if (!csvFile.isEmpty())
        writeCsv(table, csvFile, hidden);
    if (!xlsxFile.isEmpty()) {
        xlsx::Sheet sheet = xlsx::wholeTable(table);
        sheet.columns.removeIf([&](const xlsx::Column &c) { return hidden.contains(table.column(c.column).name, Qt::CaseInsensitive); });
        xlsx::write(table, sheet, xlsxFile);
    }
}

const QStringList reportOutputs{QStringLiteral("--csv"), QStringLiteral("--xlsx")};

void pieceList(Context &c, const QStringList &args, bool scans)
{
    const Options o = Options::parse(args, QStringList{s("--staff"), s("--date")} + reportOutputs);
    const QString name = o.required(s("--staff"));
    const QDate day = dateOption(o, s("--date"));
    if (o.optional(s("--csv")).isEmpty() && o.optional(s("--xlsx")).isEmpty())
        throw UsageError{s("请给出 --csv 或 --xlsx。")};
    c.connect();
    const int staff = staffIdByName(c.db(), name);
    if (scans) {
        piecework::ScanDesk desk(c.db());
        writeReport(desk.list(staff, day), o);
    } else {
        piecework::HandDesk desk(c.db());
        writeReport(desk.list(staff, day), o, {s("makeID")}); // the window hides it
    }
}

// The piece-work views as they stand, every row, ordered by day, worker and record.
void dumpView(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--csv")});
    if (o.positional.size() != 1)
        throw UsageError{s("view 需要视图名 vwList 或 vwListHand。")};
    const QString view = o.positional.first();
    using C = ResultColumn;
    QList<ResultColumn> columns{C::text(s("MakeCode"), s("MakeCode")), C::text(s("StyleCode"), s("StyleCode")),
                                C::integer(s("PorderID"), s("PorderID")), C::text(s("ProcessCode"), s("ProcessCode"))};
    QString order;
    if (view.compare(QLatin1String("vwList"), Qt::CaseInsensitive) == 0) {
        columns << C::integer(s("BedNo"), s("BedNo")) << C::integer(s("bindID"), s("bindID"))
                << C::text(s("ColorCode"), s("ColorCode")) << C::text(s("sizeCode"), s("sizeCode"))
                << C::integer(s("Qty"), s("Qty"));
        order = s("dateD, staffID, bindID, PorderID");
    } else if (view.compare(QLatin1String("vwListHand"), Qt::CaseInsensitive) == 0) {
        columns << C::integer(s("qty"), s("qty"));
        order = s("dateD, staffID, makeID, PorderID");
    } else {
        throw UsageError{s("没有视图“%1”，只有 vwList 和 vwListHand。").arg(view)};
    }
    columns << C::decimal(s("price"), s("price"), 4) << C::decimal(s("rate"), s("rate"), 2) << C::money(s("money"), s("money"))
            << C::integer(s("staffID"), s("staffID")) << C::date(s("dateD"), s("dateD")) << C::integer(s("makeID"), s("makeID"));
    QStringList names;
    for (const ResultColumn &column : columns)
        names << column.name;
    const QString file = o.required(s("--csv"));
    c.connect();
    // The view's name and columns come from the lists above, never from the command line.
    const QString sql = s("SELECT %1 FROM %2 ORDER BY %3")
                            .arg(names.join(QLatin1Char(',')), view.startsWith(QLatin1String("vwListH"), Qt::CaseInsensitive)
                                                                   ? s("vwListHand")
                                                                   : s("vwList"),
                                 order);
    writeCsv(ResultTable::fromQuery(c.db(), sql, {}, columns), file);
}

void fillFactory(Context &c, const factory::Scale &scale, const QDate &lastDay)
{
    if (!c.ws.login.isDbo())
        throw DbError(s("只有系统管理员才能生成工厂数据。"));
    const factory::Summary done = factory::generate(c.db(), scale, lastDay);
    c.out << s("已生成: %1名员工，%2张制单，%3扎，%4条工票记录，%5条无票计件，截至%6。")
                 .arg(done.workers)
                 .arg(done.orders)
                 .arg(done.bundles)
                 .arg(done.scans)
                 .arg(done.handRecords)
                 .arg(lastDay.toString(Qt::ISODate))
          << Qt::endl;
}

QDate lastDayOption(const Options &o)
{
    return o.optional(s("--last-day")).isEmpty() ? QDate::currentDate() : dateOption(o, s("--last-day"));
}

void benchData(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--scale"), s("--last-day")});
    const factory::Scale scale = factory::byName(o.required(s("--scale")));
    if (scale.name.isEmpty())
        throw UsageError{s("规模只有 small 和 bench 两种。")};
    const QDate lastDay = lastDayOption(o);
    c.connect();
    fillFactory(c, scale, lastDay);
}

// A folder with its own Revudov.ini and an embedded database holding a small generated workshop, with the
// salary sheet of its last month.
void demo(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--last-day")});
    if (o.positional.size() != 1)
        throw UsageError{s("demo 需要一个文件夹。")};
    const QDate lastDay = lastDayOption(o);
    const QDir folder(o.positional.first());
    if (folder.exists(QString::fromLatin1(startup::databaseFileName)))
        throw DbError(s("文件夹“%1”中已有数据库，演示数据只放进新的文件夹。").arg(folder.absolutePath()));
    if (!QDir().mkpath(folder.absolutePath()))
        throw DbError(s("无法建立文件夹“%1”。").arg(folder.absolutePath()));
    const QString ini = folder.absoluteFilePath(s("Revudov.ini"));
    {
        IniFile file(ini);
        if (!file.setValue(s("DB"), s("Data Source"), folder.absolutePath()))
            throw DbError(s("无法写入“%1”。").arg(ini));
    }
    c.iniPath = ini;
    c.dbFile.clear();
    c.connect();
    fillFactory(c, factory::small(), lastDay);
    // The salary sheet of the last month, generated as its window's button does, so that it has rows to show.
    payroll::generateMonth(c.db(), lastDay.year(), lastDay.month());
    c.out << s("%1年%2月的工资表已生成。").arg(lastDay.year()).arg(lastDay.month()) << Qt::endl;
    c.out << s("演示数据已就绪。启动: qorvel --ini %1 （勾选“我是系统管理员”登录）").arg(ini) << Qt::endl;
}

// The main window's rights check of the command the window would be opened by.
void requireCommand(const Context &c, const char *command)
{
    const QString refusal = commandRefusal(QString::fromLatin1(command), c.ws.login);
    if (!refusal.isEmpty())
        throw DbError(refusal);
}

std::pair<int, int> yearMonth(const Options &o)
{
    bool ok1 = false, ok2 = false;
    const int year = o.required(s("--year")).toInt(&ok1);
    const int month = o.required(s("--month")).toInt(&ok2);
    if (!ok1 || !ok2 || year < 2004 || year > 9999 || month < 1 || month > 12)
        throw UsageError{s("年份或月份不对。")};
    return {year, month};
}

void payrollGenerate(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {});
    if (o.positional.size() != 2)
        throw UsageError{s("payroll generate 需要年份和月份。")};
    Options ym;
    ym.named = {{s("--year"), o.positional[0]}, {s("--month"), o.positional[1]}};
    const auto [year, month] = yearMonth(ym);
    c.connect();
    requireCommand(c, "acSalary");
    if (!payroll::mayChangeSalary(c.ws.login))
        throw DbError(payroll::noSheetRightText());
    payroll::generateMonth(c.db(), year, month);
    c.out << s("%1年%2月的工资表已生成: %3行。")
                 .arg(year)
                 .arg(month)
                 .arg(c.db().scalar(s("SELECT count(*) FROM datSalary WHERE year=? AND month=?"), {year, month}).toInt())
          << Qt::endl;
}

// The salary sheet as its window shows it: 工号姓名, the named items in code order, 打印; rows in the
// grid's order of staff codes (Chinese collation); the sum row apart.
void reportSalary(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--year"), s("--month"), s("--csv"), s("--sum-csv")});
    const auto [year, month] = yearMonth(o);
    const QString file = o.optional(s("--csv")), sumFile = o.optional(s("--sum-csv"));
    if (file.isEmpty() && sumFile.isEmpty())
        throw UsageError{s("请给出 --csv 或 --sum-csv。")};
    c.connect();
    requireCommand(c, "acSalary");
    QList<ResultColumn> columns{ResultColumn::text(s("staffCode"), s("工号姓名"))};
    QStringList fields;
    // Column names come from the known item codes only, never from what the database holds.
    const QStringList known = payroll::itemCodes();
    for (const payroll::Item &item : payroll::monthItems(c.db(), year, month))
        if (!item.name.isEmpty() && known.contains(item.code)) {
            const bool text = item.code.startsWith(QLatin1Char('T'));
            columns << (text ? ResultColumn::text(item.code, item.name) : ResultColumn::decimal(item.code, item.name, 2));
            fields << item.code;
        }
    columns << ResultColumn::integer(s("temprintt"), s("打印"));
    const QHash<int, QString> codes = payroll::staffCodes(c.db(), year, month);
    QSqlQuery q = c.db().exec(s("SELECT staffID, %1 temprintt FROM datSalary WHERE year=? AND month=?")
                                  .arg(fields.isEmpty() ? QString() : fields.join(QLatin1Char(',')) + QLatin1Char(',')),
                              {year, month});
    QList<ResultTable::Row> rows;
    while (q.next()) {
        ResultTable::Row row{codes.value(q.value(0).toInt())};
        for (int i = 1; i <= int(fields.size()) + 1; ++i)
            row << q.value(i);
        rows << row;
    }
    static const QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ResultTable::Row &a, const ResultTable::Row &b) { return collator.compare(a[0].toString(), b[0].toString()) < 0; });
    ResultTable sheet(columns);
    for (ResultTable::Row &row : rows)
        sheet.addRow(std::move(row));
    if (!file.isEmpty())
        writeCsv(sheet, file);
    if (!sumFile.isEmpty()) {
        // The sum row: 合计 and the sums of the named numeric items.
        const QVariantList sums = payroll::monthSums(c.db(), year, month);
        const QStringList numeric = payroll::itemCodes().mid(0, 21);
        ResultTable sum(columns);
        if (!sums.isEmpty()) {
            ResultTable::Row row{s("合计")};
            for (const QString &code : fields)
                row << (numeric.contains(code) ? sums.value(int(numeric.indexOf(code))) : QVariant());
            sum.addRow(row);
        }
        writeCsv(sum, sumFile);
    }
}

// 档级分析 / 部门分析 of one item picked by its name.
void salaryAnalysis(Context &c, const QStringList &args, bool bands)
{
    const Options o = Options::parse(args, QStringList{s("--year"), s("--month"), s("--item")} + reportOutputs);
    const auto [year, month] = yearMonth(o);
    const QString name = o.required(s("--item"));
    if (o.optional(s("--csv")).isEmpty() && o.optional(s("--xlsx")).isEmpty())
        throw UsageError{s("请给出 --csv 或 --xlsx。")};
    c.connect();
    requireCommand(c, bands ? "acRptSgrade" : "acRptSgroup");
    QString code;
    for (const auto &[itemCode, itemName] : payroll::namedItems(c.db(), year, month))
        if (itemName == name && code.isEmpty())
            code = itemCode;
    if (code.isEmpty())
        throw UsageError{s("%1年%2月没有名为“%3”的工资项目。").arg(year).arg(month).arg(name)};
    if (bands)
        writeReport(payroll::gradeBands(c.db(), year, month, code), o, {s("colOrder")});
    else
        writeReport(payroll::groupAverages(c.db(), year, month, code), o);
}

int orderIdByCode(const Db &db, const QString &code)
{
    const QVariant id = db.scalar(s("SELECT MakeID FROM objMake WHERE MakeCode = ?"), {code});
    if (id.isNull())
        throw UsageError{s("没有制单“%1”。").arg(code)};
    return id.toInt();
}

std::pair<QDate, QDate> range(const Options &o)
{
    return {dateOption(o, s("--from")), dateOption(o, s("--to"))};
}

void reportDay(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--date")} + reportOutputs);
    const QDate day = dateOption(o, s("--date"));
    c.connect();
    writeReport(analysis::dailyOutput(c.db(), day), o);
}

void reportProgress(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--order"), s("--tab")} + reportOutputs);
    const QString tab = o.required(s("--tab"));
    static const QStringList tabs{s("cut"), s("size"), s("color"), s("process")};
    if (!tabs.contains(tab))
        throw UsageError{s("--tab 只能是 cut、size、color 或 process。")};
    const QString code = o.required(s("--order"));
    c.connect();
    const int make = orderIdByCode(c.db(), code);
    const ResultTable table = tab == QLatin1String("cut")    ? analysis::progressCut(c.db(), make)
                              : tab == QLatin1String("size") ? analysis::progressSize(c.db(), make)
                              : tab == QLatin1String("color") ? analysis::progressColor(c.db(), make)
                                                              : analysis::progressProcess(c.db(), make);
    writeReport(table, o);
}

void reportBalance(Context &c, const QStringList &args)
{
    QStringList plain = args;
    const bool whole = plain.removeAll(s("--whole")) > 0;
    const Options o = Options::parse(plain, QStringList{s("--order"), s("--date")} + reportOutputs);
    if (whole == !o.optional(s("--date")).isEmpty())
        throw UsageError{s("请给出 --date 日期 或 --whole（整张制单）之一。")};
    const std::optional<QDate> day = whole ? std::nullopt : std::optional<QDate>(dateOption(o, s("--date")));
    const QString code = o.required(s("--order"));
    c.connect();
    writeReport(analysis::balance(c.db(), orderIdByCode(c.db(), code), day), o);
}

void reportMonthDay(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--year"), s("--month"), s("--staff")} + reportOutputs);
    const auto [year, month] = yearMonth(o);
    const QString name = o.required(s("--staff"));
    c.connect();
    writeReport(analysis::monthDetail(c.db(), staffIdByName(c.db(), name), year, month), o);
}

void reportAbility(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--from"), s("--to")} + reportOutputs);
    const auto [from, to] = range(o);
    c.connect();
    writeReport(analysis::ability(c.db(), from, to), o);
}

void reportCompare(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--from"), s("--to"), s("--staff")} + reportOutputs);
    const auto [from, to] = range(o);
    const QStringList names = o.all.count(s("--staff")) ? o.all.at(s("--staff")) : QStringList();
    if (names.isEmpty() || names.size() > 4)
        throw UsageError{s("请用 --staff 给出1至4名员工。")};
    c.connect();
    std::array<int, 4> ids{};
    std::array<QString, 4> captions;
    for (int i = 0; i < names.size(); ++i) {
        ids[size_t(i)] = staffIdByName(c.db(), names[i]);
        captions[size_t(i)] = names[i];
    }
    writeReport(analysis::compare(c.db(), from, to, ids, captions), o);
}

void reportFree(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--from"), s("--to"), s("--by"), s("--sum-csv")} + reportOutputs);
    const auto [from, to] = range(o);
    analysis::Dimensions dims;
    const QStringList by = o.all.count(s("--by")) ? o.all.at(s("--by")) : QStringList();
    for (const QString &d : by) {
        bool *flag = d == s("日期")   ? &dims.date
                     : d == s("订单") ? &dims.order
                     : d == s("工序") ? &dims.process
                     : d == s("部门") ? &dims.dept
                     : d == s("班组") ? &dims.group
                     : d == s("工号") ? &dims.staff
                                      : nullptr;
        if (!flag)
            throw UsageError{s("--by 只能是 日期、订单、工序、部门、班组、工号。")};
        *flag = true;
    }
    const QString sumFile = o.optional(s("--sum-csv"));
    if (o.optional(s("--csv")).isEmpty() && o.optional(s("--xlsx")).isEmpty() && sumFile.isEmpty())
        throw UsageError{s("请给出 --csv、--xlsx 或 --sum-csv。")};
    c.connect();
    const analysis::FreeResult result = analysis::freeStatistics(c.db(), from, to, dims);
    if (!o.optional(s("--csv")).isEmpty() || !o.optional(s("--xlsx")).isEmpty())
        writeReport(result.table, o);
    if (!sumFile.isEmpty()) {
        // The line under the window's grid: how many rows, and the range's totals.
        ResultTable sums({ResultColumn::integer(s("rows"), s("条数")), ResultColumn::integer(s("qty"), s("数量")),
                          ResultColumn::money(s("money"), s("金额"))});
        sums.addRow({result.table.rowCount(), result.qty, result.money});
        writeCsv(sums, sumFile);
    }
}

void reportExceptions(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, QStringList{s("--from"), s("--to")} + reportOutputs);
    const auto [from, to] = range(o);
    c.connect();
    writeReport(analysis::exceptions(c.db(), from, to), o);
}

void progressTo(QTextStream &out, const QString &text)
{
    out << text << Qt::endl;
}

void requireAdministrator(const Context &c)
{
    if (!c.ws.login.isDbo())
        throw DbError(s("只有系统管理员才能备份或恢复数据库。"));
}

void doBackup(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--to")});
    c.connect();
    requireAdministrator(c);
    const QString folder = o.optional(s("--to")).isEmpty() ? backup::folderFor(c.db()) : o.optional(s("--to"));
    backup::Progress progress;
    const backup::Outcome outcome = backup::backupDatabase(c.db(), folder, progress);
    if (!outcome.ok)
        throw DbError(outcome.message);
    progressTo(c.out, outcome.message);
}

void doRestore(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {});
    if (o.positional.size() != 1)
        throw UsageError{s("restore 需要备份所在的文件夹。")};
    const QString folder = o.positional.first();
    if (!QFileInfo::exists(backup::filePath(folder)))
        throw DbError(s("备份文件“%1”不存在。").arg(backup::filePath(folder)));
    c.connect();
    requireAdministrator(c);
    backup::Progress progress;
    const backup::Outcome outcome = backup::restoreDatabase(c.ws.dc, folder, progress);
    if (!outcome.ok)
        throw DbError(outcome.message);
    progressTo(c.out, outcome.message);
}

const std::map<QString, Command> &commands()
{
    static const std::map<QString, Command> table{
        {s("report scanlist"),
         {"report scanlist --staff 姓名 --date YYYY-MM-DD --csv 文件\n"
          "  某员工某天收录的工票，与“收录工票”窗口的表格相同（最后一行为合计）。\n",
          [](Context &c, const QStringList &a) { pieceList(c, a, true); }}},
        {s("report handlist"),
         {"report handlist --staff 姓名 --date YYYY-MM-DD --csv 文件\n"
          "  某员工某天的无票计件，与“无票计件”窗口的表格相同（最后一行为合计）。\n",
          [](Context &c, const QStringList &a) { pieceList(c, a, false); }}},
        {s("payroll generate"),
         {"payroll generate 年 月\n"
          "  生成该月工资表（同“初始化该月工资表”）：新员工补行，计件工资与各项目按代码顺序计算，一个事务完成。\n",
          payrollGenerate}},
        {s("report salary"),
         {"report salary --year 年 --month 月 [--csv 文件] [--sum-csv 文件]\n"
          "  工资表，与“工资表”窗口相同（按工号姓名排列）；--sum-csv 为窗口下方的合计行。\n",
          reportSalary}},
        {s("report sgrade"),
         {"report sgrade --year 年 --month 月 --item 项目名 --csv 文件\n"
          "  档级分析：该项目每100元一档的人数。\n",
          [](Context &c, const QStringList &a) { salaryAnalysis(c, a, true); }}},
        {s("report sgroup"),
         {"report sgroup --year 年 --month 月 --item 项目名 --csv 文件\n"
          "  部门分析：该项目各部门各小组的平均值。\n",
          [](Context &c, const QStringList &a) { salaryAnalysis(c, a, false); }}},
        {s("report day"), {"report day --date 日期 --csv|--xlsx 文件\n  日报分析：当天各制单各工序的完成数。\n", reportDay}},
        {s("report progress"),
         {"report progress --order 制单号 --tab cut|size|color|process --csv|--xlsx 文件\n  制单进度：裁剪、尺码、颜色或工序。\n",
          reportProgress}},
        {s("report balance"),
         {"report balance --order 制单号 (--date 日期 | --whole) --csv|--xlsx 文件\n  流水线进度：各工序在各部门小组的完成数。\n",
          reportBalance}},
        {s("report monthday"),
         {"report monthday --year 年 --month 月 --staff 姓名 --csv|--xlsx 文件\n  计件月明细：某员工一个月每天的件数。\n",
          reportMonthDay}},
        {s("report ability"),
         {"report ability --from 日期 --to 日期 --csv|--xlsx 文件\n  产值失常监督：能力工资与实际计件工资的比较。\n", reportAbility}},
        {s("report compare"),
         {"report compare --from 日期 --to 日期 --staff 姓名 [--staff 姓名 ...] --csv|--xlsx 文件\n  作业量比较：至多4名员工。\n",
          reportCompare}},
        {s("report free"),
         {"report free --from 日期 --to 日期 [--by 日期|订单|工序|部门|班组|工号 ...] [--csv|--xlsx 文件] [--sum-csv 文件]\n"
          "  自由统计；--sum-csv 为窗口下方的条数与合计。\n",
          reportFree}},
        {s("report exceptions"),
         {"report exceptions --from 日期 --to 日期 --csv|--xlsx 文件\n  异常工票：一票多记、漏扫前道、手工超量。\n", reportExceptions}},
        {s("view"),
         {"view vwList|vwListHand --csv 文件\n"
          "  计件视图的全部记录（按日期、员工排列），列名即视图的列名。\n",
          dumpView}},
        {s("bench-data"),
         {"bench-data --scale small|bench [--last-day YYYY-MM-DD]\n"
          "  在空的数据库中生成一个工厂: small 为演示规模，bench 为测速规模（1000名员工，20万扎，500万条工票）。"
          "只限系统管理员。\n",
          benchData}},
        {s("demo"),
         {"demo 文件夹 [--last-day YYYY-MM-DD]\n"
          "  在新文件夹中建立演示数据库（一个月的生产和计件，最后一个月的工资表）及其 Revudov.ini。\n",
          demo}},
        {s("backup"),
         {"backup [--to 文件夹]\n"
          "  备份数据库为 qvsc_qvbk.dat（之前的两份留作 .1、.2）；缺省放在数据库所在的文件夹。只限系统管理员。\n",
          doBackup}},
        {s("restore"),
         {"restore 文件夹\n"
          "  用文件夹中最新的备份替换当前数据库。只限系统管理员；恢复前请确保没有其他用户在使用。\n",
          doRestore}},
    };
    return table;
}

} // namespace

int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QStringList args = arguments;
    QString iniPath, dbFile, user, passwordFile;
    // Global options come before the command.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--help")) {
            out << s(overview);
            return 0;
        }
        QString *target = option == QLatin1String("--db")              ? &dbFile
                          : option == QLatin1String("--ini")           ? &iniPath
                          : option == QLatin1String("--user")          ? &user
                          : option == QLatin1String("--password-file") ? &passwordFile
                                                                       : nullptr;
        if (!target || args.isEmpty()) {
            err << (target ? s("选项“%1”缺少取值。").arg(option) : s("不认识的选项“%1”。").arg(option)) << Qt::endl
                << s(overview);
            return 2;
        }
        *target = args.takeFirst();
    }
    if (!dbFile.isEmpty() && !iniPath.isEmpty()) {
        err << s("--db 与 --ini 只能给一个。") << Qt::endl;
        return 2;
    }
    if (args.isEmpty()) {
        err << s(overview);
        return 2;
    }
    // Commands of two words (report NAME) and of one.
    QString name = args.first();
    if ((name == QLatin1String("report") || name == QLatin1String("payroll")) && args.size() > 1)
        name += QLatin1Char(' ') + args[1];
    const auto found = commands().find(name);
    if (found == commands().end()) {
        err << s("不认识的命令“%1”。").arg(name) << Qt::endl << s(overview);
        return 2;
    }
    const QStringList rest = args.mid(name.count(QLatin1Char(' ')) + 1);
    if (rest.contains(QLatin1String("--help"))) {
        out << s("用法: qorvel-cli [全局选项] ") << s(found->second.help);
        return 0;
    }
    Context context{Workspace(), out, iniPath, dbFile, user, passwordFile, nullptr, nullptr};
    try {
        found->second.run(context, rest);
        return 0;
    } catch (const UsageError &e) {
        err << e.text << Qt::endl << s("用法: qorvel-cli [全局选项] ") << s(found->second.help);
        return 2;
    } catch (const DbError &e) {
        err << e.text() << Qt::endl;
        return 1;
    }
}

} // namespace cli
