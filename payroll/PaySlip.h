#pragma once

#include "data/engine/Database.h"
#include "data/export/ResultTable.h"
#include "data/session/Session.h"

#include <QList>
#include <QSizeF>
#include <QString>

// Pay slips: one row of columns per marked sheet row, the staff column first, then every item of the month
// that has a print width, in code order, each as wide as its width, without gaps. The row starts at the
// left margin, inside what a printer can print.
namespace payroll {

// The margin the slips keep on the left and on the right of the sheet: printers print nothing nearer the
// edge than about 5 mm.
constexpr double slipMarginMm = 8;

// Caption component Text<n> and value component DataText<n>: n = 1 is the staff column, n = 2..27 the
// items A01..T05. Positions in millimetres from the row's start; a hidden column (an item without a print
// width) takes no room. `field` is the column of slipRows() the value comes from ("staffCode" or the code).
struct SlipColumn
{
    int n = 0;
    QString caption;
    double leftMm = 0;
    double widthMm = 0;
    bool shown = true;
    QString field;
};
// Read at the moment of printing from the month's item settings and the staff-code width.
QList<SlipColumn> slipColumns(const Db &db, int year, int month);

// The paper the slips go on: A4 landscape while a row and both margins fit across it, else A3 landscape;
// a row wider than A3 holds fits on none (its last columns would be cut off).
struct SlipPaper
{
    QString name;     // "A4", "A3"; empty when none fits
    QSizeF inches{};  // landscape
    double widthMm = 0;
};
double slipRowWidthMm(const QList<SlipColumn> &columns);
SlipPaper slipPaper(double rowWidthMm);
// The widest row a paper of `paperWidthMm` holds between its margins.
double slipRoomMm(double paperWidthMm);
// What 工资设置 says beside 总宽度 of a row that does not fit A4 (empty when it does), and what printing
// asks or refuses.
QString slipWidthNote(double rowWidthMm);
QString slipPaperQuestion(double rowWidthMm);
// What 否 to that question leaves: nothing printed, and how to print on A4.
QString slipNotPrintedText();
QString slipTooWideText(double rowWidthMm);

// The marked rows of the month (every row of the month when `markedOnly` is false) in the sheet's order:
// staffCode, then A01..T05 with numbers as "#.##".
ResultTable slipRows(const Db &db, int year, int month, bool markedOnly = true);

// A column of the slips narrower than its caption or one of its values needs: the values would be shrunk
// and cut ("5924…"). `neededMm` is the print width that holds them all at their own size.
struct SlipNarrowColumn
{
    QString field; // "staffCode" (the staff-code width) or the item's code
    QString caption;
    int widthMm = 0;
    int neededMm = 0;
};
// One line per column: 实发工资（B00）宽8毫米，需要14毫米.
QString slipNarrowLines(const QList<SlipNarrowColumn> &narrow);
// What 工资设置 says of them, what printing refuses (without the right to change the widths), asks, and
// says after 否.
QString slipNarrowNote(const QList<SlipNarrowColumn> &narrow);
QString slipNarrowRefusal(const QList<SlipNarrowColumn> &narrow);
QString slipWidenQuestion(const QList<SlipNarrowColumn> &narrow);
QString slipNotWidenedText();
// Widens each column to its needed width (an item's print width, or the staff-code width), in one
// transaction; a width is never made narrower. Needs the right to change salary items.
void widenSlipColumns(const Session &session, int year, int month, const QList<SlipNarrowColumn> &narrow);

} // namespace payroll
