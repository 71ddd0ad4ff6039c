/*
 * Parses the qorvel-cli command line and hands it to one command from a single table built from
 * every group's add…Commands function. `run` first reads the global options, then answers --help,
 * --version and --completion without logging in. Otherwise it resolves a one- or two-word command
 * name and runs that command with a Context holding the connection options. The exceptions a
 * command throws become the exit status: UsageError gives 2, DbError and anything else give 1. The
 * overview, the group help and the bash completion are all built from the same table, so a command
 * added to a group's table shows up in all three.
 */
#include "cli/Cli.h"

#include "cli/CliKit.h"
#include "data/audit/Audit.h"
#include "data/engine/DbError.h"
#include "data/session/IniFile.h"
#include "data/session/ServerStatus.h"
#include "data/session/Startup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <QTextStream>
#include <cstdio>
#include <exception>

namespace cli {

namespace {

const QList<Command> &commands()
{
    // Built once, on first use, as a function-local static. The order of the add calls is the
    // order of the overview listing and of the search in `find`.
    static const QList<Command> table = [] {
        QList<Command> t;
        addReportCommands(t);
        addPayrollCommands(t);
        addAdminCommands(t);
        addStationCommands(t);
        addImportCommands(t);
        addAuditCommands(t);
        addPrintCommands(t);
        return t;
    }();
    return table;
}

const Command *find(const QString &name)
{
    // Linear search over the table; if two commands had the same name, the first one added would
    // win.
    for (const Command &c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

bool isHelp(const QString &a) { return a == QLatin1String("--help") || a == QLatin1String("-h"); }

// The overview, made from the command table: every command with its summary; `group` ("report") lists the
// commands of one group with their whole help.
QString overview(const QString &group = {})
{
    QString out = s("用法: qorvel-cli [--db 文件 | --ini 文件] [--user 用户名 --password-file 文件] 命令 ...\n\n");
    // With a group, prints the full usage of every command whose name starts with the group word
    // plus a space, so "report" matches "report audit" but not a one-word "reports".
    if (!group.isEmpty()) {
        for (const Command &c : commands())
            if (c.name.startsWith(group + QLatin1Char(' ')))
                out += c.usage + QLatin1Char('\n');
        return out;
    }
    out += s("  --db 文件             打开这个本机数据库文件（旧版本的文件先备份再升级）\n"
             "  --ini 文件            按这个 Revudov.ini 连接数据库（缺省: 与程序相同的 Revudov.ini）\n"
             "  --user 用户名         以此用户登录；不给时以操作系统账户登录，如同“我是系统管理员”\n"
             "  --password-file 文件  密码所在的文件（第一行）\n\n命令:\n");
    // The width is the longest command name, so the summaries line up. The negative field width in
    // `arg` pads on the right; for example, with "audit archive" (13 characters) as the longest
    // name, "report day" gets 3 trailing spaces.
    qsizetype width = 0;
    for (const Command &c : commands())
        width = std::max(width, c.name.size());
    for (const Command &c : commands())
        out += QStringLiteral("  %1  %2\n").arg(c.name, -int(width)).arg(c.summary);
    out += s("\n每个命令都可加 --help（或 -h）查看它的选项；“report --help”列出全部报表命令。\n"
             "--version 显示版本和所读的配置文件；bash 补全: source <(qorvel-cli --completion bash)\n"
             "退出状态: 0 成功，1 被拒绝或失败（原因写在标准错误上），2 命令行有误。\n");
    return out;
}

// A bash completion of the commands and of each command's options, made from the command table:
// `source <(qorvel-cli --completion bash)`.
QString bashCompletion()
{
    // Each command's options are taken from its usage text, so "--csv|--xlsx" yields both options.
    // Duplicates are dropped, and --help is always added.
    static const QRegularExpression option(QStringLiteral("--[a-z-]+"));
    QStringList words, cases;
    for (const Command &c : commands()) {
        // The first word of every command name goes into the top-level word list; two-word
        // commands repeat their group word, which is why duplicates are removed afterwards.
        words << c.name.section(QLatin1Char(' '), 0, 0);
        QStringList options;
        for (auto it = option.globalMatch(c.usage); it.hasNext();)
            options << it.next().captured();
        options.removeDuplicates();
        options << QStringLiteral("--help");
        cases << QStringLiteral("    \"%1\") opts=\"%2\" ;;").arg(c.name, options.join(QLatin1Char(' ')));
    }
    words.removeDuplicates();
    // The second words of all two-word commands are pooled into one list, which the script offers
    // after any of the group words named in its case pattern.
    QStringList seconds;
    for (const Command &c : commands())
        if (c.name.contains(QLatin1Char(' ')))
            seconds << c.name.section(QLatin1Char(' '), 1);
    // The script skips each global option together with its value, and takes the first one or two
    // non-option words as the command. The matching case then sets `opts`. A word starting with
    // "-" completes from `opts`; any other word completes as a file name.
    return QStringLiteral(
               "_qorvel_cli() {\n"
               "  local cur=${COMP_WORDS[COMP_CWORD]} i w cmd=\"\" opts=\"\"\n"
               "  for ((i = 1; i < COMP_CWORD; i++)); do w=${COMP_WORDS[i]}\n"
               "    case $w in --db|--ini|--user|--password-file) ((i++)) ;; -*) ;; *) [ -z \"$cmd\" ] && cmd=$w || { cmd=\"$cmd $w\"; break; } ;; esac\n"
               "  done\n"
               "  case $cmd in\n"
               "    \"\") COMPREPLY=($(compgen -W \"%1 --db --ini --user --password-file --help --version\" -- \"$cur\")); return ;;\n"
               "    report|payroll|audit) COMPREPLY=($(compgen -W \"%2\" -- \"$cur\")); return ;;\n"
               "%3\n"
               "  esac\n"
               "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\")); else COMPREPLY=($(compgen -f -- \"$cur\")); fi\n"
               "}\n"
               "complete -F _qorvel_cli qorvel-cli\n")
        .arg(words.join(QLatin1Char(' ')), seconds.join(QLatin1Char(' ')), cases.join(QLatin1Char('\n')));
}

} // namespace

int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    // Set before any command runs, so every audit entry this process writes records the command
    // line as its front end.
    audit::setFrontEnd(audit::FrontEnd::Cli);
    // Global options come before the command; help, the version and the completion end them.
    Options global;
    try {
        global = cmdline::Grammar{{QStringLiteral("--db"), QStringLiteral("--ini"), QStringLiteral("--user"), QStringLiteral("--password-file")},
                               {},
                               {QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("--version"), QStringLiteral("--completion")},
                               cmdline::Grammar::Words::EndOptions}
                     .parse(arguments);
    } catch (const UsageError &e) {
        // A bad global option: the message plus the overview go to stderr, with exit status 2.
        err << e.text << Qt::endl << overview();
        return 2;
    }
    const QString iniPath = global.optional(QStringLiteral("--ini")), dbFile = global.optional(QStringLiteral("--db")),
                  user = global.optional(QStringLiteral("--user")), passwordFile = global.optional(QStringLiteral("--password-file"));
    const QString stop = global.flags.isEmpty() ? QString() : global.flags.last();
    if (isHelp(stop)) {
        out << overview();
        return 0;
    }
    // --version reads no database login; it only reports which configuration file applies and, for
    // Postgres, the server state.
    if (stop == QLatin1String("--version")) {
        // Which configuration a run with these options reads, and whether it is there.
        const QString ini = QFileInfo(iniPath.isEmpty() ? IniFile::defaultPath() : iniPath).absoluteFilePath();
        out << s("qorvel-cli %1\n配置文件：%2%3\n")
                   .arg(QStringLiteral(QORVEL_VERSION), ini, QFileInfo(ini).isFile() ? QString() : s("（不存在，使用缺省设置）"));
        if (iniPath.isEmpty())
            out << s("系统配置：%1%2\n").arg(IniFile::systemPath(), QFileInfo::exists(IniFile::systemPath()) ? s("（其中的设置在上面的文件没有写时适用）") : s("（不存在）"));
        // On a server: which servers, and which of them is the primary now.
        if (QFileInfo(ini).isFile() || iniPath.isEmpty()) {
            const IniFile file = iniPath.isEmpty() ? IniFile(ini, IniFile::systemPath()) : IniFile(ini);
            // Only a Postgres configuration gets a server description. A DbError from it is
            // printed as text, and --version still exits 0.
            if (startup::providerOf(file) == startup::Provider::Postgres) {
                try {
                    out << serverstatus::describe(startup::serverLocation(file));
                } catch (const DbError &e) {
                    out << e.text() << '\n';
                }
            }
        }
        return 0;
    }
    if (stop == QLatin1String("--completion")) {
        // The word after --completion must be "bash"; anything else, or no word at all, gives
        // status 2.
        if (global.rest.isEmpty() || global.rest.first() != QLatin1String("bash")) {
            err << s("--completion 只支持 bash。") << Qt::endl;
            return 2;
        }
        out << bashCompletion();
        return 0;
    }
    const QStringList args = global.rest;
    // Checked only after help, version and completion, so those still work when both --db and
    // --ini are given.
    if (!dbFile.isEmpty() && !iniPath.isEmpty()) {
        err << s("--db 与 --ini 只能给一个。") << Qt::endl;
        return 2;
    }
    if (args.isEmpty()) {
        err << overview();
        return 2;
    }
    // Commands of two words (report NAME, payroll NAME) and of one; "report --help" lists a group.
    const QString first = args.first();
    // `first` is a group word when some command name starts with it plus a space; for example,
    // "audit" is a group because "audit verify" exists.
    const bool group = std::any_of(commands().begin(), commands().end(),
                                   [&](const Command &c) { return c.name.startsWith(first + QLatin1Char(' ')); });
    // A bare group word is an error (status 2, the group listing on stderr); "report --help"
    // prints the same listing to stdout with status 0.
    if (group && (args.size() == 1 || isHelp(args[1]))) {
        if (args.size() == 1) {
            err << s("“%1”后面要跟命令名。").arg(first) << Qt::endl << overview(first);
            return 2;
        }
        out << overview(first);
        return 0;
    }
    // For example, the arguments "report audit --from …" give the name "report audit" and leave
    // the command's own options from index 2.
    const QString name = group ? first + QLatin1Char(' ') + args[1] : first;
    const Command *command = find(name);
    if (!command) {
        err << s("不认识的命令“%1”。").arg(name) << Qt::endl << overview();
        return 2;
    }
    const QStringList rest = args.mid(group ? 2 : 1);
    // A --help or -h anywhere among the command's arguments prints its usage and runs nothing,
    // even if other options come before it.
    if (std::any_of(rest.begin(), rest.end(), isHelp)) {
        out << s("用法: qorvel-cli [全局选项] ") << command->usage;
        return 0;
    }
    // The Context starts without a backend. Each command calls `connect` itself, after checking
    // its options, so a malformed command line never logs in.
    Context context{Workspace(), out, iniPath, dbFile, user, passwordFile, nullptr};
    try {
        command->run(context, rest);
        return 0;
    } catch (const UsageError &e) {
        err << e.text << Qt::endl << s("用法: qorvel-cli [全局选项] ") << command->usage;
        return 2;
    } catch (const DbError &e) {
        err << e.text() << Qt::endl;
        return 1;
    } catch (const std::exception &e) {
        // Whatever else went wrong is told, never a crash.
        err << s("命令没有完成：") << QString::fromLocal8Bit(e.what()) << Qt::endl;
        return 1;
    } catch (...) {
        err << s("命令没有完成：程序内部错误。") << Qt::endl;
        return 1;
    }
}

int runProcess()
{
    QCoreApplication::setApplicationName(QStringLiteral("qorvel"));
    QCoreApplication::setOrganizationName(QStringLiteral("qorvel"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The first entry of the argument list is the program path, so it is dropped before parsing.
    const int status = run(QCoreApplication::arguments().mid(1), out, err);
    // Flushed before returning, so everything written reaches stdout and stderr before the process
    // exits with the status.
    out.flush();
    err.flush();
    return status;
}

} // namespace cli
