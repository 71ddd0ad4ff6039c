#pragma once

#include "data/engine/Columns.h"
#include "data/engine/Database.h"
#include "data/engine/Engine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace schema {

// The version this program writes and understands. 2: text columns compare alike on both engines.
// 3: ticket prints are staged apart, each under its own print id. 4: logins of the embedded engine carry
// their access to the database; the application role reads the rights and the version but cannot change
// them. 5: piece work carries its order, pieces and amount. 6: each routing step keeps its running total of
// pieces done, and the bundles whose scans want a look are kept apart. 7: on a server only the triggers write
// those two (they run as the tables' owner); a salary formula longer than the items form allows is refused
// by the database. 8: workers' PINs for the shop-floor station and the departments that may record there.
// 9: each worker's pieces and amount per day are kept by triggers (datStaffDay), written on a server by the
// triggers alone. 10: on a server the application role only reads which departments record at the station.
// 11: each worker's pieces and amount per day, order and step are kept by triggers (datStepDay), as the
// workers' days are. 12: each write transaction on a server leaves its commit mark (sysCommitMark).
// 13: piece work keeps who recorded it, when and from where; the change log (sysAudit), hash-chained, on a
// server written only by its own function. 14: on a server that function names the session's login itself and
// any user of the program (no other login) may call it; an entry's workers are indexed by the entry. 15: on a
// server, the functions that tell whether a standby has received a commit (a write on an asynchronous primary
// waits for that).
constexpr int currentVersion = 15;
// The version that brought the standby's receipt of a commit.
constexpr int standbyReceiptSince = 15;
// The version that brought the change log.
constexpr int auditSince = 13;
// The version that brought the workers' days (its step, its triggers).
constexpr int staffDaysSince = 9;
// The version that brought the workers' days by order and step.
constexpr int stepDaysSince = 11;

const std::vector<TableDef> &tables();
const TableDef *findTable(const QString &name);
const ColumnDef *findColumn(const TableDef &table, const QString &name);
// The identity column of `table`, or empty text.
QString identityColumn(const QString &table);

// Checked writes of one row of `table`: the text widths are verified first (refused with DbError, nothing
// written), money values rounded as the engine keeps them; the identity, if the table has one, is returned.
// Names come from the program's own constants only.
QVariant insert(const Db &db, const QString &table, const Db::Values &values);
int update(const Db &db, const QString &table, const Db::Values &values, const Db::Values &where);

// Refuses (DbError, nothing written) a text value longer than its column allows. Names are matched without
// regard to case, as the database does.
void checkTextWidths(const QString &table, const QVariantMap &values);

// The indexes and views, as CREATE statements both engines understand; views in the order they must be
// made (a later one may read an earlier one).
QStringList indexStatements();
QStringList viewStatements();
QStringList viewNames(); // in the same order
// The triggers (with their functions on the server) that keep the carried values of piece work true and
// refuse to delete a bundle or routing step that piece work uses, as schema version `version` has them.
QStringList triggerStatements(DbEngine engine, int version = currentVersion);
// Works out again which of the bundles `bundles` (a condition on the bundle b) have scans to look at.
QStringList recountBundleIssues(const QString &bundles);

// The rows a new database starts with: January 2004's salary items, the month every later month copies.
struct SeedItem
{
    const char *code;
    const char *name;
    const char *expression;
    int width;
};
const std::vector<SeedItem> &seedItems();

} // namespace schema
