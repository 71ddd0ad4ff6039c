/*
 * Decides whether a user may change their own password, and carries out the change using the main
 * connection's parameters. change proves the old password first. It then has the engine make the
 * change, with a change-log entry committed together, and only afterwards reopens the main
 * connection with the new password. If the connection breaks during the change, it tries the new
 * and then the old password to tell whether the change took.
 */
#include "admin/Password.h"

#include "data/audit/Audit.h"
#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "data/store/EngineOps.h"
#include "data/engine/Texts.h"
#include "data/session/Session.h"

namespace password {

namespace {
enum class Opens { Yes, No, CannotTell };

// Tells a wrong-password refusal, recognised by its exact engine text, apart from any other error,
// which leaves the answer unknown.
Opens opens(const EngineOps &ops, const ConnectionSpec &main, const QString &user, const QString &password)
{
    try {
        ops.proveLogin(main, user, password);
        return Opens::Yes;
    } catch (const DbError &e) {
        return e.text() == QString::fromUtf8(texts::wrongLogin) ? Opens::No : Opens::CannotTell;
    }
}
} // namespace

QString refusal(const CurrentLogin &login, bool windowsOpen)
{
    // Names containing a slash count as accounts verified by the operating system.
    if (login.user.contains(QLatin1Char('/')))
        return QStringLiteral("系统验证用户，请在操作系统中更改密码！");
    if (login.isDbo())
        return QStringLiteral("管理员不可在此更改密码！");
    if (windowsOpen)
        return QStringLiteral("更改密码前请关闭所有打开窗口！");
    return {};
}

Outcome change(Connections &dc, const QString &user, const QString &oldPassword, const QString &newPassword,
               const QString &repeated)
{
    if (newPassword != repeated)
        return {Outcome::Mismatch, QStringLiteral("新密码两次输入不一致，更改不成功。")};
    const ConnectionSpec main = dc.mainDb.params();
    const EngineOps &ops = EngineOps::forEngine(main.engine);
    try {
        ops.proveLogin(main, user, oldPassword);
    } catch (const DbError &e) {
        return {Outcome::NotProven, e.text()};
    }
    const QString failed = QStringLiteral("密码更改不成功！请稍候重试。");
    try {
        // The change and its entry in the change log (never the password) commit together.
        ops.changePassword(main, user, oldPassword, newPassword, [&](const Db &db) {
            audit::append(db, user, {QStringLiteral("password.change"), QStringLiteral("用户 %1").arg(user)});
        });
    } catch (const DbError &e) {
        if (e.kind() != DbError::Kind::ConnectionLost && e.kind() != DbError::Kind::OutcomeUnknown)
            return {Outcome::Failed, failed};
        // The reply was lost: the server may have made the change. The password that opens the login says.
        if (opens(ops, main, user, newPassword) != Opens::Yes) {
            // The old password is tried only when it differs from the new one. Example: the new
            // one does not open the login but the old one does, so the change did not take and the
            // outcome is Failed.
            if (newPassword != oldPassword && opens(ops, main, user, oldPassword) == Opens::Yes)
                return {Outcome::Failed, failed};
            return {Outcome::Unknown,
                    QStringLiteral("与数据库服务器的连接在更改密码时断开，暂时无法确定密码是否已经更改。\n"
                                   "程序将退出：服务器恢复后，请先用新密码登录；登录不了再用原密码。")};
        }
    }
    const ConnectionSpec renewed = ops.withPassword(main, newPassword);
    // When withPassword leaves the stored password as it was, the main connection is kept without
    // reopening.
    if (renewed.password != main.password) {
        // The old password no longer opens anything: reconnects must use the new one.
        try {
            dc.mainDb = Db::open(renewed, dc.mainDb.connectionName());
        } catch (const DbError &) {
            return {Outcome::ChangedButLost, QStringLiteral("密码更改成功，但与服务器失去联系，请退出系统重新登录！")};
        }
    }
    return {Outcome::Changed, QStringLiteral("密码更改成功！下次登录时生效。")};
}

} // namespace password
