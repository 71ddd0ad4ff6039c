#pragma once

#include <QDate>
#include <QString>

struct Session;

// A generated workshop, for the demo and the benchmarks: seeded and deterministic, on either engine.
namespace factory {

struct Scale
{
    QString name;
    int workers = 0;        // in three departments of `groups` groups each
    int groups = 0;
    int leftWorkers = 0;    // marked as having left
    int openOrders = 0;
    int finishedOrders = 0;
    int steps = 0;          // routing steps per order; the last three are hand work without tickets
    int bundles = 0;        // spread over the orders
    qint64 scans = 0;       // 0: every printed ticket once (a few claimed twice); more: that many tickets in
                            // bundle order, each once, and one in a thousand claimed again (needs bundles ×
                            // printed steps >= scans)
    int days = 0;           // the work spans this many days up to the last day
};

// The demo's workshop (40 workers, 10 orders, 1,200 bundles, a month of work) and the benchmarks' (1,000
// workers, 500 open and 50 finished orders of 28 routing steps, 200,000 bundles of 25 printed steps cut a
// bed of 25 at a time for a score of orders a day, each sewer sewing one step, 5,000,000 scans plus 5,000
// double claims over a year, hand entries of the finishers every working day).
Scale small();
Scale bench();
// By name ("small", "bench"); an empty name when there is no such scale.
Scale byName(const QString &name);

struct Summary
{
    int workers = 0, orders = 0, bundles = 0;
    qint64 scans = 0, handRecords = 0;
};

// Fills an empty database (no orders yet: refused otherwise, nothing written) with registers, orders with
// their colour × size quantities and routings, bundles, scans and hand records up to `lastDay`, and the
// salary items with their formulas for every month of the span that has none yet, in one transaction.
// The administrator's work: refused (DbError, nothing written) for any other login. Throws DbError.
Summary generate(const Session &session, const Scale &scale, const QDate &lastDay, quint32 seed = 20261212);

} // namespace factory
