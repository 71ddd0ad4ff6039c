#include "data/session/Connect.h"

#include "data/audit/Audit.h"

#include "data/session/CommandLine.h"
#include "data/session/IniFile.h"
#include "data/session/Startup.h"
#include "data/session/Workspace.h"
#include "data/store/EngineOps.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace startup {

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

std::unique_ptr<LoginBackend> connect(Workspace &ws, const Target &target)
{
    std::unique_ptr<LoginBackend> backend;
    if (!target.dbFile.isEmpty()) {
        if (!QFileInfo(target.dbFile).isFile())
            throw DbError(s("数据库文件“%1”不存在。").arg(target.dbFile));
        // The file's folder is checked as the ini's data folder is: not on a network file system, not
        // writable by every account (anyone could put his own file in place of this one).
        prepareDataFolder(QFileInfo(target.dbFile).absolutePath());
        // A file named on the command line is used as it is, never made into a database: say what it is.
        switch (SqliteOps::inspect(target.dbFile)) {
        case SqliteOps::FileKind::Empty:
            throw DbError(s("数据库文件“%1”是空文件（0字节），不是本系统的数据库。").arg(target.dbFile));
        case SqliteOps::FileKind::NotSqlite:
            throw DbError(s("文件“%1”不是数据库文件。").arg(target.dbFile));
        default:
            break;
        }
        openTool(ws.dc, QFileInfo(target.dbFile).absoluteFilePath());
        backend = std::make_unique<EmbeddedLoginBackend>(QFileInfo(target.dbFile).absoluteFilePath());
    } else {
        // A configuration named with --ini must be there: never the default one in its place.
        if (!target.iniPath.isEmpty() && !QFileInfo(target.iniPath).isFile())
            throw DbError(s("配置文件“%1”不存在。").arg(target.iniPath));
        const IniFile ini = target.iniPath.isEmpty() ? IniFile(IniFile::defaultPath(), IniFile::systemPath()) : IniFile(target.iniPath);
        Prepared prepared = prepareDatabase(ws.dc, ini, QCoreApplication::applicationDirPath());
        if (!prepared.backend)
            throw DbError(prepared.failure.message);
        backend = std::move(prepared.backend);
    }
    LoginRequest request{target.user.isEmpty(), target.user, QString()};
    if (!target.user.isEmpty()) {
        if (target.passwordFile.isEmpty())
            throw cmdline::UsageError{s("以 --user 登录时要用 --password-file 给出密码。")};
        QFile f(target.passwordFile);
        if (!f.open(QIODevice::ReadOnly))
            throw DbError(s("密码文件“%1”无法读取：%2").arg(target.passwordFile, f.errorString()));
        request.password = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    }
    QString current;
    try {
        current = backend->probe(request);
    } catch (const LoginRefused &e) {
        // A password refused is logged where the engine lets a refused login write (the embedded file).
        if (!request.osAccount) {
            try {
                backend->logRefusal(request);
            } catch (const DbError &) {
            }
        }
        // Why: a wrong name or password, or the operating-system account that does not own the database.
        throw DbError(s("登录失败！") + e.text());
    }
    backend->openMain(ws.dc, request, current);
    ws.login.user = current;
    ws.login.rightType = readRightType(ws.session().db, current);
    // A password login is logged; the operating-system account's runs (the administrator's scheduled jobs,
    // the station's start) are not, lest they bury the log.
    if (!request.osAccount) {
        try {
            audit::appendAlone(ws.session().db, current, {QStringLiteral("login"), QStringLiteral("用户 %1").arg(current)});
        } catch (const DbError &) {
        }
    }
    return backend;
}

} // namespace startup
