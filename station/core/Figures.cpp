/*
 * Builds the figures a worker sees and those of the workshop board from the desks' lists and the
 * analyses' tables. Each worker figure first calls current, which throws when the worker may no
 * longer log in, before reading anything. Totals come from the tables' totals rows, with 0
 * standing in for a missing column or totals row. Pace keeps the day's readings so the board can
 * compare the present count with one about an hour old.
 */
#include "station/core/Figures.h"

#include "analysis/Analyses.h"
#include "data/rules/TicketNumber.h"
#include "production/PieceWork.h"
#include "station/core/Station.h"

#include <QDateTime>
#include <QSqlQuery>

namespace station {

namespace {

QVariant totalOf(const ResultTable &t, const QString &column)
{
    const int c = t.columnIndex(column);
    return (c < 0 || !t.hasTotals()) ? QVariant() : t.totals().value(c);
}

} // namespace

WorkerDay workerDay(const Session &session, piecework::ScanDesk &desk, int staffId, const QDate &day)
{
    current(session.db, staffId);
    WorkerDay out;
    out.scans = desk.list(staffId, day);
    piecework::HandDesk hands(session);
    hands.setListsWho(true);
    out.hand = hands.list(staffId, day);
    out.qty = totalOf(out.scans, QStringLiteral("Qty")).toLongLong() + totalOf(out.hand, QStringLiteral("qty")).toLongLong();
    // Money is summed as a double and formatted with two decimals, e.g. 12.5 + 3.25 gives "15.75".
    const double money = totalOf(out.scans, QStringLiteral("money")).toDouble() + totalOf(out.hand, QStringLiteral("money")).toDouble();
    out.amount = QString::number(money, 'f', 2);
    return out;
}

MonthTotal monthTotal(const Db &db, int staffId, int year, int month)
{
    current(db, staffId);
    const ResultTable detail = analysis::monthDetail(db, staffId, year, month);
    const int qtyCol = detail.columnIndex(QStringLiteral("Mtotal")), moneyCol = detail.columnIndex(QStringLiteral("Mmoney"));
    // A month without work says 0.00, as a day without work does (the window's totals row shows nothing).
    QString amount = detail.hasTotals() && moneyCol >= 0 ? detail.totalsText(moneyCol) : QString();
    // Without work the totals text is empty, so "0.00" matches what workerDay shows for an empty
    // day.
    if (amount.isEmpty())
        amount = QStringLiteral("0.00");
    return {detail.hasTotals() && qtyCol >= 0 ? detail.totals().value(qtyCol).toLongLong() : 0, amount};
}

std::optional<FoundScan> findScan(const Db &db, piecework::ScanDesk &desk, int staffId, const QDate &day, const QString &ticket)
{
    current(db, staffId);
    const std::optional<TicketParts> t = parseTicketNumber(ticket);
    if (!day.isValid() || !t)
        return std::nullopt;
    // The list is the worker's own for the day, so another worker's scan of the same ticket is
    // never found.
    FoundScan found{desk.list(staffId, day), -1};
    const int b = found.scans.columnIndex(QStringLiteral("bindID")), p = found.scans.columnIndex(QStringLiteral("PorderID"));
    // The ticket's bundle is matched against bindID and its step against PorderID; the first
    // matching row is returned.
    for (int r = 0; r < found.scans.rowCount(); ++r)
        if (found.scans.value(r, b).toInt() == t->bundle && found.scans.value(r, p).toInt() == t->step) {
            found.row = r;
            return found;
        }
    return std::nullopt;
}

QList<analysis::OrderForecast> openOrders(const Db &db, const QDate &today) { return analysis::openOrderForecasts(db, today); }

WorkshopDay workshopDay(const Db &db, const QDate &day)
{
    analysis::Dimensions dims;
    dims.dept = dims.group = true;
    const analysis::FreeResult stats = analysis::freeStatistics(db, day, day, dims);
    WorkshopDay out;
    // Columns 0 to 3 are read as department, group, quantity and amount text, in the order the two
    // dimensions give them.
    for (int r = 0; r < stats.table.rowCount(); ++r)
        out.groups << GroupDay{stats.table.value(r, 0), stats.table.value(r, 1), stats.table.value(r, 2), stats.table.text(r, 3)};
    out.qty = stats.qty;
    out.amount = QString::number(stats.money, 'f', 2);
    return out;
}

QStringList departments(const Db &db)
{
    QStringList out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT deptCode FROM objDept"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Starts over when the newest reading is from another local date, then drops the front while the
// second reading is at least an hour old, keeping at least two. E.g. readings 9:00 (100), 9:30
// (150), 10:05 (220) give 65 minutes and 120 pieces; adding 10:40 (280) drops 9:00, giving 70
// minutes and 130 pieces against 9:30.
Pace::Value Pace::add(qint64 nowMs, const QDate &today, qlonglong qty)
{
    if (!m_readings.empty() && QDateTime::fromMSecsSinceEpoch(m_readings.back().first).date() != today)
        m_readings.clear();
    m_readings.emplace_back(nowMs, qty);
    while (m_readings.size() > 2 && nowMs - m_readings[1].first >= 3600 * 1000)
        m_readings.pop_front();
    const auto &oldest = m_readings.front();
    return {int((nowMs - oldest.first) / 60000), qty - oldest.second};
}

} // namespace station
