#pragma once

// The users' work on a bare database handle, without a rights check: for the actions of admin/Users.h
// and the core's tests. Front ends reach it only through the actions.

#include "admin/Users.h"

namespace users {

QStringList listUsers(const Db &db);
int rightOf(const Db &db, const QString &user);
// Each change goes into the change log as `actor`'s, in its transaction.
void setRight(const Db &db, const QString &user, int rightType, const QString &actor = QStringLiteral("dbo"));
Outcome addUser(const Db &db, const QString &name, const QString &actor = QStringLiteral("dbo"));
Outcome deleteUser(const Db &db, const QString &name, const QString &actor = QStringLiteral("dbo"));

} // namespace users
