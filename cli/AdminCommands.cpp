// Backup and restore, and the generated workshops of the demo and the benchmarks.
#include "admin/Backup.h"
#include "cli/CliKit.h"
#include "data/engine/DbError.h"
#include "data/session/IniFile.h"
#include "data/session/Rights.h"
#include "data/session/Startup.h"
#include "demo/Factory.h"
#include "payroll/Salary.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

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
    // An empty name would put the demo into the current folder.
    if (o.positional.size() != 1 || o.positional.first().trimmed().isEmpty())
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
            throw DbError(s("演示数据没有建立。") + file.errorString());
    }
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
    if (!outcome.ok)
        throw DbError(outcome.message);
    c.out << outcome.message << Qt::endl;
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
    backup::Progress progress;
    const backup::Outcome outcome = backup::restoreDatabase(c.ws.dc, c.ws.login, folder, progress);
    if (!outcome.ok)
        throw DbError(outcome.message);
    c.out << outcome.message << Qt::endl;
}

} // namespace

void addAdminCommands(QList<Command> &table)
{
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
                     s("restore 文件夹\n"
                       "  用文件夹中最新的备份替换当前数据库。只限系统管理员；恢复前请确保没有其他用户在使用。\n"),
                     doRestore};
}

} // namespace cli
