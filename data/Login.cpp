/*
 * Password hashing and the login flow for both engines. On the embedded engine a login is a
 * sysLogin row with a libsodium password hash, checked over a separate read-only probe connection.
 * On the server, PostgreSQL itself checks the credentials when the probe connects.
 * LoginSession::attempt asks the backend's probe for the user name, records it as the current
 * login, has the backend open the main connection, and counts failures across attempts.
 */
#include "data/Login.h"

#include "data/DataModule.h"
#include "data/DbError.h"
#include "data/IniFile.h"
#include "data/Session.h"
#include "data/Startup.h"

#include <QFileInfo>
#include <sodium.h>

namespace {

void ensureSodium()
{
    // sodium_init runs once per process and the static keeps its result, so a failed
    // initialisation throws again on every later call.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw DbError(QStringLiteral("libsodium could not be initialised"));
}

QString hashPassword(const QString &password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The interactive limits keep hashing fast enough for a login dialog. The output is a
    // NUL-terminated ASCII string that carries the algorithm, parameters and salt, so
    // verifyPassword needs nothing else.
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw DbError(QStringLiteral("内存不足，无法保存密码。"));
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QString &password)
{
    ensureSodium();
    const QByteArray h = hash.toLatin1();
    const QByteArray p = password.toUtf8();
    // Zero means the password matches the stored hash; any other result, including one from a
    // malformed hash, gives false.
    return crypto_pwhash_str_verify(h.constData(), p.constData(), static_cast<unsigned long long>(p.size())) == 0;
}

} // namespace

void createEmbeddedLogin(const Db &db, const QString &name, const QString &password)
{
    // Only the hash is stored, never the password itself.
    db.insert(QStringLiteral("sysLogin"), {{QStringLiteral("loginName"), name},
                                           {QStringLiteral("pwHash"), hashPassword(password)}});
}

QString EmbeddedLoginBackend::probe(const LoginRequest &request)
{
    const QString folder = QFileInfo(m_file).absolutePath();
    // An operating-system account needs no password: owning the data folder makes it the
    // administrator, reported as "dbo".
    if (request.osAccount) {
        if (!startup::osAccountIsAdministrator(folder))
            throw DbError(QStringLiteral("当前操作系统用户不是数据文件夹的所有者。"));
        if (!QFileInfo::exists(m_file))
            throw DbError(QStringLiteral("数据库不存在。"));
        return QStringLiteral("dbo");
    }
    const QString probeName = QStringLiteral("qorvel-login-probe");
    ConnectionSpec params;
    params.database = m_file;
    params.readOnly = true;
    // The probe uses a separate read-only connection, so checking a password never writes to the
    // file and leaves the main connection alone.
    const QString user = Db::withConnection(params, probeName, [&](Db &db) {
        QSqlQuery q = db.exec(QStringLiteral("SELECT loginName, pwHash FROM sysLogin WHERE loginName=?"), {request.user});
        // An unknown name and a wrong password both give empty text, and so the same refusal
        // below.
        return q.next() && verifyPassword(q.value(1).toString(), request.password) ? q.value(0).toString() : QString();
    });
    if (user.isEmpty())
        throw DbError(QStringLiteral("用户名或密码不对。"));
    return user;
}

void EmbeddedLoginBackend::openMain(TdcFrm &dc, const LoginRequest &, const QString &)
{
    ConnectionSpec params;
    params.database = m_file;
    dc.cnMain = Db::open(params, QLatin1String(TdcFrm::mainConnection));
    // The embedded engine has no application role to activate.
}

ConnectionSpec ServerLoginBackend::params(const LoginRequest &request) const
{
    ConnectionSpec params = m_server;
    // The engine is forced to Postgres whatever the stored server spec says.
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
    const QString user = Db::withConnection(params(request), probeName, [](Db &db) {
        // A superuser or the owner of the database is the administrator.
        QSqlQuery q = db.exec(QStringLiteral(
            "SELECT session_user, r.rolsuper OR pg_get_userbyid(d.datdba) = session_user "
            "FROM pg_roles r, pg_database d WHERE r.rolname = session_user AND d.datname = current_database()"));
        if (!q.next())
            return QString();
        // The administrator is reported as "dbo", as on the embedded engine, so the rest of the
        // program tests one name for both.
        return q.value(1).toBool() ? QStringLiteral("dbo") : q.value(0).toString();
    });
    if (user.isEmpty())
        throw DbError(QStringLiteral("用户名或密码不对。"));
    return user;
}

void ServerLoginBackend::openMain(TdcFrm &dc, const LoginRequest &request, const QString &currentUser)
{
    ConnectionSpec s = params(request);
    // Every user but the administrator works through the application role.
    if (currentUser != QLatin1String("dbo"))
        s.afterConnect << QStringLiteral("SET ROLE approle");
    dc.cnMain = Db::open(s, QLatin1String(TdcFrm::mainConnection));
}

LoginSession::LoginSession(LoginBackend &backend, TdcFrm &dc, IniFile &ini) : m_backend(backend), m_dc(dc), m_ini(ini) {}

QString LoginSession::initialUserName() const
{
    return m_ini.value(QStringLiteral("DB"), QStringLiteral("User ID"), QStringLiteral("请输入用户名"));
}

LoginSession::Outcome LoginSession::attempt(const LoginRequest &request)
{
    Outcome out{Result::Success, {}};
    QString user;
    try {
        user = m_backend.probe(request);
    } catch (const DbError &) {
        out = {Result::Failed, QStringLiteral("登录失败！请检查填写是否正确，然后再试！")};
    }
    if (out.result == Result::Success) {
        currentLogin().user = user;
        try {
            m_backend.openMain(m_dc, request, user);
        } catch (const DbError &) {
            out = {Result::Failed, QStringLiteral("登录失败！请检查各项填写是否正确，然后再试！")};
        }
    }
    if (out.result == Result::Success) {
        // Only a successful login stores the typed name, which initialUserName then offers in the
        // next dialog.
        m_ini.setValue(QStringLiteral("DB"), QStringLiteral("User ID"), request.user);
        return out;
    }
    // Every failed attempt counts; once the count exceeds maxFailures, e.g. the fourth failure
    // when maxFailures is 3, the result is GiveUp instead of Failed.
    if (++m_failures > maxFailures)
        out.result = Result::GiveUp;
    return out;
}
