#pragma once

#include "data/export/ImportKit.h"

#include <QByteArray>

class Db;
struct Session;

// A production order from a spreadsheet as a customer sends it, in sections separated by empty rows, in
// any order:
//   - the header: a row per field, its title in the first column and its value in the next (制单号, 款式号,
//     客户, 接单日, 交货日, 制单数, 已交数, 结束, 备注);
//   - the quantities, either a matrix (the corner "颜色\尺码", colours down, sizes across; 合计 columns
//     and rows are left out) or a list under the titles 颜色, 尺码, 数量;
//   - the routing under the titles 工序号 (optional: the rows' order), 工序名, 工价, 打印 (optional: y).
// The order is found by its 制单号. An import adds an order, changes its header, adds and changes its
// quantities and steps; it never deletes. An order that has bundles only gains quantities and steps, and
// a step's price is never changed once piece work is recorded on it. All or nothing, in one transaction,
// through the order form's row stores (the right to edit master data).
namespace orderimport {

importing::Outcome importOrder(const Session &session, const sheets::Sheet &sheet, const importing::Options &options);

// The order as such a sheet: its header, its quantity matrix and its routing; importOrder reads it back
// unchanged. Empty when there is no order of that code.
sheets::Sheet orderSheet(const Db &db, const QString &makeCode);
// A sheet as comma-separated UTF-8 text (numbers and dates as cellText shows them).
QByteArray csvOf(const sheets::Sheet &sheet);

} // namespace orderimport
