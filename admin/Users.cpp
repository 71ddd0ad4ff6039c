#include "admin/Users.h"
#include "admin/internal/UsersDb.h"

#include <QJsonArray>
#include <iterator>

#include "data/audit/Audit.h"
#include "data/session/Rights.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/store/EngineOps.h"

namespace users {

namespace {
const EngineOps &ops(const Db &db) { return EngineOps::forEngine(db.dialect().engine()); }

// Names no user may have: the administrator (in any case: a server folds unquoted names), the roles the
// database itself is made of, a server's own names, Windows-style account names, and names a server would
// cut short (63 bytes).
// Why a name cannot be a user's: "非法的用户名！" and the rule it breaks; empty when it can.
QString nameRefusal(const QString &name)
{
    const QString bad = QStringLiteral("非法的用户名！");
    if (name.trimmed().isEmpty())
        return bad + QStringLiteral("用户名不能为空。");
    if (name.contains(QLatin1Char('\\')))
        return bad + QStringLiteral("用户名中不能有反斜杠“\\”（不用“域\\用户”的写法）。");
    if (name.toUtf8().size() > 63)
        return bad + QStringLiteral("用户名太长：最多63个字节（一个汉字占3个字节）。");
    const QString folded = name.toLower();
    for (const char *reserved : {"dbo", "approle", "qvsc_owner", "public", "postgres"})
        if (folded == QLatin1String(reserved))
            return bad + QStringLiteral("“%1”是系统保留的名字，不能用作用户名。").arg(name);
    if (folded.startsWith(QLatin1String("pg_")))
        return bad + QStringLiteral("以“pg_”开头的名字留给数据库服务器，不能用作用户名。");
    return {};
}
} // namespace

namespace {
// The right types 0, 1 and 2, by position: the caption and what the type may do.
struct RightType
{
    const char *caption;
    const char *description;
};
constexpr RightType rightTypes[] = {
    {"生产统计", "只能录入生产数据、各类档案，及查看制单生产的有关管理分析。"},
    {"财务人事", "可以录入工资数据、各类档案，及查看员工的有关管理分析。"},
    {"经理主管", "拥有全部查看权限，但不能修改任何数据。"},
};
constexpr int rightTypeCount = int(std::size(rightTypes));
} // namespace

QString rightCaption(int rightType)
{
    if (rightType == -1)
        return QStringLiteral("所有权限");
    if (rightType < 0 || rightType >= rightTypeCount)
        return {};
    return QString::fromUtf8(rightTypes[rightType].caption);
}

QStringList rightCaptions()
{
    QStringList out;
    for (int type = 0; type < rightTypeCount; ++type)
        out << rightCaption(type);
    return out;
}

QString rightDescription(int index)
{
    if (index < 0 || index >= rightTypeCount)
        return {};
    return QString::fromUtf8(rightTypes[index].description);
}

QStringList listUsers(const Db &db) { return ops(db).databaseUsers(db); }

int rightOf(const Db &db, const QString &user)
{
    return db.scalar(QStringLiteral("SELECT rightType FROM sysRight WHERE ldbUser=?"), {user}).toInt();
}

void setRight(const Db &db, const QString &user, int rightType, const QString &actor)
{
    Transaction tx(db);
    const QVariant before = db.scalar(QStringLiteral("SELECT rightType FROM sysRight WHERE ldbUser=?"), {user});
    if (db.run(QStringLiteral("UPDATE sysRight SET rightType=? WHERE ldbUser=?"), {rightType, user}) > 0 && before.toInt() != rightType) {
        audit::Entry e;
        e.kind = QStringLiteral("right.change");
        e.target = QStringLiteral("用户 %1").arg(user);
        e.detail.insert(QStringLiteral("fields"),
                        QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("rightType")},
                                               {QStringLiteral("caption"), QStringLiteral("权限")},
                                               {QStringLiteral("before"), rightCaption(before.toInt())},
                                               {QStringLiteral("after"), rightCaption(rightType)}}});
        audit::append(db, actor, e);
    }
    tx.commit();
}

Outcome addUser(const Db &db, const QString &name, const QString &actor)
{
    if (const QString refusal = nameRefusal(name); !refusal.isEmpty())
        return {false, refusal};
    // Rights are kept by name without regard to case: a user whose name differs from another's only in
    // case would share his right.
    try {
        for (const QString &other : listUsers(db))
            if (other.compare(name, Qt::CaseInsensitive) == 0 && other != name)
                return {false, QStringLiteral("添加用户不成功！已有用户“%1”，用户名不分大小写，不能再添加“%2”。").arg(other, name)};
    } catch (const DbError &) {
        return {false, QStringLiteral("添加用户不成功！请检查重试。")};
    }
    QString loginRefusal; // why the login could not be made, if it could not
    try {
        // The login, its access and its right in one transaction: a user is there whole or not at all. The
        // login has a savepoint of its own: one of that name keeps its password and the rest goes on.
        Transaction tx(db);
        try {
            Transaction login(db);
            ops(db).addLogin(db, name, QString::fromLatin1(initialPassword));
            login.commit();
        } catch (const DbError &e) {
            if (e.kind() == DbError::Kind::ConnectionLost)
                throw;
            loginRefusal = e.text();
        }
        ops(db).grantAccess(db, name);
        db.run(QStringLiteral("INSERT INTO sysRight (ldbUser, rightType) SELECT ?, 0 WHERE NOT EXISTS "
                              "(SELECT 1 FROM sysRight WHERE ldbUser=?)"),
               {name, name});
        audit::append(db, actor, {QStringLiteral("user.add"), QStringLiteral("用户 %1").arg(name)});
        tx.commit();
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::OutcomeUnknown)
            return {false, e.text()}; // perhaps added: the text says to look before adding again
        if (loginRefusal.contains(QLatin1String("CREATEROLE")) ||
            loginRefusal.contains(QLatin1String("permission denied"), Qt::CaseInsensitive))
            return {false, QStringLiteral("添加用户不成功！当前登录的数据库账户没有建立用户的权限（CREATEROLE）。"
                                          "请以有此权限的账户登录，或请数据库管理员授予此权限。\n") + loginRefusal};
        return {false, QStringLiteral("添加用户不成功！请检查重试。\n") + e.text()};
    }
    return {true, QStringLiteral("用户%1添加成功！初始密码为%2，请通知操作员及时更改！\n下一步请授予操作权限。")
                      .arg(name, QString::fromLatin1(initialPassword))};
}

Outcome deleteUser(const Db &db, const QString &name, const QString &actor)
{
    QVariant roleId;
    if (db.dialect().engine() == Dialect::Engine::Postgres)
        roleId = db.scalar(QStringLiteral("SELECT CAST(oid AS bigint) FROM pg_roles WHERE rolname = CAST(? AS text)"), {name});
    try {
        Transaction tx(db);
        db.run(QStringLiteral("DELETE FROM sysRight WHERE ldbUser=?"), {name});
        ops(db).revokeAccess(db, name);
        ops(db).dropLogin(db, name);
        audit::append(db, actor, {QStringLiteral("user.delete"), QStringLiteral("用户 %1").arg(name)});
        tx.commit();
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::OutcomeUnknown)
            return {false, e.text()}; // perhaps deleted: the text says to look before deleting again
        return {false, QStringLiteral("删除不成功！请稍候重试。")};
    }
    // On a server the deleted user's open sessions end with him (as a restore ends everyone's): a user
    // who was deleted does not go on working through a window left open. His role is gone by now; its
    // sessions are found by the number it had.
    if (!roleId.isNull()) {
        try {
            db.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usesysid = CAST(? AS oid) "
                                   "AND pid <> pg_backend_pid()"),
                    {roleId});
        } catch (const DbError &) {
            // an administrator who may not signal other sessions: the user is deleted all the same
        }
    }
    return {true, QStringLiteral("已经成功将用户 %1 删除。").arg(name)};
}

Outcome addUser(const Session &session, const QString &name)
{
    if (!rights::allows(session.login, rights::Act::Administer))
        return {false, rights::refusal(rights::Act::Administer)};
    return addUser(session.db, name, session.login.user);
}

Outcome deleteUser(const Session &session, const QString &name)
{
    if (!rights::allows(session.login, rights::Act::Administer))
        return {false, rights::refusal(rights::Act::Administer)};
    return deleteUser(session.db, name, session.login.user);
}

QStringList listUsers(const Session &session)
{
    rights::require(session.login, rights::Act::Administer);
    return listUsers(session.db);
}

int rightOf(const Session &session, const QString &user)
{
    rights::require(session.login, rights::Act::Administer);
    return rightOf(session.db, user);
}

void setRight(const Session &session, const QString &user, int rightType)
{
    rights::require(session.login, rights::Act::Administer);
    setRight(session.db, user, rightType, session.login.user);
}

} // namespace users
