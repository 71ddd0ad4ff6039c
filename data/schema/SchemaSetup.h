#pragma once

#include "data/schema/Schema.h"

#include <QList>
#include <QString>
#include <functional>

class Db;

// Making and upgrading the schema of the catalogue in a database.
namespace schema {

// Creates every table, index and view and the seeded rows, in one transaction.
void create(Db &db);

// The version the database says it has; 0 when it holds no version row.
int version(Db &db);

// One step of an upgrade: from `from` to `from + 1`.
struct Migration
{
    int from;
    std::function<void(Db &)> apply;
};

const QList<Migration> &migrations();

// Refuses (DbError with the user's message) a database this program cannot bring to `target`: newer than
// it, without a version row, or at a version no chain of steps starts from. Nothing is written.
void checkUpgradable(Db &db, const QList<Migration> &steps = migrations(), int target = currentVersion);

// Brings an older database up to `target` (every step in one transaction: all of them or none), after
// `backup` ran once; refuses, before the backup, what checkUpgradable refuses. Returns true when anything
// was upgraded.
bool upgrade(Db &db, const std::function<void()> &backup, const QList<Migration> &steps = migrations(),
             int target = currentVersion);

// Empties `tables` (names from the program's own lists only) in the caller's transaction. On the embedded
// engine the triggers are set aside meanwhile: record by record they would take minutes over a year of
// scans. So the list must hold what they keep (the steps' totals, the bundles kept apart) with the piece
// work it is kept from. (The server's run once a statement.)
void emptyTables(Db &db, const QStringList &tables);

} // namespace schema
