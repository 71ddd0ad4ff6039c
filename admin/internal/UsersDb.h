#pragma once

// The users' work on a bare database handle, without a rights check: for the actions of admin/Users.h
// and the core's tests. Front ends reach it only through the actions.

#include "admin/Users.h"

namespace users {

QStringList listUsers(const Db &db);
int rightOf(const Db &db, const QString &user);
void setRight(const Db &db, const QString &user, int rightType);
Outcome addUser(const Db &db, const QString &name);
Outcome deleteUser(const Db &db, const QString &name);

} // namespace users
