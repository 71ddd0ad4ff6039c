#pragma once

#include "data/audit/Audit.h"

class QMenu;
class QString;
class QWidget;
class TMyDBGrid;
struct WindowWorkspace;

// 工资来历 of one worker's month, from a salary row: a window of its own over the salary sheet, with the
// records, who entered them, and every change that moved his pay.
void showPayHistory(QWidget *parent, WindowWorkspace &ws, int staffId, const QString &name, int year, int month);

// The history of an order or a bundle (历史记录): every entry of the log about it, oldest first, in a window
// of its own with 导至EXCEL.
void showHistory(QWidget *parent, WindowWorkspace &ws, const audit::Filter &filter, const QString &title);
// 历史记录 on a grid's menu: the entries of the current row's order (`makeColumn`) or bundle (`bindColumn`,
// when given).
void addHistoryAction(QMenu *menu, TMyDBGrid *grid, WindowWorkspace &ws, const QString &makeColumn, const QString &bindColumn = {});
