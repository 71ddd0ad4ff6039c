#pragma once

#include "data/engine/Database.h"

#include <QString>


// The login of this run: fixed once the login succeeded.
struct CurrentLogin
{
    QString user;       // database user name; "dbo" is the administrator (compared exactly)
    int rightType = 0;  // -1 all rights, 0 production statistics, 1 finance and personnel, 2 manager

    bool isDbo() const { return user == QLatin1String("dbo"); }
};

// What a user action works with: the database and the login that asks for it, whose rights the action
// checks itself (data/session/Rights.h).
struct Session
{
    Db db;
    CurrentLogin login;
};

// The administrator's login: the generated workshops, the tools and the tests act as him.
inline CurrentLogin administratorLogin() { return {QStringLiteral("dbo"), -1}; }

// Whether the login of `session` may still use the database: on the embedded file a password login must
// still be a user of it (deleting a user there ends nothing by itself); the administrator's account, and
// any login on a server (which ends a deleted user's sessions itself), always may.
bool loginStillHolds(const Session &session);

// The right type of `user` from sysRight: 0 when the user has no row, -1 for "dbo".
int readRightType(const Db &db, const QString &user);

// The main window's rights check of a command: the refusal text, or empty text when the login may run it.
QString commandRefusal(const QString &command, const CurrentLogin &login);
