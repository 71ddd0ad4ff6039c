#pragma once

#include "production/Bundles.h"

// The spread's work on a bare database handle, without the login's right: the action (Bundles.h) checks
// the right and calls this; tools that act as the administrator (the fault driver, the benchmarks) too.
namespace bundles {

void generateSpread(const Db &db, int makeId, const QString &bedText, const QList<SizeRow> &sizes,
                    const QList<ColorRun> &colors, const QDate &day, const QString &actor = QStringLiteral("dbo"));

} // namespace bundles
