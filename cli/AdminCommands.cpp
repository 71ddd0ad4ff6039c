// Backup and restore, and the generated workshops of the demo and the benchmarks.
#include "admin/Backup.h"
#include "cli/CliKit.h"
#include "data/engine/DbError.h"
#include "data/session/IniFile.h"
#include "data/session/Rights.h"
#include "data/session/ServerStatus.h"
#include "data/session/Startup.h"
#include "demo/Factory.h"
#include "payroll/Salary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cli {

namespace {

// Runs the generator on the session that c.connect() has already opened, so both callers connect
// first. It then prints the counts from the returned Summary, with the last day as an ISO date.
void fillFactory(Context &c, const factory::Scale &scale, const QDate &lastDay)
{
    const factory::Summary done = factory::generate(c.ws.session(), scale, lastDay);
    c.out << s("已生成: %1名员工，%2张制单，%3扎，%4条工票记录，%5条无票计件，截至%6。")
                 .arg(done.workers)
                 .arg(done.orders)
                 .arg(done.bundles)
                 .arg(done.scans)
                 .arg(done.handRecords)
                 .arg(lastDay.toString(Qt::ISODate))
          << Qt::endl;
}

// With no --last-day the generated data ends today. Otherwise dateOption parses the given value,
// so bench-data and demo share the same option and default.
QDate lastDayOption(const Options &o)
{
    return o.optional(s("--last-day")).isEmpty() ? QDate::currentDate() : dateOption(o, s("--last-day"));
}

void benchData(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--scale"), s("--last-day")});
    const factory::Scale scale = factory::byName(o.required(s("--scale")));
    // factory::byName marks an unknown scale with an empty name. That case becomes a usage error
    // before any connection is made.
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
    // An empty name would put the demo into the current folder.
    if (o.positional.size() != 1 || o.positional.first().trimmed().isEmpty())
        throw UsageError{s("demo 需要一个文件夹。")};
    const QDate lastDay = lastDayOption(o);
    const QDir folder(o.positional.first());
    // Refuses a folder that already holds the embedded database file, so demo data only ever goes
    // into a fresh folder. A missing folder passes this check and is created just below.
    if (folder.exists(QString::fromLatin1(startup::databaseFileName)))
        throw DbError(s("文件夹“%1”中已有数据库，演示数据只放进新的文件夹。").arg(folder.absolutePath()));
    if (!QDir().mkpath(folder.absolutePath()))
        throw DbError(s("无法建立文件夹“%1”。").arg(folder.absolutePath()));
    // The ini names the folder itself as its DB Data Source. The inner block ends the IniFile
    // before c.connect below reads this file.
    const QString ini = folder.absoluteFilePath(s("Revudov.ini"));
    {
        IniFile file(ini);
        if (!file.setValue(s("DB"), s("Data Source"), folder.absolutePath()))
            throw DbError(s("演示数据没有建立。") + file.errorString());
    }
    // The context is pointed at the new ini and any --db file is cleared, so connect opens the
    // demo database rather than one given on the command line.
    c.iniPath = ini;
    c.dbFile.clear();
    c.connect();
    fillFactory(c, factory::small(), lastDay);
    // The salary sheet of the last month, generated as its window's button does, so that it has rows to show.
    payroll::generateMonth(c.ws.session(), lastDay.year(), lastDay.month());
    c.out << s("%1年%2月的工资表已生成。").arg(lastDay.year()).arg(lastDay.month()) << Qt::endl;
    c.out << s("演示数据已就绪。启动: qorvel --ini %1 （勾选“我是系统管理员”登录）").arg(ini) << Qt::endl;
}

void doBackup(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--to")});
    c.connect();
    // Without --to: beside the database, as the window's backup does.
    const QString folder = o.optional(s("--to")).isEmpty() ? backup::folderFor(c.db()) : o.optional(s("--to"));
    backup::Progress progress;
    const backup::Outcome outcome = backup::backupDatabase(c.ws.session(), folder, progress);
    // A failed Outcome becomes a DbError carrying its message. On success the same message is
    // printed.
    if (!outcome.ok)
        throw DbError(outcome.message);
    c.out << outcome.message << Qt::endl;
}

void doRestore(Context &c, const QStringList &args)
{
    // --rebuild-standby is a flag with no value and is passed through to restoreDatabase
    // unchanged.
    const Options o = Options::parse(args, {}, {s("--rebuild-standby")});
    if (o.positional.size() != 1)
        throw UsageError{s("restore 需要备份所在的文件夹。")};
    const QString folder = o.positional.first();
    // The backup file is checked before connecting, so a wrong folder is reported without opening
    // the database.
    if (!QFileInfo::exists(backup::filePath(folder)))
        throw DbError(s("备份文件“%1”不存在。").arg(backup::filePath(folder)));
    c.connect();
    backup::Progress progress;
    const backup::Outcome outcome =
        backup::restoreDatabase(c.ws.dc, c.ws.login, folder, progress, EngineOps::inPlace, o.flag(s("--rebuild-standby")));
    if (!outcome.ok)
        throw DbError(outcome.message);
    c.out << outcome.message << Qt::endl;
}

// The servers of the ini, each asked in turn: which is the primary, how far each standby is behind, the
// schema's version and the program's sessions. No primary to be reached: exit 1.
void status(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {});
    if (!o.positional.isEmpty())
        throw UsageError{s("status 不带参数。")};
    // With --db there is only an embedded file and no server to ask, so the file's absolute path
    // is printed and nothing else.
    if (!c.dbFile.isEmpty()) {
        c.out << s("嵌入式数据库：%1（没有服务器）").arg(QFileInfo(c.dbFile).absoluteFilePath()) << Qt::endl;
        return;
    }
    // An --ini that names no file is an error here, not a quiet fall-back to the default ini paths
    // used when --ini is absent.
    if (!c.iniPath.isEmpty() && !QFileInfo(c.iniPath).isFile())
        throw DbError(s("配置文件“%1”不存在。").arg(c.iniPath));
    const IniFile ini = c.iniPath.isEmpty() ? IniFile(IniFile::defaultPath(), IniFile::systemPath()) : IniFile(c.iniPath);
    // A non-Postgres provider has no servers to list; only its data folder is printed.
    if (startup::providerOf(ini) != startup::Provider::Postgres) {
        c.out << s("嵌入式数据库，在文件夹 %1（没有服务器）").arg(startup::dataFolder(ini)) << Qt::endl;
        return;
    }
    ConnectionSpec server = startup::serverLocation(ini);
    // Logging in as --user needs --password-file. Only the file's first line is the password, with
    // its \n and \r removed, so files with Windows or Unix line ends both work.
    if (!c.user.isEmpty()) {
        if (c.passwordFile.isEmpty())
            throw UsageError{s("以 --user 登录时要用 --password-file 给出密码。")};
        QFile f(c.passwordFile);
        if (!f.open(QIODevice::ReadOnly))
            throw DbError(s("密码文件“%1”无法读取：%2").arg(c.passwordFile, f.errorString()));
        server.user = c.user;
        server.password = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        // A user reads the version through the application role, as the program does.
        server.afterConnect << s("SET ROLE approle");
    }
    // Servers are listed whether or not they answered. An unreachable one shows its error rather
    // than stopping the listing.
    const serverstatus::Status st = serverstatus::read(server);
    for (const serverstatus::Server &one : st.servers) {
        QString what;
        // A standby's lag is printed with one decimal, e.g. 3.14 s as 3.1. The byte count is
        // appended only when lagBytes is zero or more; a negative value leaves it out.
        if (!one.reachable)
            what = s("连不上：") + one.error;
        else if (one.primary)
            what = s("主服务器（接受写入）");
        else
            what = s("备用服务器，%1，重放落后 %2 秒%3")
                       .arg(one.receiving ? s("正在从主服务器接收") : s("没有在接收"))
                       .arg(one.lagSeconds, 0, 'f', 1)
                       .arg(one.lagBytes >= 0 ? s("，比主服务器少 %1 字节").arg(one.lagBytes) : QString());
        c.out << one.address << s("  ") << what << Qt::endl;
    }
    // This check comes after the listing, so the user still sees every server's state. The thrown
    // DbError is what makes the command exit with code 1.
    if (st.primaries == 0)
        throw DbError(s("没有可以连接的主服务器：上面的服务器都不接受写入，程序现在不能工作。"
                        "主服务器坏了时，把备用服务器提升为主服务器（见 README“Two servers”）。"));
    // Two or more primaries only produce a warning. The remaining lines are still printed.
    if (st.primaries > 1)
        c.out << s("警告：有 %1 台主服务器！两台都接受写入，数据会分岔。请立即停掉旧的主服务器。").arg(st.primaries) << Qt::endl;
    // An empty synchronousStandbys list is reported as asynchronous replication. Otherwise its
    // value is shown as set.
    c.out << s("复制方式：") << (st.synchronousStandbys.isEmpty() ? s("异步（主服务器不等备用服务器）")
                                                            : s("同步（synchronous_standby_names = '%1'）").arg(st.synchronousStandbys))
          << Qt::endl;
    c.out << s("数据库版本：%1").arg(st.schemaVersion) << Qt::endl;
    // Each program's open connections are shown as its name and count, joined with full-width
    // commas, or as none when the map is empty.
    QStringList sessions;
    for (const auto &[program, count] : st.sessions)
        sessions << s("%1 %2 个").arg(program).arg(count);
    c.out << s("打开的连接：") << (sessions.isEmpty() ? s("没有") : sessions.join(s("，"))) << Qt::endl;
}

} // namespace

void addAdminCommands(QList<Command> &table)
{
    // Each Command carries its name, a one-line summary, the usage text and the handler. The usage
    // text states the administrator-only limits and the option forms that the handlers above
    // parse.
    table << Command{s("bench-data"), s("在空数据库中生成工厂数据"),
                     s("bench-data --scale small|bench [--last-day YYYY-MM-DD]\n"
                       "  在空的数据库中生成一个工厂: small 为演示规模，bench 为测速规模（1000名员工，20万扎，500万条工票）。"
                       "只限系统管理员。\n"),
                     benchData}
          << Command{s("demo"), s("建立演示数据库"),
                     s("demo 文件夹 [--last-day YYYY-MM-DD]\n"
                       "  在新文件夹中建立演示数据库（一个月的生产和计件，最后一个月的工资表）及其 Revudov.ini。\n"),
                     demo}
          << Command{s("backup"), s("备份数据库"),
                     s("backup [--to 文件夹]\n"
                       "  备份数据库为 qvsc_qvbk.dat（之前的两份留作 .1、.2）；缺省放在数据库所在的文件夹。只限系统管理员。\n"),
                     doBackup}
          << Command{s("restore"), s("从文件夹中最新的备份恢复数据库"),
                     s("restore 文件夹 [--rebuild-standby]\n"
                       "  用文件夹中最新的备份替换当前数据库。只限系统管理员；恢复前请确保没有其他用户在使用。\n"
                       "  有备用服务器跟随主服务器时，只有加 --rebuild-standby（确认恢复后会重建备用服务器）才恢复。\n"),
                     doRestore}
          << Command{s("status"), s("数据库服务器的状态"),
                     s("status\n"
                       "  Revudov.ini 所列的每台服务器：哪台是主服务器，各备用服务器落后多少，复制方式，数据库版本，"
                       "程序打开的连接。没有可以连接的主服务器时退出码为 1。\n"),
                     status};
}

} // namespace cli
