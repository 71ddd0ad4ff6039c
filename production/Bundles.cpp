/*
 * Works out an order's cut progress, lists open orders and an order's colours and sizes for the
 * pick lists, and limits the bundle register's row store to one order. generateSpread checks the
 * cutter's description of a spread and crosses every size row with every colour run through
 * planSpread. It then inserts one datBind row per planned bundle and one audit entry, all inside a
 * single transaction. The Session overload checks the right to enter bundles and passes the
 * login's user as the audit actor.
 */
#include "production/Bundles.h"
#include "data/audit/Audit.h"
#include "production/internal/BundlesDb.h"

#include "data/session/Rights.h"

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/rules/Routines.h"
#include "data/RowStore.h"
#include "data/session/Session.h"

#include <cmath>

namespace bundles {

CutProgress cutProgress(int orderQty, const QVariant &cutSum)
{
    CutProgress p;
    p.ordered = QString::number(orderQty);
    // A null sum (no bundles) shows an empty 已裁数, while lack and rate below read it as 0.
    p.cut = cutSum.isNull() ? QString() : QString::number(cutSum.toLongLong());
    // An order quantity of 0 shows lack and rate as 0, which keeps the division below from running
    // with a zero divisor.
    if (orderQty == 0) {
        p.lack = QStringLiteral("0");
        p.rate = QStringLiteral("0");
        return p;
    }
    const qint64 cut = cutSum.toLongLong();
    // Lack goes negative when more was cut than ordered, e.g. 300 ordered and 320 cut gives -20.
    p.lack = QString::number(orderQty - cut);
    // Rounded to a whole percent, halves away from zero.
    p.rate = QString::number(static_cast<qint64>(std::round(double(cut) * 100.0 / orderQty))) + QStringLiteral("%");
    return p;
}

CutProgress readCutProgress(const Db &db, int makeId, int orderQty)
{
    // Sums the bundles of the order; with no bundles the SQL sum is NULL, which cutProgress shows
    // as an empty cut count.
    return cutProgress(orderQty, db.scalar(QStringLiteral("SELECT sum(Qty) FROM datBind WHERE makeID=?"), {makeId}));
}

bool mayEnter(const CurrentLogin &login) { return rights::allows(login, rights::Act::EnterBundles); }

namespace {
QStringList texts(const QVariantList &values)
{
    QStringList out;
    for (const QVariant &v : values)
        out << v.toString();
    return out;
}
} // namespace

QStringList openOrderCodes(const Db &db)
{
    // stopp=0 keeps only the orders that are not ended.
    return texts(db.column(QStringLiteral("SELECT MakeCode FROM objMake WHERE stopp=0 ORDER BY MakeCode")));
}

QStringList orderColours(const Db &db, int makeId)
{
    // objMakeQty holds a row per colour and size, so GROUP BY lists each colour code once.
    return texts(db.column(QStringLiteral("SELECT b.ColorCode FROM objMakeQty a JOIN objColor b ON a.ColorID=b.ColorID "
                                          "WHERE a.MakeID=? GROUP BY b.ColorCode ORDER BY b.ColorCode"),
                           {makeId}));
}

QStringList orderSizes(const Db &db, int makeId)
{
    return texts(db.column(QStringLiteral("SELECT b.sizeCode FROM objMakeQty a JOIN objSize b ON a.SizeID=b.sizeID "
                                          "WHERE a.MakeID=? GROUP BY b.sizeCode ORDER BY b.sizeCode"),
                           {makeId}));
}

RowStore bundleStore(const Session &session, int makeId)
{
    RowStore store(session.db, QStringLiteral("datBind"));
    // Every edit through the returned store needs the EnterBundles right, and setScope limits the
    // store to this order's rows.
    store.requireRight(session.login, rights::Act::EnterBundles);
    store.setScope(bundleRows(makeId));
    return store;
}

RowScope bundleRows(int makeId)
{
    return {{{QStringLiteral("makeID"), makeId}},
            {QStringLiteral("bindID"), QStringLiteral("BedNo"), QStringLiteral("ColorID"), QStringLiteral("SizeID")}};
}

QList<PlannedBundle> planSpread(const QList<SizeRow> &sizes, const QList<ColorRun> &colors)
{
    QList<PlannedBundle> out;
    for (const SizeRow &s : sizes)
        for (const ColorRun &c : colors)
            out.append({s.sizeId, c.colorId, qint64(s.layout) * c.layers});
    return out;
}

void generateSpread(const Db &db, int makeId, const QString &bedText, const QList<SizeRow> &sizes,
                    const QList<ColorRun> &colors, const QDate &day, const QString &actor)
{
    // The checks run in this order and the first failing one throws, before any row is written.
    if (makeId <= 0)
        throw SpreadRefusal(QStringLiteral("请先在“选择制单”中选定一个制单，再批量录入。"));
    if (sizes.isEmpty() || colors.isEmpty())
        throw SpreadRefusal(QStringLiteral("尺寸或颜色数没有设置!"));
    // The bed number must pass IsPositiveInteger before toInt32 stores it in bedNo.
    if (!IsPositiveInteger(bedText))
        throw SpreadRefusal(QStringLiteral("非法字符正整数，请重新一个正整数！"));
    int bedNo = 0;
    toInt32(bedText, bedNo);
    // The row numbers in messages are 1-based. A layout or layer count of 0 passes and yields a
    // bundle of 0 pieces.
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        if (sizes[i].sizeId <= 0)
            throw SpreadRefusal(QStringLiteral("第%1行的尺码没有选定或不存在。").arg(i + 1));
        if (sizes[i].layout < 0)
            throw SpreadRefusal(QStringLiteral("第%1行的排版数必须是不小于0的整数。").arg(i + 1));
    }
    for (qsizetype i = 0; i < colors.size(); ++i) {
        if (colors[i].colorId <= 0)
            throw SpreadRefusal(QStringLiteral("第%1行的色号没有选定或不存在。").arg(i + 1));
        if (colors[i].layers < 0)
            throw SpreadRefusal(QStringLiteral("第%1行的拖布层数必须是不小于0的整数。").arg(i + 1));
    }
    const QList<PlannedBundle> plan = planSpread(sizes, colors);
    // Each bundle's Qty must fit a 32-bit int, whose largest value is 2147483647.
    for (const PlannedBundle &b : plan)
        if (b.qty > 2147483647)
            throw SpreadRefusal(QStringLiteral("一包的件数太大：%1。").arg(b.qty));
    // One statement prepared once: a spread may hold a hundred thousand bundles.
    Transaction tx(db);
    Statement add(db, QStringLiteral("INSERT INTO datBind (makeID, BedNo, ColorID, SizeID, Qty, dateD) VALUES (?, ?, ?, ?, ?, ?)"));
    // The total pieces go to the audit detail; the sum is 64-bit because many int-sized bundles
    // can pass the int range.
    qint64 pieces = 0;
    for (const PlannedBundle &b : plan) {
        add.run({makeId, bedNo, b.colorId, b.sizeId, b.qty, day});
        pieces += b.qty;
    }
    // One entry for the spread: its bundles are the rows of the bed.
    audit::Entry e{QStringLiteral("bundle.add"), QString()};
    e.makeId = makeId;
    // The target names the order's code, read inside the same transaction, and the bed number.
    e.target = QStringLiteral("制单 %1 第%2床").arg(db.scalar(QStringLiteral("SELECT MakeCode FROM objMake WHERE MakeID=?"), {makeId}).toString()).arg(bedNo);
    e.detail.insert(QStringLiteral("added"), QJsonObject{{QStringLiteral("bundles"), qint64(plan.size())}, {QStringLiteral("Qty"), pieces},
                                                         {QStringLiteral("dateD"), day.toString(Qt::ISODate)}});
    // The entry is appended before the commit, so it is part of the same transaction as the
    // bundles.
    audit::append(db, actor, e);
    tx.commit();
}

void generateSpread(const Session &session, int makeId, const QString &bedText, const QList<SizeRow> &sizes,
                    const QList<ColorRun> &colors, const QDate &day)
{
    rights::require(session.login, rights::Act::EnterBundles);
    // The login's user becomes the audit actor of the spread.
    generateSpread(session.db, makeId, bedText, sizes, colors, day, session.login.user);
}

QString helpText() { return QStringLiteral("先选择具体制单，然后才能添加票号。如需打印工票，则直接点击“工票预览”"); }

QString batchHelpText()
{
    return QStringLiteral("“排版数”，是指拖布一层中，该尺码的件数。“色号”、“插页层数”的填写功能很方便，"
                          "如果有连续20层红色，但要分为5包，也就是说共有5个票号，则分开填写5次的各自数量即可。\n"
                          "特别提醒：别忘了床次号哦！");
}

} // namespace bundles
