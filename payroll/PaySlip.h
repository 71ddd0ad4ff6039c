#pragma once

#include "data/engine/Database.h"
#include "data/export/ResultTable.h"

#include <QList>
#include <QSizeF>
#include <QString>

// Pay slips: one row of columns per marked sheet row, the staff column first, then every item of the month
// that has a print width, in code order, each as wide as its width, without gaps from the left edge.
namespace payroll {

// Caption component Text<n> and value component DataText<n>: n = 1 is the staff column, n = 2..27 the
// items A01..T05. Positions in millimetres; a hidden column (an item without a print width) takes no room.
struct SlipColumn
{
    int n = 0;
    QString caption;
    double leftMm = 0;
    double widthMm = 0;
    bool shown = true;
};
// Read at the moment of printing from the month's item settings and the staff-code width.
QList<SlipColumn> slipColumns(const Db &db, int year, int month);

// The paper the slips go on: A4 landscape while a row fits across it, else A3 landscape; a row wider than
// A3 fits on none (its last columns would be cut off).
struct SlipPaper
{
    QString name;     // "A4", "A3"; empty when none fits
    QSizeF inches{};  // landscape
    double widthMm = 0;
};
double slipRowWidthMm(const QList<SlipColumn> &columns);
SlipPaper slipPaper(double rowWidthMm);
// What 工资设置 says beside 总宽度 of a row that does not fit A4 (empty when it does), and what printing
// asks or refuses.
QString slipWidthNote(double rowWidthMm);
QString slipPaperQuestion(double rowWidthMm);
// What 否 to that question leaves: nothing printed, and how to print on A4.
QString slipNotPrintedText();
QString slipTooWideText(double rowWidthMm);

// The marked rows of the month in staff-code order: staffCode, then A01..T05 with numbers as "#.##".
ResultTable slipRows(const Db &db, int year, int month);

} // namespace payroll
