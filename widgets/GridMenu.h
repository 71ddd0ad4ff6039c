#pragma once

class QMenu;
class TMyDBGrid;

// The grid menu of 排序该列 / 筛选该值 / 筛选取消 on the grid's current column or cell, installed as the
// grid's context menu.
QMenu *makeSortFilterMenu(TMyDBGrid *grid);
