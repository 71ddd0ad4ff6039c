#pragma once

#include "data/export/XlsxWriter.h"

#include <functional>

class QMenu;
class QWidget;
class ResultTable;
class TMyDBGrid;

// The grid menu of 排序该列 / 筛选该值 / 筛选取消 on the grid's current column or cell, installed as the
// grid's context menu.
QMenu *makeSortFilterMenu(TMyDBGrid *grid);

// Appends a separator and 导至EXCEL (ExportGridToExcel) to a grid's menu.
void addExportAction(QMenu *menu, TMyDBGrid *grid);

// The grid menu of the read-only analyses: 排序该列, 筛选该值, 筛选取消, a separator, 导至EXCEL
// (ExportGridToExcel).
QMenu *makeSortExportMenu(TMyDBGrid *grid);

// The columns and rows of `sheet` as a table of their own (the totals row where the sheet has it).
ResultTable sheetTable(const ResultTable &table, const xlsx::Sheet &sheet);

// Writes the grid's visible columns, titled as shown, and its rows in their current order (a filter's
// hidden rows left out) to a spreadsheet file the user names; every outcome is shown to the user. Grids
// over a result table only; a grid with nothing loaded has nothing to export.
// `amend` may add what the window shows beside the grid (a totals line under it) as the table's totals row.
void ExportGridToExcel(TMyDBGrid *grid, const std::function<void(ResultTable &)> &amend = {});

// Writes `sheet` of `table` to a file the user names: a spreadsheet (.xlsx) or comma-separated text (.csv),
// by the type chosen in the dialog or the name's ending (the same dialog, progress and messages).
void ExportTableToExcel(QWidget *parent, const ResultTable &table, const xlsx::Sheet &sheet);
