/*
 * Entry point of the command-line program. It hands the arguments after the program name to
 * cli::run with stdout and stderr streams, flushes both, and returns the status.
 */
#include "cli/Cli.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qorvel"));
    QCoreApplication::setOrganizationName(QStringLiteral("qorvel"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = cli::run(QCoreApplication::arguments().mid(1), out, err);
    out.flush();
    err.flush();
    return status;
}
