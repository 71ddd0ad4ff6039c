#include "Session.h"

#include "Database.h"

CurrentLogin &currentLogin()
{
    static CurrentLogin login;
    return login;
}

int readRightType(const Db &db, const QString &user)
{
    if (user == QLatin1String("dbo"))
        return -1;
    return db.scalar(QStringLiteral("SELECT rightType FROM sysRight WHERE ldbUser=?"), {user}).toInt();
}
