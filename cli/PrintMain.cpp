#include "cli/Cli.h"
#include "data/session/Startup.h"

#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

// qorvel-cli-print: qorvel-cli with the page drawing, started by qorvel-cli for its print commands. The
// pages are drawn without a screen (fonts from the system's font configuration).
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    startup::quietenRuntimeFolderWarning(); // the command's own messages are the only lines on stderr
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qorvel"));
    QCoreApplication::setOrganizationName(QStringLiteral("qorvel"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = cli::run(QCoreApplication::arguments().mid(1), out, err);
    out.flush();
    err.flush();
    return status;
}
