#include "cli/Cli.h"
#include "data/session/Startup.h"

#include <QGuiApplication>

// qorvel-cli-print: qorvel-cli with the page drawing, started by qorvel-cli for its print commands. The
// pages are drawn without a screen (fonts from the system's font configuration).
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    startup::quietenRuntimeFolderWarning(); // the command's own messages are the only lines on stderr
    QGuiApplication app(argc, argv);
    return cli::runProcess();
}
