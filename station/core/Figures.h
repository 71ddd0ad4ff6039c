#pragma once

#include "analysis/Analyses.h"
#include "data/export/ResultTable.h"
#include "data/session/Session.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <deque>
#include <optional>
#include <utility>

namespace piecework { class ScanDesk; }

// What the station shows: a worker's own figures, each read after checking that he still may log in (SignedOut
// otherwise, as station::current), and the workshop board's.
namespace station {

// The worker's records of a day, as the desks list them, and their totals.
struct WorkerDay
{
    ResultTable scans; // the scan desk's list of the day, with its totals row
    ResultTable hand;  // the hand desk's
    qlonglong qty = 0;
    QString amount; // 2 decimals
};
WorkerDay workerDay(const Session &session, piecework::ScanDesk &desk, int staffId, const QDate &day);

// The worker's piece work of a month, as the month detail totals it.
struct MonthTotal
{
    qlonglong qty = 0;
    QString amount; // the detail's totals text, "0.00" for a month without work
};
MonthTotal monthTotal(const Db &db, int staffId, int year, int month);

// One of the worker's own scans of `day` by its ticket number: the day's list and the row; nothing when the
// ticket is no ticket number, the day no date, or the scan another worker's or not there.
struct FoundScan
{
    ResultTable scans;
    int row = -1;
};
std::optional<FoundScan> findScan(const Db &db, piecework::ScanDesk &desk, int staffId, const QDate &day, const QString &ticket);

// --- the board ---

// Every open order with its steps and its forecast, the orders at risk first (analysis::openOrderForecasts).
QList<analysis::OrderForecast> openOrders(const Db &db, const QDate &today);

// The day's work by department and group (values as the free statistics give them) and its totals.
struct GroupDay
{
    QVariant dept, group, qty;
    QString amount;
};
struct WorkshopDay
{
    QList<GroupDay> groups;
    qlonglong qty = 0;
    QString amount; // 2 decimals
};
WorkshopDay workshopDay(const Db &db, const QDate &day);
// Every department's name.
QStringList departments(const Db &db);

// The pace: today's pieces now against an hour ago, or against the first reading when that is sooner. The
// readings of an earlier day are forgotten.
class Pace
{
public:
    struct Value
    {
        int minutes = 0; // since the reading compared with
        qlonglong qty = 0;
    };
    // Today's pieces `qty` read at `nowMs` (milliseconds since the epoch), the day being `today`.
    Value add(qint64 nowMs, const QDate &today, qlonglong qty);

private:
    std::deque<std::pair<qint64, qlonglong>> m_readings;
};

} // namespace station
