#pragma once

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/ResultTable.h"
#include "data/session/Session.h"
#include "payroll/Formula.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>


// Payroll: the salary items of each month with their formulas and default values, the month's salary
// sheet generated from the recorded piece work, and what the forms of both need.
namespace payroll {

// January 2004: the base month, whose items come with the database and are never overwritten; the search
// for settings to copy never goes back past it.
constexpr int baseMonthKey = 12 * 2004 + 1;
inline int monthKey(int year, int month) { return 12 * year + month; }

// Changing items and generating or editing the sheet: right type 1 and the administrator.
bool mayChangeSalary(const CurrentLogin &login);

// A salary item of one month.
struct Item
{
    QString code;
    QString name;
    QString expression;
    int printWidth = 0;
};
QList<Item> monthItems(const Db &db, int year, int month);

// The item as it will be saved: an unnamed item loses its expression and print width; B00's expression
// stays empty. Refuses (DbError, nothing written) an expression that would fail the month's pass: a
// formula that does not parse (the message points at the offending token), a formula on a text item, a
// default of an A or B item that is not a number, a text default longer than the text columns hold, a
// negative print width.
Item checkedItem(Item item);
// The same check over a whole month, before a pass: the first bad item's refusal, naming its code.
void checkMonth(const QList<Item> &items);

// The staff-code width in millimetres, and the month's total print width (the month's widths plus it).
int staffCodeWidth(const Db &db);
void setStaffCodeWidth(const Db &db, int width);
int totalPrintWidth(const Db &db, int year, int month);

// Copies the item set of the nearest earlier month with at least two items (searching back no further
// than January 2004) over the month's items, in one transaction. Copying into January 2004 does nothing
// (returns 0); otherwise returns the month key that was copied. A failure throws DbError whose text begins
// with copyFailedText(), but for a copy the server could not confirm (the engine layer's text then).
int copyLastSettings(const Db &db, int year, int month);

// Refusal texts.
QString noItemRightText();
QString noSheetRightText();
QString copyFailedText();
QString generationFailedText();
// Another user is generating the month (%1 year, %2 month): nothing was changed.
QString monthBusyText();

// The month generation, one transaction: every worker who has not left gets a row for the month if he has
// none; every row of the month (also of workers who have left since) gets B00 = the month's scanned plus
// hand-entered piece pay, first and last day included; then, in ascending code order, each formula is
// applied to every row and each default value to the rows never saved from the grid (changedd 0). Any
// failure rolls everything back. `progress` (0..steps) is called between steps.
void generateMonth(const Db &db, int year, int month, const std::function<void(int done, int steps)> &progress = {});
// The user actions on the sheet, each checking the login's right first (DbError with the refusal; nothing
// read or written): generation needs the right to change salaries; the sheet and its print marks the
// right to read them.
void generateMonth(const Session &session, int year, int month, const std::function<void(int done, int steps)> &progress = {});
void markAll(const Session &session, int year, int month, bool print);
ResultTable salarySheet(const Session &session, int year, int month);

// After a row was saved from the grid: every formula of the month, in code order, over that row only.
void recalcRow(const Db &db, int year, int month, int staffId);
// Sets or clears the print mark of every row of the month.
void markAll(const Db &db, int year, int month, bool print);

// The latest month that has sheet rows, as (year, month); (0, 0) when no month has.
std::pair<int, int> latestSheetMonth(const Db &db);

// The sums of the month's numeric items (A01..A05, B00..B15, in code order); empty when the month has no
// rows.
QVariantList monthSums(const Db &db, int year, int month);
// How the sheet shows an item's values: A and B items as "#.##", T items as text, the print mark as "y" or
// nothing. The grid, the sum row, the pay slips, the export and the command line all show them so.
ResultColumn sheetColumn(const QString &code, const QString &caption);

// The salary sheet of a month as its window shows it: 工号姓名, the named items in code order, 打印; the rows
// in the one order of names (工人2 before 工人10), the sum row "合计" with the sums of the named A and B
// items. Empty (no rows, no totals) when the month has no sheet yet.
ResultTable salarySheet(const Db &db, int year, int month);

// The staff code of each sheet row's worker, by staffID.
QHash<int, QString> staffCodes(const Db &db, int year, int month);

QString itemHelpText();
QString sheetHelpText();

} // namespace payroll
