#pragma once

#include "production/TicketPrint.h"

// The staging on a bare database handle, for a user named by the caller: the action (TicketPrint.h) stages
// as the session's login; tools and tests that stage for several users call this.
namespace tickets {

StagedPrint stage(const Db &db, const QString &user, qint64 first, qint64 last);

} // namespace tickets
