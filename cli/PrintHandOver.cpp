// qorvel-cli's print commands: the whole command line goes to qorvel-cli-print beside it, which draws the
// pages; qorvel-cli itself stays free of the drawing libraries and starts as fast as the other commands.
#include "cli/CliKit.h"
#include "data/engine/DbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

[[noreturn]] void handOver(Context &, const QStringList &)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qorvel-cli-print"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &a : arguments)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    ::execv(argv[0], argv.data());
    throw DbError(s("无法启动打印程序“%1”：%2").arg(program, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

void addPrintCommands(QList<Command> &table)
{
    table << printCommands(handOver, handOver);
}

} // namespace cli
