// The shop-floor station's settings from the shell: workers' PINs, locks and which departments record there.
#include "station/core/Station.h"
#include "cli/CliKit.h"
#include "data/rules/Pickers.h"

#include <QFile>

namespace cli {

namespace {

// Exactly one positional name is required, and it is looked up among active staff. Callers connect
// first because the lookup needs the database.
int worker(Context &c, const Options &o)
{
    if (o.positional.size() != 1)
        throw UsageError{s("请给出员工姓名。")};
    return pickers::staffByName(c.db(), pickers::Staff::Active, o.positional.first());
}

// The PIN is read from a file (its first line), never from the command line that others can list.
void setPin(Context &c, const QStringList &args)
{
    // The worker is resolved before the PIN file is opened, so an unknown name is reported before
    // a file problem.
    const Options o = Options::parse(args, {s("--pin-file")});
    const QString file = o.required(s("--pin-file"));
    c.connect();
    const int staffId = worker(c, o);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(s("PIN码文件“%1”无法读取：%2").arg(file, f.errorString()));
    // At most 64 bytes of the first line are read. Both CR and LF are stripped, so a file saved
    // with CRLF line endings gives the same PIN as one saved with LF.
    const QString pin = QString::fromUtf8(f.readLine(64)).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    station::setPin(c.ws.session(), staffId, pin);
    c.out << s("%1的PIN码已设置。").arg(o.positional.first()) << Qt::endl;
}

// No options are accepted; the only argument is the worker's name.
void clearPin(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {});
    c.connect();
    station::clearPin(c.ws.session(), worker(c, o));
    c.out << s("%1的PIN码已清除，他不能再在工位登录。").arg(o.positional.first()) << Qt::endl;
}

void unlock(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {});
    c.connect();
    station::unlock(c.ws.session(), worker(c, o));
    c.out << s("%1已解锁。").arg(o.positional.first()) << Qt::endl;
}

// Exactly one department name is required. --record must be exactly lowercase yes or no, and the
// same comparison picks both the stored value and the message.
void dept(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, {s("--record")});
    if (o.positional.size() != 1)
        throw UsageError{s("请给出部门。")};
    const QString record = o.required(s("--record"));
    if (record != QLatin1String("yes") && record != QLatin1String("no"))
        throw UsageError{s("--record 只能是 yes 或 no。")};
    c.connect();
    station::setMayRecord(c.ws.session(), station::deptByName(c.db(), o.positional.first()), record == QLatin1String("yes"));
    c.out << (record == QLatin1String("yes") ? s("%1的员工可以在工位录入工票。") : s("%1的员工在工位只能查看。")).arg(o.positional.first())
          << Qt::endl;
}

// The table goes to the requested file or stream with the station's hidden columns left out.
void list(Context &c, const QStringList &args)
{
    const Options o = Options::parse(args, reportOutputs());
    requireOutput(o);
    c.connect();
    writeReport(station::pinTable(c.ws.session()), o, station::hiddenColumns());
    // On the error stream: the list itself may be going to standard output.
    if (station::recordingDepartments(c.db()) == 0)
        QTextStream(stderr) << station::noDepartmentRecords() << Qt::endl;
}

} // namespace

// Each entry holds the command words, a one-line description, the usage text and its handler.
void addStationCommands(QList<Command> &table)
{
    table << Command{s("station pin"), s("设置员工在工位登录的PIN码"),
                     s("station pin 姓名 --pin-file 文件\n"
                       "  PIN码（4到8位数字）取自文件的第一行；设置后清除输错次数和锁定。只限系统管理员。\n"),
                     setPin}
          << Command{s("station clear-pin"), s("清除员工的PIN码"),
                     s("station clear-pin 姓名\n  清除后该员工不能在工位登录。只限系统管理员。\n"), clearPin}
          << Command{s("station unlock"), s("解锁因输错PIN码被锁定的员工"),
                     s("station unlock 姓名\n  只限系统管理员。\n"), unlock}
          << Command{s("station dept"), s("设定部门的员工能否在工位录入工票"),
                     s("station dept 部门 --record yes|no\n  no: 只能查看自己的记录，工票仍由办公室录入。只限系统管理员。\n"), dept}
          << Command{s("station list"), s("员工的PIN码和锁定情况"),
                     s("station list (--csv 文件 | --xlsx 文件)\n  在职员工：部门、组别、姓名、已设PIN码、连续输错、已锁定、锁定日期。只限系统管理员。\n"),
                     list};
}

} // namespace cli
