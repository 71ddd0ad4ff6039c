#include "app/AppStartup.h"
#include "app/TmainFrm.h"
#include "app/LoginDialog.h"
#include "data/engine/DbError.h"
#include "data/session/CommandLine.h"
#include "data/session/IniFile.h"
#include "data/session/Login.h"
#include "data/session/Startup.h"
#include "data/engine/Texts.h"
#include "widgets/WindowWorkspace.h"
#include "widgets/Dialogs.h"
#include "widgets/QtChinese.h"

#include <QApplication>
#include <QFont>
#include <QFileInfo>
#include <QTimer>

int main(int argc, char **argv)
{
    startup::quietenRuntimeFolderWarning();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qorvel"));
    QApplication::setOrganizationName(QStringLiteral("qorvel"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(texts::appTitle));
    // Without it Qt may pick the Japanese shapes of the CJK font.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    installQtChinese(app);

    // `--ini FILE` runs on another configuration (the demo's), else the usual Revudov.ini; read by the
    // command-line parser the other programs use (Qt has taken its own options, -platform and the like).
    cmdline::Options options;
    try {
        options = cmdline::Grammar{{QStringLiteral("--ini")}, {}, {}, cmdline::Grammar::Words::Refused}.parse(
            QApplication::arguments().mid(1));
    } catch (const cmdline::UsageError &e) {
        Dialogs::instance().message(nullptr, e.text + QStringLiteral("\n用法：qorvel [--ini 配置文件]"));
        return 2;
    }
    const bool named = options.has(QStringLiteral("--ini"));
    WindowWorkspace ws;
    const QString iniPath = named ? options.optional(QStringLiteral("--ini")) : IniFile::defaultPath();
    // A configuration named on the command line must be there: never the default one in its place.
    if (named && !QFileInfo(iniPath).isFile()) {
        Dialogs::instance().message(nullptr, QStringLiteral("配置文件“%1”不存在。").arg(iniPath));
        return 1;
    }
    // The system-wide file applies under the default one; a file named on the command line stands alone.
    IniFile ini(iniPath, named ? QString() : IniFile::systemPath());
    ws.iniFile = QFileInfo(iniPath).absoluteFilePath();
    std::unique_ptr<LoginBackend> backend = prepareDatabase(ws.dc, ini, QApplication::applicationDirPath());
    if (!backend)
        return 1;

    std::unique_ptr<TmainFrm> mainWindow;
    {
        LoginSession session(*backend, ws, ini);
        LoginDialog login(session);
        // QORVEL_QUIT_AT_LOGIN=1 leaves as 退出 would once the dialog is on screen (the start-up benchmark
        // times a whole launch by it); nobody logs in.
        if (qEnvironmentVariableIntValue("QORVEL_QUIT_AT_LOGIN") == 1)
            QTimer::singleShot(0, &login, &QDialog::reject);
        if (login.exec() != QDialog::Accepted)
            return 0;
        try {
            startup::checkVersion(ws.dc.mainDb);
            mainWindow = std::make_unique<TmainFrm>(ws);
        } catch (const DbError &e) {
            Dialogs::instance().message(nullptr, e.text());
            return 1;
        }
    }
    mainWindow->showMaximized();
    return QApplication::exec();
}
