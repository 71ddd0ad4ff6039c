// When each open order will be done: its steps' remaining pieces over their pace of the last working days, the
// step that holds the line, and whether the delivery date is at risk.
#include "analysis/AnalysisKit.h"
#include "data/rules/Collation.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

namespace analysis {

using namespace kit;

// Only the Expected state shows a date, formatted with dateFormat; Finished and NoPace show fixed
// texts. forecast() leaves `expected` invalid in those two states, so their text never depends on
// it.
QString OrderForecast::expectedText(const QString &dateFormat) const
{
    switch (state) {
    case State::Finished:
        return s("已完成");
    case State::NoPace:
        return s("尚无进度");
    case State::Expected:
        break;
    }
    return expected.toString(dateFormat);
}

// The state text is added only when there is no date, since a date gets its own column in
// forecastTable. The risk text, if any, follows after a full-width comma. Example: NoPace with
// Tight risk gives the no-pace text, a comma, then the due-soon text.
QString OrderForecast::note() const
{
    QStringList words;
    if (state != State::Expected)
        words << expectedText();
    if (const QString said = riskText(); !said.isEmpty())
        words << said;
    return words.join(s("，"));
}

// The order of the checks matters. A date past delivery always reports the days late, e.g.
// delivery on the 10th and expected on the 13th gives 3. Late without such a date means the
// delivery day is already behind today. Tight with a date reports either the same day or how few
// days early it is. Tight without a date (NoPace) gets the generic due-soon text.
QString OrderForecast::riskText() const
{
    if (risk == Risk::None || !delivery.isValid())
        return {};
    if (state == State::Expected && expected > delivery)
        return s("晚%1天").arg(delivery.daysTo(expected));
    if (risk == Risk::Late)
        return s("已过交货日");
    if (state == State::Expected)
        return delivery == expected ? s("交货日当天完成") : s("只早%1天").arg(expected.daysTo(delivery));
    return s("交货日将到");
}

// Finds the step whose done count drops furthest below the step before it in routing order.
// Example: done {100, 80, 30, 25} gives gaps 20, 50 and 5, so the result is 2. Step 0 is never
// chosen, and the strict > keeps the first of equal gaps. The result is -1 for fewer than two
// steps or when no step trails its predecessor.
int bottleneck(const QList<qlonglong> &done)
{
    int at = -1;
    qlonglong widest = 0;
    for (int i = 1; i < done.size(); ++i)
        if (const qlonglong gap = done[i - 1] - done[i]; gap > widest) {
            widest = gap;
            at = i;
        }
    return at;
}

void forecast(OrderForecast &order, const QDate &today)
{
    // Every output field is reset first, so forecasting an order again leaves no stale date, step
    // or risk.
    order.state = OrderForecast::State::Finished;
    order.expected = QDate();
    order.slowest = order.bottleneck = -1;
    // Each unfinished step: ⌈remaining ÷ pace⌉ days of work from today on, today being the first of them. The
    // pace is paced ÷ days, so that the division is done on whole numbers.
    for (int i = 0; i < order.steps.size(); ++i) {
        StepForecast &st = order.steps[i];
        // Finished and unpaced steps keep no date of their own.
        st.expected.reset();
        if (st.finished())
            continue;
        // The first unfinished step without a pace makes the whole order NoPace and is reported as
        // its slowest step. Later steps still get their own dates but no longer compete for the
        // order's date.
        if (!st.hasPace()) {
            if (order.state != OrderForecast::State::NoPace) {
                order.state = OrderForecast::State::NoPace;
                order.slowest = i;
            }
            continue;
        }
        // Example: 250 pieces remaining, 400 paced over 5 days (80 a day). Then work = 1250 and
        // days = (1250 + 399) / 400 = 4, so the step ends on today + 3.
        const qlonglong work = st.remaining() * st.paceDayCount;
        const qlonglong days = (work + st.paced - 1) / st.paced;
        st.expected = today.addDays(days - 1);
        if (order.state == OrderForecast::State::NoPace)
            continue;
        // The order ends with its latest step. The strict > keeps the earliest of steps that end
        // on the same day as the slowest.
        if (order.state == OrderForecast::State::Finished || *st.expected > order.expected) {
            order.state = OrderForecast::State::Expected;
            order.expected = *st.expected;
            order.slowest = i;
        }
    }
    // Clears a date that steps before an unpaced one may already have set.
    if (order.state != OrderForecast::State::Expected)
        order.expected = QDate();
    // The bottleneck looks at every step's done count, finished steps included, independent of
    // pace.
    QList<qlonglong> done;
    for (const StepForecast &st : std::as_const(order.steps))
        done << st.done;
    order.bottleneck = bottleneck(done);
    order.risk = OrderForecast::Risk::None;
    // A finished order, or one with no delivery date, carries no risk.
    if (order.state == OrderForecast::State::Finished || !order.delivery.isValid())
        return;
    // The order is Late when delivery is already before today or comes before the expected date.
    // Otherwise it is Tight when the margin to delivery is at most tightDays, counted from the
    // expected date or, with no pace, from today. Example: expected on the 8th and delivery on the
    // 10th gives a 2-day margin.
    if (order.delivery < today || (order.state == OrderForecast::State::Expected && order.expected > order.delivery))
        order.risk = OrderForecast::Risk::Late;
    else if (order.state == OrderForecast::State::Expected ? order.expected.daysTo(order.delivery) <= tightDays
                                                           : today.daysTo(order.delivery) <= tightDays)
        order.risk = OrderForecast::Risk::Tight;
}

namespace {

// The orders `where` selects with their steps, done pieces and pace figures, forecast for `today`.
QList<OrderForecast> readForecasts(const Db &db, const QString &where, const QVariantList &binds, const QDate &today)
{
    QList<OrderForecast> orders;
    // Lets the per-worker rows below find their order to attach departments.
    QHash<int, int> at; // makeID → index in orders
    {
        // `where` is spliced into the SQL text and `binds` fill its placeholders. Sorting by
        // MakeID then PorderID puts each order's steps together and in routing order. A step with
        // no done record reads a null quantity, which becomes 0.
        QSqlQuery q = db.exec(QStringLiteral("SELECT m.MakeID, m.MakeCode, m.StyleCode, m.DeliveryDate, m.qty, o.PorderID, "
                                             "p.ProcessCode, d.qty FROM objMake m "
                                             "JOIN objMakeOrder o ON o.MakeID = m.MakeID "
                                             "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID "
                                             "LEFT JOIN datStepDone d ON d.makeID = o.MakeID AND d.PorderID = o.PorderID "
                                             "WHERE ") +
                                  where + QStringLiteral(" ORDER BY m.MakeID, o.PorderID"),
                              binds);
        while (q.next()) {
            const int make = q.value(0).toInt();
            // A new order starts only when MakeID changes, which relies on the ORDER BY above.
            if (orders.isEmpty() || orders.last().makeId != make) {
                OrderForecast o;
                o.makeId = make;
                o.code = q.value(1).toString();
                o.style = q.value(2).toString();
                o.delivery = q.value(3).toDate();
                o.qty = q.value(4).toLongLong();
                at.insert(make, int(orders.size()));
                orders << std::move(o);
            }
            StepForecast st;
            st.step = q.value(5).toInt();
            st.process = q.value(6).toString();
            // Every step is planned for the whole order quantity.
            st.planned = orders.last().qty;
            st.done = q.value(7).toLongLong();
            orders.last().steps << std::move(st);
        }
    }
    // The last days before today on which the workshop worked on orders, newest first.
    QList<QDate> days;
    {
        // Returns at most paceDays distinct dates, all strictly before today. Newest first, so
        // days.last() is the earliest pace day.
        QSqlQuery q = db.exec(QStringLiteral("SELECT DISTINCT dateD FROM datStepDay WHERE dateD < ? ORDER BY dateD DESC LIMIT %1")
                                  .arg(paceDays),
                              {today});
        while (q.next())
            days << q.value(0).toDate();
    }
    // One pass over the workers' days by order and step since the first pace day: each step's pieces of the
    // pace days, and who works on each order (the departments of the workers who recorded on it then or today).
    QHash<qlonglong, qlonglong> paced;
    QHash<int, QString> deptOf;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT st.StaffID, d.deptCode FROM objStaff st JOIN objDept d ON d.deptID = st.DeptID"));
        while (q.next())
            deptOf.insert(q.value(0).toInt(), q.value(1).toString());
    }
    {
        // The range runs from the earliest pace day through today. Every recorded date before
        // today in that range is one of the pace days, so the CASE sums exactly the pace days.
        // Today's rows add nothing to pace but still count for departments. With no pace days the
        // range is today alone.
        QSqlQuery q = db.exec(QStringLiteral("SELECT makeID, PorderID, staffID, SUM(CASE WHEN dateD < ? THEN qty ELSE 0 END) "
                                             "FROM datStepDay WHERE dateD >= ? AND dateD <= ? GROUP BY makeID, PorderID, staffID"),
                              {today, days.isEmpty() ? today : days.last(), today});
        while (q.next()) {
            const int make = q.value(0).toInt();
            // Summed over all workers of a step. The query is not limited by `where`, so steps of
            // other orders also land here and are simply never read.
            paced[stepKey(make, q.value(1).toLongLong())] += q.value(3).toLongLong();
            const QString dept = deptOf.value(q.value(2).toInt());
            // Skips orders not read above, workers with no department, and departments already
            // listed.
            if (const auto i = at.constFind(make); i != at.cend() && !dept.isEmpty() && !orders[*i].depts.contains(dept))
                orders[*i].depts << dept;
        }
    }
    for (OrderForecast &o : orders)
        for (StepForecast &st : o.steps) {
            st.paced = paced.value(stepKey(o.makeId, st.step));
            // Can be fewer than paceDays when the records cover fewer days.
            st.paceDayCount = int(days.size());
        }
    for (OrderForecast &o : orders) {
        std::sort(o.depts.begin(), o.depts.end(), collation::less);
        forecast(o, today);
    }
    return orders;
}

// Late sorts first, then Tight, then no risk.
int riskRank(OrderForecast::Risk r) { return r == OrderForecast::Risk::Late ? 0 : r == OrderForecast::Risk::Tight ? 1 : 2; }

QString stepText(const OrderForecast &o, int index)
{
    // -1 (no slowest step or no bottleneck) shows as an empty cell.
    return index < 0 ? QString() : processText(o.steps[index].step, o.steps[index].process).trimmed();
}

} // namespace

QList<OrderForecast> openOrderForecasts(const Db &db, const QDate &today)
{
    // Only orders with stopp = 0 are read. The stable sort orders by risk, then dated before
    // undated, then earlier delivery, then order code by collation.
    QList<OrderForecast> orders = readForecasts(db, QStringLiteral("m.stopp = 0"), {}, today);
    std::stable_sort(orders.begin(), orders.end(), [](const OrderForecast &a, const OrderForecast &b) {
        if (riskRank(a.risk) != riskRank(b.risk))
            return riskRank(a.risk) < riskRank(b.risk);
        if (a.delivery.isValid() != b.delivery.isValid())
            return a.delivery.isValid();
        if (a.delivery != b.delivery)
            return a.delivery < b.delivery;
        return collation::less(a.code, b.code);
    });
    return orders;
}

std::optional<OrderForecast> orderForecast(const Db &db, int makeId, const QDate &today)
{
    // Also empty when the order has no routing steps, since the steps are an inner join.
    QList<OrderForecast> orders = readForecasts(db, QStringLiteral("m.MakeID = ?"), {makeId}, today);
    if (orders.isEmpty())
        return std::nullopt;
    return orders.first();
}

ResultTable forecastTable(const QList<OrderForecast> &orders)
{
    ResultTable table({ResultColumn::text(QStringLiteral("MakeCode"), s("制单")),
                       ResultColumn::text(QStringLiteral("StyleCode"), s("款式号")),
                       ResultColumn::date(QStringLiteral("DeliveryDate"), s("交货日")),
                       ResultColumn::date(QStringLiteral("Expected"), s("预计完成")),
                       ResultColumn::text(QStringLiteral("Note"), s("说明")),
                       ResultColumn::text(QStringLiteral("Slowest"), s("最慢工序")),
                       ResultColumn::text(QStringLiteral("Bottleneck"), s("瓶颈工序"))});
    for (const OrderForecast &o : orders)
        table.addRow({o.code, o.style, o.delivery.isValid() ? QVariant(o.delivery) : QVariant(),
                      o.state == OrderForecast::State::Expected ? QVariant(o.expected) : QVariant(), o.note(),
                      stepText(o, o.slowest), stepText(o, o.bottleneck)});
    return table;
}

// Pairs the routing rows with the forecast's steps by position. Both list the order's steps by
// PorderID.
ResultTable progressProcess(const Db &db, int makeId, const QDate &today)
{
    ResultTable base = progressProcess(db, makeId);
    QList<ResultColumn> columns = base.columns();
    columns << ResultColumn::decimal(QStringLiteral("pace"), s("近%1日日均").arg(paceDays), 1)
            << ResultColumn::date(QStringLiteral("expected"), s("预计完成"))
            << ResultColumn::text(QStringLiteral("bottleneck"), s("瓶颈"));
    ResultTable out(columns);
    const std::optional<OrderForecast> o = orderForecast(db, makeId, today);
    for (int r = 0; r < base.rowCount(); ++r) {
        ResultTable::Row row = base.row(r);
        // The routing's rows in the same order as the forecast's steps.
        if (o && r < o->steps.size()) {
            const StepForecast &st = o->steps[r];
            // Pace shows only for steps that have one, and a date only for unfinished paced steps.
            // The bottleneck is marked by matching the row index.
            row << (st.hasPace() ? QVariant(st.pace()) : QVariant())
                << (st.expected ? QVariant(*st.expected) : QVariant())
                << (r == o->bottleneck ? s("瓶颈") : QString());
        } else {
            // With no forecast, or beyond its steps, empty cells keep every row the same width.
            row << QVariant() << QVariant() << QVariant();
        }
        out.addRow(std::move(row));
    }
    return out;
}

} // namespace analysis
