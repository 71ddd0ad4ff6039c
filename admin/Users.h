#pragma once

#include "data/session/Session.h"
#include <QString>
#include <QStringList>

class Db;

// The users and their rights: the logic of the users form, without its widgets. Every statement runs on
// the administrator's main connection; what differs by engine is the engine-operations object's.
namespace users {

inline constexpr const char *initialPassword = "73519";
inline constexpr const char *helpText = "的”生产统计“”财务人事“等权限。";

// The caption of a right type wherever it is named (the users' picker, the main window's status bar):
// 生产统计, 财务人事, 经理主管 for 0, 1 and 2, 所有权限 for -1 (every right); empty for another type.
QString rightCaption(int rightType);
// The picker's captions; a right type is the position of its caption.
QStringList rightCaptions();
// What the right at `index` of the picker may do (the status bar's text); empty for another index.
QString rightDescription(int index);

struct Outcome
{
    bool ok = false;
    QString message; // what the form shows
};

// The user actions, the administrator's alone: anyone else is refused with the reason (DbError, or the
// outcome's message) and nothing is read or written.
// The users of the database, never the administrator.
QStringList listUsers(const Session &session);
// The user's right type as the picker shows it: 0 when the user has no right row.
int rightOf(const Session &session, const QString &user);
// Creates the login with the initial password (a login of that name keeps its own), makes it a user of
// the database and gives it right type 0, all in one transaction. When the server could not say whether
// that was stored, the message is the engine layer's text that says to look first.
Outcome addUser(const Session &session, const QString &name);
// Removes the right row, the access and the login, all or nothing.
Outcome deleteUser(const Session &session, const QString &name);
// Takes effect at the user's next login. A user without a right row keeps having none.
void setRight(const Session &session, const QString &user, int rightType); // DbError when refused

} // namespace users
