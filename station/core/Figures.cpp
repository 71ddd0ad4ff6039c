#include "station/core/Figures.h"

#include "analysis/Analyses.h"
#include "data/rules/TicketNumber.h"
#include "production/PieceWork.h"
#include "station/core/Station.h"

#include <QDateTime>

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
    out.hand = piecework::HandDesk(session).list(staffId, day);
    out.qty = totalOf(out.scans, QStringLiteral("Qty")).toLongLong() + totalOf(out.hand, QStringLiteral("qty")).toLongLong();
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
    FoundScan found{desk.list(staffId, day), -1};
    const int b = found.scans.columnIndex(QStringLiteral("bindID")), p = found.scans.columnIndex(QStringLiteral("PorderID"));
    for (int r = 0; r < found.scans.rowCount(); ++r)
        if (found.scans.value(r, b).toInt() == t->bundle && found.scans.value(r, p).toInt() == t->step) {
            found.row = r;
            return found;
        }
    return std::nullopt;
}

QList<OrderProgress> openOrders(const Db &db)
{
    const ResultTable steps = analysis::openOrderSteps(db);
    const int cStep = steps.columnIndex(QStringLiteral("PorderID")), cProcess = steps.columnIndex(QStringLiteral("ProcessCode")),
              cPlanned = steps.columnIndex(QStringLiteral("makeQty")), cDone = steps.columnIndex(QStringLiteral("finishQty")),
              cMissing = steps.columnIndex(QStringLiteral("lackQty")), cRate = steps.columnIndex(QStringLiteral("finishRate"));
    const auto number = [&](int r, int c) {
        const QVariant v = steps.value(r, c);
        return v.isNull() ? std::optional<qlonglong>() : std::optional<qlonglong>(v.toLongLong());
    };
    // The steps come by order: each order's run of rows is one order.
    QList<OrderProgress> orders;
    for (int r = 0; r < steps.rowCount();) {
        OrderProgress order{steps.value(r, 0).toString(), steps.value(r, 1).toString(), {}};
        for (; r < steps.rowCount() && steps.value(r, 0).toString() == order.order; ++r)
            order.steps << StepProgress{number(r, cStep), steps.value(r, cProcess).toString(), number(r, cPlanned),
                                        number(r, cDone), number(r, cMissing), number(r, cRate)};
        orders << std::move(order);
    }
    return orders;
}

WorkshopDay workshopDay(const Db &db, const QDate &day)
{
    analysis::Dimensions dims;
    dims.dept = dims.group = true;
    const analysis::FreeResult stats = analysis::freeStatistics(db, day, day, dims);
    WorkshopDay out;
    for (int r = 0; r < stats.table.rowCount(); ++r)
        out.groups << GroupDay{stats.table.value(r, 0), stats.table.value(r, 1), stats.table.value(r, 2), stats.table.text(r, 3)};
    out.qty = stats.qty;
    out.amount = QString::number(stats.money, 'f', 2);
    return out;
}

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
