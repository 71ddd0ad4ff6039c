#pragma once

#include "data/export/ImportKit.h"

struct Session;

// Typed values of a month's salary sheet from a spreadsheet (attendance, bonuses, deductions, remarks): a
// row per worker under 姓名 (or 工号姓名), a column per item, titled by its code (A01) or by the month's name
// of it (出勤天数). Only items the payroll clerk types may be imported: the piece pay (B00) comes from the
// piece work and an item with a formula is worked out, so either is refused. Every worker must have a row
// on the month's sheet already (the month is generated first). Each row is saved as the sheet's grid saves
// it (the value kept through the next generation, the month's formulas worked out over the row), all in
// one transaction, under the right to change salaries.
namespace salaryimport {

importing::Outcome importSalary(const Session &session, int year, int month, const sheets::Sheet &sheet,
                                const importing::Options &options);

} // namespace salaryimport
