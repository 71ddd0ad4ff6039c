#include "data/session/Login.h"

#include "data/audit/Audit.h"
#include "data/engine/ErrorText.h"

#include "data/session/Workspace.h"

#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "data/session/IniFile.h"
#include "data/session/Session.h"
#include "data/store/EngineOps.h"
#include "data/engine/Texts.h"

#include <QFileInfo>

QString EmbeddedLoginBackend::probe(const LoginRequest &request)
{
    if (request.osAccount) {
        if (!QFileInfo::exists(m_file))
            throw DbError(QString::fromUtf8(texts::noDatabase));
        if (!SqliteOps::isAdministrator(m_file))
            throw LoginRefused(QString::fromUtf8(texts::notFileOwner));
        return QStringLiteral("dbo");
    }
    const QString probeName = QStringLiteral("qorvel-login-probe");
    ConnectionSpec params;
    params.database = m_file;
    params.readOnly = true;
    const QString user = Db::withConnection(
        params, probeName, [&](Db &db) { return SqliteOps::verifyLogin(db, request.user, request.password); });
    if (user.isEmpty())
        throw LoginRefused(QString::fromUtf8(texts::wrongLogin));
    return user;
}

void EmbeddedLoginBackend::openMain(Connections &dc, const LoginRequest &, const QString &)
{
    ConnectionSpec params;
    params.database = m_file;
    params.afterConnect = Dialect::forEngine(params.engine).afterLogin(true);
    dc.mainDb = Db::open(params, QLatin1String(Connections::mainConnection));
}

void EmbeddedLoginBackend::logRefusal(const LoginRequest &request)
{
    if (!QFileInfo::exists(m_file))
        return;
    ConnectionSpec params;
    params.database = m_file;
    Db::withConnection(params, QStringLiteral("qorvel-login-refused"), [&](Db &db) {
        audit::Entry e{QStringLiteral("login.failed"), QStringLiteral("用户 %1").arg(request.osAccount ? QStringLiteral("dbo") : request.user)};
        audit::appendAlone(db, request.osAccount ? QStringLiteral("dbo") : request.user, e);
    });
}

ConnectionSpec ServerLoginBackend::params(const LoginRequest &request) const
{
    ConnectionSpec params = m_server;
    params.engine = Dialect::Engine::Postgres;
    if (!request.osAccount) {
        params.user = request.user;
        params.password = request.password;
    } else {
        // The operating-system account: libpq takes its name, the server proves it (peer authentication).
        params.user.clear();
        params.password.clear();
    }
    return params;
}

QString ServerLoginBackend::probe(const LoginRequest &request)
{
    const QString probeName = QStringLiteral("qorvel-login-probe");
    QString user;
    try {
        // A superuser or the owner of the database is the administrator.
        user = Db::withConnection(params(request), probeName, [](Db &db) { return PostgresOps::sessionUser(db); });
    } catch (const DbError &e) {
        // The server's refusals of the credentials; anything else (no server, no network) keeps its cause.
        const QString text = e.text();
        if (errortext::isCredentialRefusal(text))
            throw LoginRefused(QString::fromUtf8(texts::wrongLogin));
        throw DbError(QStringLiteral("无法连接数据库服务器（%1）：服务器没有运行，或网络不通。请检查服务器后再试。\n%2")
                          .arg(m_server.host + (!m_server.ports.isEmpty() ? QStringLiteral(" ") + m_server.ports
                                                : m_server.port > 0 ? QStringLiteral(":%1").arg(m_server.port) : QString()),
                               text),
                      DbError::Kind::ConnectionLost);
    }
    if (user.isEmpty())
        throw LoginRefused(QString::fromUtf8(texts::wrongLogin));
    return user;
}

void ServerLoginBackend::openMain(Connections &dc, const LoginRequest &request, const QString &currentUser)
{
    ConnectionSpec s = params(request);
    // Every user but the administrator works through the application role.
    s.afterConnect << Dialect::forEngine(s.engine).afterLogin(currentUser == QLatin1String("dbo"));
    dc.mainDb = Db::open(s, QLatin1String(Connections::mainConnection));
}

LoginSession::LoginSession(LoginBackend &backend, Workspace &ws, IniFile &ini) : m_backend(backend), m_ws(ws), m_ini(ini) {}

QString LoginSession::initialUserName() const
{
    // Empty on a first run: the box shows its prompt as a placeholder, which is never taken for a name.
    return m_ini.value(QStringLiteral("DB"), QStringLiteral("User ID"), QString());
}

LoginSession::Outcome LoginSession::attempt(const LoginRequest &request)
{
    Outcome out{Result::Success, {}, {}};
    QString user;
    bool credentials = false; // a refusal of what was typed: it counts towards the failures
    try {
        user = m_backend.probe(request);
        m_ws.login.user = user;
        m_backend.openMain(m_ws.dc, request, user);
        // Without its right type the login is not complete: never go on with a guessed one.
        m_ws.login.rightType = readRightType(m_ws.dc.mainDb, user);
    } catch (const LoginRefused &) {
        credentials = true;
        out = {Result::Failed, QStringLiteral("登录失败！请检查填写是否正确，然后再试！"), {}};
    } catch (const DbError &e) {
        // The cause as the engine told it (its first line: the program's own sentence).
        out = {Result::Failed, QStringLiteral("登录没有完成：") + e.text().section(QLatin1Char('\n'), 0, 0), {}};
    }
    // The log's entry of the attempt; a log that cannot be written (a database of an older version, before
    // its upgrade) does not undo or refuse the login.
    try {
        if (out.result == Result::Success)
            audit::appendAlone(m_ws.dc.mainDb, user, {QStringLiteral("login"), QStringLiteral("用户 %1").arg(user)});
        else if (credentials)
            m_backend.logRefusal(request);
    } catch (const DbError &) {
    }
    if (out.result == Result::Success) {
        // The login stands; only the name shown next time is not kept, and the user is told so.
        if (!m_ini.setValue(QStringLiteral("DB"), QStringLiteral("User ID"), request.user))
            out.notice = QStringLiteral("登录成功，但用户名没有保存。") + m_ini.errorString();
        return out;
    }
    m_ws.login.user.clear();
    if (credentials && ++m_failures > maxFailures)
        out.result = Result::GiveUp;
    return out;
}
