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
};

// Places caption Text<n> and value DataText<n> of each column (the report engine works in inches) and
// hides the columns not shown.
void placeSlipColumns(ReportProject &project, const QList<SlipColumn> &columns);

// Needs the right to read the salary sheet.
SlipPrint slipPrint(const Session &session, int year, int month);

} // namespace payroll
