#pragma once

// Backup and restore without a rights check: for the core's own use (the actions of admin/Backup.h, the
// upgrade's copy) and its tests and benchmarks. Front ends reach these only through the actions.

#include "admin/Backup.h"

namespace backup {

Outcome backupDatabase(const Db &main, const QString &folder, Progress &progress,
                       const OffThread &offThread = EngineOps::inPlace);
// `beforeReplacing`: work on the restored database before it takes the current one's place (its
// failure fails the restore, nothing replaced).
Outcome restoreDatabase(Connections &dc, const QString &folder, Progress &progress,
                        const OffThread &offThread = EngineOps::inPlace, bool standbyWillBeRebuilt = false,
                        const EngineOps::BeforeReplacing &beforeReplacing = {});

} // namespace backup
