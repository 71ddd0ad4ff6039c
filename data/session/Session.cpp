/*
 * Connects a login's rights to the database. readRightType gives "dbo" -1 without a query and
 * otherwise reads sysRight. loginStillHolds rechecks an embedded-file login against sysLogin.
 * commandRefusal maps main-window command names onto rights acts.
 */
#include "data/session/Session.h"

#include "data/engine/Database.h"
#include "data/session/Rights.h"

int readRightType(const Db &db, const QString &user)
{
    if (user == QLatin1String("dbo"))
        return -1;
    // When the user has no row, the empty result converts to 0.
    return db.scalar(QStringLiteral("SELECT rightType FROM sysRight WHERE ldbUser=?"), {user}).toInt();
}

bool loginStillHolds(const Session &session)
{
    // The administrator, or any engine other than SQLite, passes without a query.
    if (session.login.isDbo() || session.db.dialect().engine() != Dialect::Engine::Sqlite)
        return true;
    // A row with dbAccess 0 counts as no longer allowed.
    return session.db.scalar(QStringLiteral("SELECT count(*) FROM sysLogin WHERE loginName=? AND dbAccess<>0"), {session.login.user})
               .toInt() > 0;
}

QString commandRefusal(const QString &command, const CurrentLogin &login)
{
    static const QStringList salary{QStringLiteral("acItem"), QStringLiteral("acSalary"), QStringLiteral("acRptSgrade"),
                                    QStringLiteral("acRptSgroup")};
    static const QStringList administrator{QStringLiteral("acSysUser"), QStringLiteral("acBackup"),
                                           QStringLiteral("acRestore"), QStringLiteral("acSysInit")};
    // The groups are checked in order. For example, a type-0 login running "acSalary" gets the
    // ReadSalary refusal.
    if (salary.contains(command) && !rights::allows(login, rights::Act::ReadSalary))
        return rights::refusal(rights::Act::ReadSalary);
    if (administrator.contains(command) && !rights::allows(login, rights::Act::Administer))
        return rights::refusal(rights::Act::Administer);
    if (command == QLatin1String("acAudit") && !rights::allows(login, rights::Act::ReadAudit))
        return rights::refusal(rights::Act::ReadAudit);
    // An empty text means the command may run; unlisted commands always get it.
    return {};
}
