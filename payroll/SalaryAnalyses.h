#pragma once

#include "data/engine/Database.h"
#include "data/export/ResultTable.h"
#include "data/session/Session.h"

#include <QList>
#include <QPair>
#include <QString>

// Two read-only analyses of one item of a month's salary sheet: the number of people in each band of 100
// from 0 to 5000, and the average per department and working group.
namespace payroll {

// The month's named items (code, name) in code order: what the analyses' item picker offers.
QList<QPair<QString, QString>> namedItems(const Db &db, int year, int month);

// The bands are `bandWidth` wide, from 0 up to `bandsEnd`; the window's chart and the tables use these alone.
inline constexpr int bandWidth = 100;
inline constexpr int bandsEnd = 5000;

// The band of a value: its upper bound c (100..5000) with c - 100 <= v < c; 0 when the value is in no band
// (below 0, or 5000 and more).
int bandOf(double value);
// "从 0    元   到   100  元": the bounds left-aligned in five characters.
QString bandLabel(int upper);
// "0-100": the bounds as the chart of the bands names them.
QString bandRange(int upper);

// The bands that hold at least one sheet row of the month (workers who have left included), in ascending
// order: colOrder (hidden), colName "档级", manQty "人数". A text item is refused (DbError).
ResultTable gradeBands(const Db &db, int year, int month, const QString &itemCode);
// The columns of gradeBands that order the bands but are shown to no one, in the window or an export.
const QStringList &gradeBandsHidden();
// 部门, 小组, 平均工资 per department and group number of the workers' current department, departments by
// pinyin. A text item is refused (DbError).
ResultTable groupAverages(const Db &db, int year, int month, const QString &itemCode);

// The same as user actions: the login's right to read salaries checked first.
ResultTable gradeBands(const Session &session, int year, int month, const QString &itemCode);
ResultTable groupAverages(const Session &session, int year, int month, const QString &itemCode);

QString analysisHelpText();

} // namespace payroll
