/*
 * Works out a login's rights type and whether a command is refused to it, giving the message to
 * show, or empty text when the command is allowed.
 */
#include "data/Session.h"

#include "data/Database.h"

int readRightType(const Db &db, const QString &user)
{
    // dbo is answered with -1 without a query; a user with no sysRight row reads as 0, because a
    // null scalar converts to 0.
    if (user == QLatin1String("dbo"))
        return -1;
    return db.scalar(QStringLiteral("SELECT rightType FROM sysRight WHERE ldbUser=?"), {user}).toInt();
}

QString commandRefusal(const QString &command, const CurrentLogin &login)
{
    static const QStringList salary{QStringLiteral("acItem"), QStringLiteral("acSalary"), QStringLiteral("acRptSgrade"),
                                    QStringLiteral("acRptSgroup")};
    static const QStringList administrator{QStringLiteral("acSysUser"), QStringLiteral("acBackup"),
                                           QStringLiteral("acRestore"), QStringLiteral("acSysInit")};
    if (salary.contains(command) && login.rightType == 0 && !login.isDbo())
        return QStringLiteral("您没有此项操作权限！");
    if (administrator.contains(command) && !login.isDbo())
        return QStringLiteral("只有系统管理员才有此项操作权限！");
    return {};
}
