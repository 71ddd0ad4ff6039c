#pragma once

#include "data/session/Session.h"

#include <QString>

// The one policy of rights: what each right type may do, and the refusal that says so. Forms use it to
// grey out and to refuse before typing; the core's actions check it themselves, so that the command line,
// the windows and any other front end refuse alike.
//
// Right types: -1 the administrator ("dbo"), 0 production statistics, 1 finance and personnel, 2 manager.
namespace rights {

enum class Act {
    RecordPieceWork, // scans and hand entries, recorded or deleted: type 0 and the administrator
    ChangeRate,      // a price factor other than 1.00: the administrator
    EnterBundles,    // bundles and ticket printing: type 0 and the administrator
    EditMasterData,  // registers and orders: every type but 2 (the manager reads them)
    ReadSalary,      // the salary sheet, its items and analyses: every type but 0
    ChangeSalary,    // items, generation and editing of the sheet: type 1 and the administrator
    Administer,      // users, backup, restore, system initialisation, generated data: the administrator
    ReadAudit,       // the change log and a worker's pay history: the administrator and the manager (type 2)
};

bool allows(const CurrentLogin &login, Act act);
// The refusal's text (Chinese), the same in every front end.
QString refusal(Act act);
// Throws DbError with the refusal when the login may not.
void require(const CurrentLogin &login, Act act);

} // namespace rights
