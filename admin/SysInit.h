#pragma once

#include "data/session/Session.h"
#include <QString>
#include <QStringList>

// 初始化系统: a fresh start of the records. Orders with their quantities and routing, bundles, piece work,
// salary sheets and the ticket staging go; the registers, salary item settings, users and rights stay.
namespace sysinit {

// What the administrator types to confirm.
inline constexpr const char *confirmWord = "初始化系统";
QString question();
// The tables emptied, in the order they are emptied.
QStringList clearedTables();
// Empties them in one transaction: the administrator's action, anyone else is refused (DbError) and
// nothing is cleared.
void clearWorkData(const Session &session);

} // namespace sysinit
