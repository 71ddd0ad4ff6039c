#pragma once

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/export/ResultTable.h"
#include "data/RowStore.h"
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

// What an item is (itemKind() of payroll/Formula.h) as the items window says it: 数值, 金额类, 文字说明
// (empty for none).
QString itemKindCaption(const QString &code);

// A salary item of one month.
struct Item
{
    QString code;
    QString name;
    QString expression;
    int printWidth = 0;
};

// The item as it will be saved: an unnamed item loses its expression and print width; B00's expression
// stays empty. Refuses (DbError, nothing written) an expression that would fail the month's pass: a
// formula that does not parse (the message points at the offending token), a formula on a text item, a
// default of an A or B item that is not a number, a text default longer than the text columns hold, a
// negative print width.
Item checkedItem(Item item);
// Refuses (DbError, naming the item and the code) a formula that reads its own item or a later one: the
// items are worked out in code order. Checked when an item is saved; a month stored with such a formula
// keeps computing as it always did (the pass reads the stored value).
void checkReadsEarlierItems(const Item &item);
// The same check over a whole month, before a pass: the first bad item's refusal, naming its code.
void checkMonth(const QList<Item> &items);


// The user actions on the items, each checking the login's right first (DbError with the refusal; nothing
// read or written): reading them needs the right to read salaries, changing them the right to change them.
QList<Item> monthItems(const Session &session, int year, int month);
// The staff-code width in millimetres (the pay slip's first column), and the month's total print width (the
// month's widths plus it).
int staffCodeWidth(const Session &session);
void setStaffCodeWidth(const Session &session, int width);
int totalPrintWidth(const Session &session, int year, int month);
// Copies the item set of the nearest earlier month with at least two items (searching back no further
// than January 2004) over the month's items, in one transaction. Copying into January 2004 does nothing
// (returns 0); otherwise returns the month key that was copied. A failure throws DbError whose text begins
// with copyFailedText(), but for a copy the server could not confirm (the engine layer's text then).
int copyLastSettings(const Session &session, int year, int month);
// The items grid's rows: saving one is an action. It needs the right to change salaries; the code, the
// month and B00's name and formula stay as they are (B00 is the piece pay; only its print width may
// change); the rest is saved as checkedItem() makes it.
RowStore itemRows(const Session &session);
// The sheet's rows: saving one needs the right to change salaries, marks a row whose values were typed
// (changedd: the month's defaults no longer replace them; a print mark is no typed value) and works out the
// month's formulas over the row in the same transaction.
RowStore sheetRows(const Session &session);

// Refusal texts.
QString noItemRightText();
QString noSheetRightText();
QString copyFailedText();
QString generationFailedText();
// Another user is generating the month (%1 year, %2 month): nothing was changed.
QString monthBusyText();
// The month (%1 year, %2 month) has no items: how to make them.
QString noItemsText();

// The month generation, one transaction: every worker who has not left gets a row for the month if he has
// none; every row of the month (also of workers who have left since) gets B00 = the month's scanned plus
// hand-entered piece pay, first and last day included; then, in ascending code order, each formula is
// applied to every row and each default value to the rows never saved from the grid (changedd 0). Any
// failure rolls everything back. `progress` (0..steps) is called between steps. A month without items is
// refused (noItemsText()): its sheet would show names only.
//
// The user actions on the sheet, each checking the login's right first (DbError with the refusal; nothing
// read or written): generation needs the right to change salaries; the sheet, its sums and its print marks
// the right to read them.
void generateMonth(const Session &session, int year, int month, const std::function<void(int done, int steps)> &progress = {});
void markAll(const Session &session, int year, int month, bool print);
// The salary sheet of a month as its window shows it: 工号姓名, the named items in code order, 打印; the rows
// in the one order of names (工人2 before 工人10), the sum row "合计" with the sums of the named A and B
// items. Empty (no rows, no totals) when the month has no sheet yet.
ResultTable salarySheet(const Session &session, int year, int month);
// The latest month that has sheet rows, as (year, month); (0, 0) when no month has.
std::pair<int, int> latestSheetMonth(const Session &session);
// The sums of the month's numeric items (A01..A05, B00..B15, in code order); empty when the month has no
// rows.
QVariantList monthSums(const Session &session, int year, int month);
// The staff code of each sheet row's worker, by staffID.
QHash<int, QString> staffCodes(const Session &session, int year, int month);

// How the sheet shows an item's values: A and B items as "#.##", T items as text, the print mark as "y" or
// nothing. The grid, the sum row, the pay slips, the export and the command line all show them so.
ResultColumn sheetColumn(const QString &code, const QString &caption);


QString itemHelpText();
QString sheetHelpText();

} // namespace payroll
