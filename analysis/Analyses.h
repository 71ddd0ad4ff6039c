#pragma once

#include "data/engine/Database.h"
#include "data/export/ResultTable.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>

// The production analyses: read-only result tables over piece work, orders and bundles. Piece work is summed
// on the order, pieces and amount each scan and hand record carries (one pass over an index of each table),
// and names are joined afterwards; lists keyed by Chinese names are sorted by pinyin, the same on both engines.
namespace analysis {

// The help text every analysis window shows.
QString helpText();

// A completion rate: done × 100 ÷ planned to the nearest whole per cent, a half going to the even
// neighbour, followed by "%"; empty when nothing is planned.
QString finishRate(qlonglong done, qlonglong planned);
// The same rate as a number of per cent for a percent column (null when nothing is planned).
QVariant finishPercent(qlonglong done, qlonglong planned);

// The day's output per order and routing step: MakeCode, Process (step number in 4 characters, then the
// process), DayQty, FinishQty (all dates), makeQty, LackQty, finishRate; by order code then step.
ResultTable dailyOutput(const Db &db, const QDate &day);

// Order progress, four views of one order: cutting per colour and size, per size, per colour (each with
// makeQty, cutQty, lackQty, finishRate) and output per routing step (PorderID, ProcessCode, makeQty,
// finishQty, lackQty, finishRate). Nothing cut or finished stays empty, and counts as 0 in the lack.
ResultTable progressCut(const Db &db, int makeId);
ResultTable progressSize(const Db &db, int makeId);
ResultTable progressColor(const Db &db, int makeId);
ResultTable progressProcess(const Db &db, int makeId);

// Every unfinished order's routing steps as progressProcess gives them, read from the steps' running totals
// (one row per step, however much work there is): MakeCode, StyleCode, then the step's columns; by order
// code, then step. The workshop board shows it several times a second.
ResultTable openOrderSteps(const Db &db);

// --- When an open order will be done ---

// The pace of a step is its pieces per day over the last `paceDays` days on which the workshop worked on
// orders, today left out (the day is not over: its pieces count in what remains, not in the pace).
inline constexpr int paceDays = 5;
// An order expected this many days before its delivery date, or closer, is cutting it fine.
inline constexpr int tightDays = 2;

struct StepForecast
{
    int step = 0;
    QString process;
    qlonglong planned = 0, done = 0;
    qlonglong paced = 0; // pieces done over the pace days
    int paceDayCount = 0; // how many pace days there were (up to paceDays; 0: the workshop never worked)
    std::optional<QDate> expected; // when the step will be done at its pace: none when done or without pace
    qlonglong remaining() const { return planned - done; }
    bool finished() const { return remaining() <= 0; }
    bool hasPace() const { return paced > 0 && paceDayCount > 0; }
    // Pieces per day over the pace days (0 without pace).
    double pace() const { return hasPace() ? double(paced) / paceDayCount : 0.0; }
};

struct OrderForecast
{
    enum class State { Finished, NoPace, Expected };
    // Late: expected after the delivery date, or the date has passed with work left. Tight: expected at most
    // tightDays before it (or, without a pace, due within tightDays). None: anything else.
    enum class Risk { Late, Tight, None };

    int makeId = 0;
    QString code, style;
    QDate delivery; // invalid: the order has none
    qlonglong qty = 0;
    QList<StepForecast> steps; // by step number
    State state = State::Finished;
    QDate expected; // the slowest step's day, when the state is Expected
    int slowest = -1;    // index of the step that decides the day (Expected), or the first unfinished step
                         // without a pace (NoPace)
    int bottleneck = -1; // index of the step furthest behind the step before it (none when no step is behind)
    Risk risk = Risk::None;
    QStringList depts; // the departments that worked on it today or over the pace days (by pinyin)

    // The expected day, or what stands in its place: 2026-12-20 (in `dateFormat`), 尚无进度, 已完成.
    QString expectedText(const QString &dateFormat = QStringLiteral("yyyy-M-d")) const;
    // The risk in words (晚3天, 已过交货日, 只早1天, 交货日当天完成, 交货日将到), empty when there is none.
    QString riskText() const;
    // What a list says beside the expected day: 尚无进度 or 已完成 when there is no day, and the risk.
    QString note() const;
};

// The step that holds the line: of steps' done pieces in routing order, the index of the step furthest behind
// the step before it (the first of them when several are as far behind); -1 when no step is behind.
int bottleneck(const QList<qlonglong> &done);

// The one rule of the forecast: given the order's steps with their done pieces and pace figures, works out
// each step's expected day, the order's (its slowest step's), the bottleneck and the risk against `today`.
// A step's expected day is today + ⌈remaining ÷ pace⌉ − 1 calendar days (today counts as a day of work); an
// unfinished step without pace leaves the order without an expected day.
void forecast(OrderForecast &order, const QDate &today);

// Every open order's forecast: the orders at risk first (late, then tight), each group by delivery date
// (orders without one last), then by order code.
QList<OrderForecast> openOrderForecasts(const Db &db, const QDate &today);
// One order's forecast (whatever its finished flag); nothing for an unknown order.
std::optional<OrderForecast> orderForecast(const Db &db, int makeId, const QDate &today);
// The open orders' forecasts as a table: MakeCode, StyleCode, DeliveryDate, Expected (empty without a day),
// Note (OrderForecast::note), Slowest and Bottleneck (step number and process), in the board's order.
ResultTable forecastTable(const QList<OrderForecast> &orders);
// The steps of one order as progressProcess gives them, with each step's pace (pieces per day over the pace
// days, one decimal; empty without), its expected day (empty when done or without pace) and the bottleneck
// marked 瓶颈.
ResultTable progressProcess(const Db &db, int makeId, const QDate &today);

// How an order's work spreads over the departments and groups: one row per routing step (step number,
// process), one column per department and group that worked on the order (on `day`, or on any day when
// none is given), then the step's total; for the whole order also what is still lacking against the order
// quantity and the step that holds the line marked 瓶颈 (bottleneck()).
ResultTable balance(const Db &db, int makeId, const std::optional<QDate> &day);

// One worker's month: one row per order, process and piece price with the pieces of days 1 to 31 (days
// without work empty), the month's pieces, the price and the money; the totals row "合计：" carries the
// day sums, the pieces, the money-weighted average price (empty when the pieces add up to 0) and the money.
ResultTable monthDetail(const Db &db, int staffId, int year, int month);

// Every active worker's rated monthly ability, that ability prorated to the range (a month counted as 30
// days), the piece money earned in the range and the relative difference. A range ending before it starts is
// refused (DbError) before anything is read.
ResultTable ability(const Db &db, const QDate &from, const QDate &to);
// Days of a range, both ends counted.
int dayCount(const QDate &from, const QDate &to);

// Up to four workers side by side over a range: one row per order and step any of them worked on, for
// each chosen worker k his pieces in column wk (captioned with his name) and their money in mk, and a
// totals row 合计 of both. A worker id of 0 is an unchosen list: it has no columns. The same worker twice
// is refused (DbError) before anything is read.
ResultTable compare(const Db &db, const QDate &from, const QDate &to, const std::array<int, 4> &staffIds,
                    const std::array<QString, 4> &names);

// Free statistics: piece work of a range broken down by the ticked dimensions, in this order.
struct Dimensions
{
    bool date = false, order = false, process = false, dept = false, group = false, staff = false;
};
struct FreeResult
{
    ResultTable table;  // the ticked dimensions, then 数量 and 金额, ordered by the dimensions
    qlonglong qty = 0;  // the range's totals (empty range: 0 and no rows)
    double money = 0;
    // The line under the window's grid: 条数, 数量, 金额 (exact sums of the rows; empty for a range without
    // work, as every totals row).
    ResultTable summary() const;
    // The table as every export writes it (the window's 导至EXCEL, `report free`): its rows with the totals
    // of the line under the grid as the last row.
    ResultTable exported() const;
};
// The totals row of free statistics: the sums of 数量 and 金额 labelled 合计 in the first column when that
// is a dimension (unlabelled without one); none for a table without rows.
void addFreeTotals(ResultTable &table);
// A reversed range is refused.
FreeResult freeStatistics(const Db &db, const QDate &from, const QDate &to, const Dimensions &dims);

// The exception list of a range: tickets recorded more than once (another worker or another day), bundles
// whose later printed step was scanned while an earlier printed step has no scan, and steps whose
// hand-entered pieces exceed the order quantity; by order, bundle and step. A reversed range is refused.
ResultTable exceptions(const Db &db, const QDate &from, const QDate &to);
QString exceptionsHelpText();

} // namespace analysis

#include "data/rules/Gbk.h"

namespace analysis {
// The order quantity of an order (0 when there is no such order).
qlonglong orderQuantity(const Db &db, int makeId);
} // namespace analysis
