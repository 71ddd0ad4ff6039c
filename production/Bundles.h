#pragma once

#include "data/engine/DbError.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class Db;
class RowStore;
struct RowScope;
struct CurrentLogin;
struct Session;

// Bundles: the cut progress of an order, the rights of bundle entry and the generation of a spread.
namespace bundles {

// 制单数, 已裁数, 尚缺数 and 完成率 as the bundle register shows them.
struct CutProgress
{
    QString ordered, cut, lack, rate;
};
// `orderQty` as looked up by the order code (0 when there is none); `cutSum` the sum of the order's bundle
// quantities (null when it has no bundles).
CutProgress cutProgress(int orderQty, const QVariant &cutSum);
// Reads the sum of an order's bundles and works out its progress.
CutProgress readCutProgress(const Db &db, int makeId, int orderQty);

// Entering and deleting bundles: right type 0 and the administrator.
bool mayEnter(const CurrentLogin &login);

// The codes of the unfinished orders, ascending: the order picker.
QStringList openOrderCodes(const Db &db);

// An order's bundles as the register lists them.
RowScope bundleRows(int makeId);
// Those bundles as the register's grid edits them: entering, changing and deleting need the right to
// enter bundles.
RowStore bundleStore(const Session &session, int makeId);

// The codes of an order's own colours and sizes, ascending, for the pick lists.
QStringList orderColours(const Db &db, int makeId);
QStringList orderSizes(const Db &db, int makeId);

// One spread: the layout count of each size row and the layer count of each colour run, in their order.
struct SizeRow
{
    int sizeId;
    int layout;
};
struct ColorRun
{
    int colorId;
    int layers;
};
struct PlannedBundle
{
    int sizeId;
    int colorId;
    qint64 qty;
};
// Sizes outer, colour runs inner: the order in which the bundles are numbered.
QList<PlannedBundle> planSpread(const QList<SizeRow> &sizes, const QList<ColorRun> &colors);

// What the cutter described wrongly (no order, no sizes or colours, a bad spread number or count).
struct SpreadRefusal : DbError
{
    using DbError::DbError;
};

// Stores every bundle of the spread in one transaction, or none: the right to enter bundles first. Throws
// SpreadRefusal before anything is written, or DbError with the refusal (nothing of the spread stays).
void generateSpread(const Session &session, int makeId, const QString &bedText, const QList<SizeRow> &sizes,
                    const QList<ColorRun> &colors, const QDate &day);

QString helpText();
QString batchHelpText();

} // namespace bundles
