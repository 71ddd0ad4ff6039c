#pragma once

// The payroll's work on a bare database handle, without a rights check: for the core's own use (the
// actions of payroll/Salary.h, the analyses, the generated workshops) and its tests. Front ends reach
// these only through the actions, which check the login's right first.

#include "payroll/Salary.h"

namespace payroll {

QList<Item> monthItems(const Db &db, int year, int month);
int staffCodeWidth(const Db &db);
void setStaffCodeWidth(const Db &db, int width);
// The change log's entry of the staff-code width changed by `session`'s login (none when unchanged), in the
// transaction open.
void logStaffCodeWidth(const Session &session, int before, int after);
int totalPrintWidth(const Db &db, int year, int month);
int copyLastSettings(const Db &db, int year, int month);
void generateMonth(const Db &db, int year, int month, const std::function<void(int done, int steps)> &progress = {},
                   const QString &actor = QStringLiteral("dbo"));
// After a row was saved from the grid: every formula of the month, in code order, over that row only.
void recalcRow(const Db &db, int year, int month, int staffId);
// Sets or clears the print mark of every row of the month.
void markAll(const Db &db, int year, int month, bool print);
std::pair<int, int> latestSheetMonth(const Db &db);
QVariantList monthSums(const Db &db, int year, int month);
ResultTable salarySheet(const Db &db, int year, int month);
QHash<int, QString> staffCodes(const Db &db, int year, int month);

} // namespace payroll
