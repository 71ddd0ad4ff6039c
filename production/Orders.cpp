/*
 * Builds the colour × size quantity matrices of an order from objMakeQty and supplies the order
 * form's small rules: pick lists, a guard on quantity totals, starting values for new quantity
 * rows and routing steps, help texts and row stores scoped to one order. FillQtyGrid reads the
 * colour and size axes first, then the cell values that MatrixValue selects, and adds a totals row
 * and column. Every store here is made by editedBy, so each needs the right to edit master data.
 * quantityStore and routingStore also restrict their rows with the scope that quantityRows and
 * routingSteps describe.
 */
#include "production/Orders.h"

#include "data/session/Rights.h"
#include "data/engine/DbError.h"
#include "data/RowStore.h"

#include "data/engine/Database.h"

#include <QSqlRecord>

namespace orders {

namespace {

// Turns the matrix kind into the fixed SQL text spliced into FillQtyGrid's cell query. Lacking is
// worked out per cell, so its totals are also ordered minus delivered.
QString valueExpression(MatrixValue value)
{
    switch (value) {
    case MatrixValue::Ordered:
        return QStringLiteral("a.Qty");
    case MatrixValue::Delivered:
        return QStringLiteral("a.sendQty");
    case MatrixValue::Lacking:
        return QStringLiteral("a.Qty-a.sendQty");
    }
    return {};
}

} // namespace

Matrix FillQtyGrid(const Db &db, int makeId, MatrixValue value)
{
    const QVariantList colorRows = db.column(QStringLiteral(
        "SELECT b.ColorCode FROM objMakeQty a JOIN objColor b ON a.ColorID=b.ColorID WHERE a.MakeID=? "
        "GROUP BY b.ColorCode, a.ColorID ORDER BY a.ColorID"), {makeId});
    // No quantity rows gives a matrix with no rows at all, not a table holding only totals.
    if (colorRows.isEmpty())
        return {};
    const QVariantList sizeRows = db.column(QStringLiteral(
        "SELECT b.sizeCode FROM objMakeQty a JOIN objSize b ON a.SizeID=b.sizeID WHERE a.MakeID=? "
        "GROUP BY b.sizeCode, a.SizeID ORDER BY a.SizeID"), {makeId});
    const qsizetype n = colorRows.size();
    const qsizetype m = sizeRows.size();

    // One header row, n colour rows and a totals row; one label column, m size columns and a
    // totals column. With 2 colours and 3 sizes the grid is 4 × 5, and the totals sit in row 3 and
    // column 4.
    Matrix grid(n + 2, QStringList(m + 2, QString()));
    grid[0][0] = QStringLiteral("颜色\\尺码");
    for (qsizetype r = 0; r < n; ++r)
        grid[r + 1][0] = colorRows[r].toString();
    for (qsizetype c = 0; c < m; ++c)
        grid[0][c + 1] = sizeRows[c].toString();

    struct Cell
    {
        QString color, size;
        QVariant value;
    };
    QList<Cell> cells;
    // Cells are matched to the grid by colour and size code, not by id, so the ORDER BY here does
    // not decide where a value lands.
    QSqlQuery q = db.exec(QStringLiteral("SELECT b.ColorCode, c.sizeCode, %1 FROM objMakeQty a "
                                         "JOIN objColor b ON b.ColorID=a.ColorID JOIN objSize c ON c.sizeID=a.SizeID "
                                         "WHERE a.MakeID=? ORDER BY b.ColorCode, c.sizeCode")
                              .arg(valueExpression(value)),
                          {makeId});
    while (q.next())
        cells.append({q.value(0).toString(), q.value(1).toString(), q.value(2)});

    // One total per size plus a grand total at index m, which gathers the row totals.
    QList<qint64> columnTotals(m + 1, 0);
    for (qsizetype r = 1; r <= n; ++r) {
        qint64 rowTotal = 0;
        for (qsizetype c = 1; c <= m; ++c) {
            // Each grid cell scans the cell list and stops at the first match. A pair with no row,
            // or with a null value, stays an empty string and adds nothing to the totals.
            for (const Cell &cell : std::as_const(cells)) {
                if (cell.color == grid[r][0] && cell.size == grid[0][c]) {
                    if (!cell.value.isNull()) {
                        const qint64 v = cell.value.toLongLong();
                        grid[r][c] = QString::number(v);
                        rowTotal += v;
                        columnTotals[c - 1] += v;
                    }
                    break;
                }
            }
        }
        grid[r][m + 1] = QString::number(rowTotal);
        columnTotals[m] += rowTotal;
    }
    // Fills the totals row from columnTotals. Sizes S and M totalling 10 and 5 give 10, 5 and then
    // 15 in the last column.
    for (qsizetype c = 1; c <= m + 1; ++c)
        grid[n + 1][c] = QString::number(columnTotals[c - 1]);
    grid[0][m + 1] = QStringLiteral("合计");
    grid[n + 1][0] = QStringLiteral("合计");
    return grid;
}

PickLists allCodes(const Db &db)
{
    const auto codes = [&db](const char *sql) {
        QStringList out;
        for (const QVariant &v : db.column(QLatin1String(sql)))
            out << v.toString();
        return out;
    };
    return {codes("SELECT ColorCode FROM objColor ORDER BY ColorCode"), codes("SELECT sizeCode FROM objSize ORDER BY sizeCode"),
            codes("SELECT ProcessCode FROM objProcess ORDER BY ProcessCode")};
}

// Checks the ordered and delivered sums in turn and throws on the first one that is too large.
void checkQuantityTotals(const Db &db, const QSqlRecord &row, const QSqlRecord &original)
{
    const struct
    {
        const char *column, *caption;
    } sums[] = {{"Qty", "制单数"}, {"sendQty", "已交货"}};
    for (const auto &sum : sums) {
        const QString column = QLatin1String(sum.column); // one of the two above
        // The order as stored, without this row as it was read, with this row as it is now.
        const qint64 stored = db.scalar(QStringLiteral("SELECT sum(%1) FROM objMakeQty WHERE MakeID=?").arg(column),
                                        {row.value(QStringLiteral("MakeID"))})
                                  .toLongLong();
        // The sum over all rows, minus this row as it was read, plus this row as it is now. Stored
        // 2147483600, read 100, now 200 gives 2147483700, which is refused. sum() over no rows is
        // null and reads as 0, and a new row's empty original also counts as 0.
        const qint64 total = stored - (original.isEmpty() ? 0 : original.value(column).toLongLong()) +
                             row.value(column).toLongLong();
        // 2147483647 is the largest value of a 32-bit signed integer.
        if (total > 2147483647)
            throw DbError(QStringLiteral("这个制单的“%1”合计将超过2147483647，无法保存。请检查输入的数量。").arg(QString::fromUtf8(sum.caption)));
    }
}

// Only the order and colour are set; the size is left for the user to choose.
void primeQuantityRow(QSqlRecord &rec, int makeId, int lastColor)
{
    rec.setValue(QStringLiteral("MakeID"), makeId);
    rec.setValue(QStringLiteral("ColorID"), lastColor);
}

void primeRoutingStep(QSqlRecord &rec, int makeId, int stepsLoaded)
{
    rec.setValue(QStringLiteral("MakeID"), makeId);
    // The step number is the count of steps loaded plus one (5 loaded gives 6), not the highest
    // existing number plus one.
    rec.setValue(QStringLiteral("PorderID"), stepsLoaded + 1);
    rec.setValue(QStringLiteral("printt"), 1);
}

// A null value converts to 0 through toInt, so an empty quantity counts as 0.
int lackOf(const QSqlRecord &rec, const char *orderedField, const char *deliveredField)
{
    return rec.value(QLatin1String(orderedField)).toInt() - rec.value(QLatin1String(deliveredField)).toInt();
}

QString helpText(int tab)
{
    switch (tab) {
    case 0:
        return QStringLiteral("双击某一行，则自动跳到该行制单的明细页中。");
    case 1:
        return QStringLiteral("左边录入，右边显示。");
    default:
        return QStringLiteral("工序号自动生成。打印列中Y表示YES，该工序打印工票；不填则为NO，表示该工序不打印工票。"
                              "建议要出工票的工序放在前面，且从1开始，保持连续，不出票的放在后面。"
                              "这样打印出的工票中工序号才是连续的。");
    }
}

bool readOnlyFor(int rightType)
{
    // The login is built from the right type alone, with an empty user name, so the answer depends
    // only on that right type.
    return !rights::allows(CurrentLogin{QString(), rightType}, rights::Act::EditMasterData);
}

// Both scopes keep the rows whose MakeID is the order's. Quantity rows are sorted by colour id,
// then size id; routing steps by step number.
RowScope quantityRows(int makeId) { return {{{QStringLiteral("MakeID"), makeId}}, {QStringLiteral("ColorID"), QStringLiteral("SizeID")}}; }
RowScope routingSteps(int makeId) { return {{{QStringLiteral("MakeID"), makeId}}, {QStringLiteral("PorderID")}}; }

namespace {

// The right is required before the store is handed out, so every store built here refuses edits
// without it.
RowStore editedBy(const Session &session, const QString &table)
{
    RowStore store(session.db, table);
    store.requireRight(session.login, rights::Act::EditMasterData);
    return store;
}

} // namespace

RowStore orderStore(const Session &session) { return editedBy(session, QStringLiteral("objMake")); }

RowStore quantityStore(const Session &session, int makeId)
{
    RowStore store = editedBy(session, QStringLiteral("objMakeQty"));
    store.setScope(quantityRows(makeId));
    return store;
}

RowStore routingStore(const Session &session, int makeId)
{
    RowStore store = editedBy(session, QStringLiteral("objMakeOrder"));
    store.setScope(routingSteps(makeId));
    return store;
}

} // namespace orders
