#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Db;
class RowStore;
struct RowScope;
struct Session;
class QSqlRecord;

// Production orders: the quantity matrices and the rules of the order form.
namespace orders {

// The three quantity matrices of an order: ordered, delivered, and lacking (ordered − delivered).
enum class MatrixValue { Ordered, Delivered, Lacking };

// A colour × size table as text: row 0 holds "颜色\尺码" and the size codes, column 0 the colour codes in
// colour id order (sizes in size id order), the last row and column the totals under "合计". Empty (no
// rows at all) when the order has no quantity rows.
using Matrix = QList<QStringList>;
Matrix FillQtyGrid(const Db &db, int makeId, MatrixValue value);

// A new quantity row belongs to the order and starts with the colour of the row saved last (kept for the
// run by the caller).
void primeQuantityRow(QSqlRecord &rec, int makeId, int lastColor);
// A new routing step belongs to the order, is numbered after the steps already there and prints tickets.
void primeRoutingStep(QSqlRecord &rec, int makeId, int stepsLoaded);

// Refuses (DbError) a quantity row whose ordered or delivered quantity would take the order's totals (the
// matrices' 合计) beyond what a quantity holds. `original`: the row as it was read (empty for a new row).
void checkQuantityTotals(const Db &db, const QSqlRecord &row, const QSqlRecord &original);

// ordered − delivered, an empty value counting as 0.
int lackOf(const QSqlRecord &rec, const char *orderedField, const char *deliveredField);

// Every colour, size and process code, ascending: the pick lists of the order form.
struct PickLists
{
    QStringList colours, sizes, processes;
};
PickLists allCodes(const Db &db);

// Which rows of a table belong to one order, and in what order they are shown.
RowScope quantityRows(int makeId);
RowScope routingSteps(int makeId);

// The order form's grids: the orders, and one order's quantity rows and routing steps. Every insert,
// change and deletion needs the right to edit master data (the manager reads only).
RowStore orderStore(const Session &session);
RowStore quantityStore(const Session &session, int makeId);
RowStore routingStore(const Session &session, int makeId);

QString helpText(int tab); // 0 清单, 1 明细, 2 工序工价
bool readOnlyFor(int rightType);

} // namespace orders
