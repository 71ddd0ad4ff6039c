#pragma once

#include "data/rules/Gbk.h"

#include <QList>
#include <QString>

class Db;

// The pickers of workers and orders, one query, one padding and one order for every window (the one
// collation: departments and names by pinyin, groups by number), and the command line's lookups by name,
// which offer exactly what a window's picker offers or say why not.
namespace pickers {

// Which workers a picker offers: the scanning desks every worker with a department (work handed in late by
// a worker who has left is still recorded); the analyses the workers who have not left.
enum class Staff { WithDepartment, Active };

// Department (20 bytes), group (10) and name (20); the item keeps the staffID.
QList<PaddedItem> staffItems(const Db &db, Staff which);
// The unfinished orders: order code (20 bytes) and style (20); the item keeps the MakeID.
QList<PaddedItem> orderItems(const Db &db);
// The name read back from a worker item, the order code from an order item, by their bytes.
QString staffNameOf(const QString &itemText);
QString orderCodeOf(const QString &itemText);

// The staffID of the worker the picker offers under `name`; DbError that says why when it offers none
// (no such worker, a worker who has left or has no department) or more than one.
int staffByName(const Db &db, Staff which, const QString &name);
// The MakeID of the unfinished order `code`; DbError that says why otherwise (no such order, finished).
int orderByCode(const Db &db, const QString &code);

} // namespace pickers
