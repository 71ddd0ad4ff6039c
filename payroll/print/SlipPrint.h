#pragma once

#include "data/export/ResultTable.h"
#include "output/Report.h"
#include "payroll/PaySlip.h"

struct Session;

// The pay slips ready to print (the report engine's side of the payroll), the same for 打印工资条 and
// `qorvel-cli print slips`: the slip report with the month's columns placed, on the paper the row fits,
// and the marked rows in the sheet's order.
namespace payroll {

struct SlipPrint
{
    ReportProject project;
    ResultTable rows;
    double rowWidthMm = 0;
    SlipPaper paper; // no name: the row fits on no paper
    // The columns that cannot hold a caption or value of the rows to print: nothing is printed while
    // there are any.
    QList<SlipNarrowColumn> narrow;
};

// Places caption Text<n> and value DataText<n> of each column (the report engine works in inches), the
// row from the left margin on, and hides the columns not shown.
void placeSlipColumns(ReportProject &project, const QList<SlipColumn> &columns);

// The shown columns whose print width cannot hold their caption or a value of `rows` (slipRows()) at
// the size the slip report prints it, in the screen's font or the printer's, whichever is wider.
QList<SlipNarrowColumn> narrowSlipColumns(ReportProject &project, const QList<SlipColumn> &columns, const ResultTable &rows);

// Needs the right to read the salary sheet.
SlipPrint slipPrint(const Session &session, int year, int month);
// The month's columns that cannot hold a value of the month's whole sheet (marked or not), as 工资设置
// shows them. Needs the right to read the salary sheet.
QList<SlipNarrowColumn> narrowSlipColumns(const Session &session, int year, int month);

} // namespace payroll
