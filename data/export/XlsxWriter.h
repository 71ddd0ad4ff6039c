#pragma once

#include "data/export/ResultTable.h"

#include <QList>
#include <QString>
#include <functional>

// Result tables as spreadsheet files (.xlsx): the chosen columns with their captions in the first row, then
// the chosen rows in the given order. Numbers are written as numbers with their column's format (decimals
// as the column shows them), dates as dates, text as text; a value that is not of its column's type (a
// totals row's label, a note) is written as the text the table shows.
namespace xlsx {

struct Column
{
    int column;     // of the table
    int widthChars; // 0: the spreadsheet's default width
};

// The rows to write, by index into the table; ResultTable::rowCount() stands for the totals row.
struct Sheet
{
    QList<Column> columns;
    QList<int> rows;
};

// The sheet of every column and row in table order, totals last.
Sheet wholeTable(const ResultTable &table);

// Written to a temporary file beside `fileName` and renamed over it when complete: a file of that name is
// replaced only by a whole new one. `progress(done, total)` is called every few thousand rows, and with
// done = total once the workbook is complete, before it replaces anything; returning false stops the
// export (nothing is written, and write() returns false). Throws DbError naming the file
// when it cannot be written.
bool write(const ResultTable &table, const Sheet &sheet, const QString &fileName,
           const std::function<bool(int done, int total)> &progress = {});

} // namespace xlsx
