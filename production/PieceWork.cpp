/*
 * Records and lists the piece work of one worker on one day, either by scanning a ticket (a bundle
 * and a step) or by entering pieces by hand against an order's step. Desk holds the path both
 * share: the prepared insert, existence, list and delete statements taken from a Shape, the rights
 * checks, and the conversion of a refused insert into a duplicate message. ScanDesk and HandDesk
 * supply their own SQL and columns and run their own checks before calling insert. A deletion and
 * its audit entry, which holds the deleted row and the pay it removed, go in one transaction. The
 * free functions feed the pickers, parse and sanity-check the rate factor, and refuse deleting
 * bundles or steps that already carry piece work.
 */
#include "production/PieceWork.h"

#include "data/audit/Audit.h"
#include "data/schema/Schema.h"
#include "data/rules/Pickers.h"
#include "data/session/Rights.h"
#include "data/rules/Routines.h"
#include "data/session/Session.h"
#include "data/rules/TicketNumber.h"

#include <cmath>

namespace piecework {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }
// Days in a refusal as the API and the command line write them (2027-01-04).
QString dayText(const QDate &d) { return d.toString(Qt::ISODate); }

// The totals row of a day's list: the sums of pieces and amount, the average price, factor 1, the numbers
// of the other numeric columns 0. The one rule of totals rows: an empty list has empty sums; pieces that
// add up to 0 show 0, with their amount, and no average price.
void addTotals(ResultTable &t, const QString &qtyColumn, const QStringList &zeroColumns)
{
    // sumTotals first fills the pieces and amount sums; the lines below then correct that totals
    // row.
    t.sumTotals(s("合计："), {qtyColumn, QStringLiteral("money")});
    ResultTable::Row row = t.totals();
    const int q = t.columnIndex(qtyColumn), m = t.columnIndex(QStringLiteral("money")),
              p = t.columnIndex(QStringLiteral("price")), r = t.columnIndex(QStringLiteral("rate"));
    for (const QString &c : zeroColumns)
        row[t.columnIndex(c)] = 0;
    row[r] = 1;
    const double qty = row[q].toDouble();
    // 30 pieces for an amount of 45 give an average price of 1.5. An empty list blanks all three
    // values, and pieces that sum to 0 keep their amount but blank the price.
    if (t.rowCount() == 0)
        row[q] = row[m] = row[p] = QVariant();
    else if (qty != 0)
        row[p] = row[m].toDouble() / qty;
    else
        row[p] = QVariant();
    t.setTotals(s("合计："), row);
}

// The rows a prepared query gives, into `t`.
void readRows(QSqlQuery &q, ResultTable &t)
{
    // Values are read by position, so each list query must select its columns in the same order as
    // the Shape's columns.
    const int n = t.columnCount();
    while (q.next()) {
        ResultTable::Row row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << q.value(i);
        t.addRow(std::move(row));
    }
    // finish releases the prepared query so the same statement can run again.
    q.finish();
}

} // namespace

bool mayRecord(const CurrentLogin &login) { return rights::allows(login, rights::Act::RecordPieceWork); }
bool mayChangeRate(const CurrentLogin &login) { return rights::allows(login, rights::Act::ChangeRate); }

QList<PaddedItem> staffItems(const Db &db) { return pickers::staffItems(db, pickers::Staff::WithDepartment); }

QList<PaddedItem> orderItems(const Db &db) { return pickers::orderItems(db); }

// Only steps with printt=0, which print no tickets, are offered for hand entry. The item shows the
// step number padded to width 4, then the process code, and carries the step number as its value.
QList<PaddedItem> handStepItems(const Db &db, int makeId)
{
    QList<PaddedItem> out;
    QSqlQuery q = db.exec(QStringLiteral("SELECT a.PorderID, b.ProcessCode FROM objMakeOrder a JOIN objProcess b "
                                         "ON a.ProcessID=b.ProcessID WHERE a.MakeID=? AND a.printt=0 ORDER BY a.PorderID"),
                          {makeId});
    while (q.next())
        out << buildPaddedItem({{QString::number(q.value(0).toInt()), 4}, {q.value(1).toString(), 0}}, q.value(0).toInt());
    return out;
}

QString staffNameOf(const QString &itemText) { return pickers::staffNameOf(itemText); }
QString orderCodeOf(const QString &itemText) { return pickers::orderCodeOf(itemText); }
// Reads back the 4-wide step field of an item's text. Text that is not a whole number gives 0,
// which HandDesk::record refuses.
int stepNumberOf(const QString &itemText)
{
    int n = 0;
    return toInt32(paddedCode(itemText, 0, 4), n) ? n : 0;
}

// Rejects text that is not a number, infinite or NaN results, and any factor of 0 or less.
double parseRate(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw Refusal(s("工价系数必须是数字，没有录入。"), true);
    // A factor of 0 or less would pay nothing or take pay away: no piece work is paid so.
    if (v <= 0)
        throw Refusal(s("工价系数必须大于0，没有录入。"), true);
    return v;
}

QList<Unusual> unusualDayAndRate(const QDate &day, double rate, const QDate &today)
{
    QList<Unusual> out;
    // These are only warnings: a factor outside 0.5 to 3, or a day more than 7 days after today. A
    // day 8 days ahead raises the warning; a day exactly 7 days ahead does not.
    if (rate < 0.5 || rate > 3)
        out << Unusual{Unusual::Kind::Rate, s("工价系数%1不在0.5到3之间。").arg(rate)};
    if (day.isValid() && today.isValid() && day > today.addDays(7))
        out << Unusual{Unusual::Kind::Day, s("日期%1比今天晚%2天。").arg(dayText(day)).arg(today.daysTo(day))};
    return out;
}

QList<Unusual> unusualDayAndRate(const QDate &day, const QString &rateText, const QDate &today)
{
    bool ok = false;
    const double rate = rateText.trimmed().toDouble(&ok);
    // A factor that cannot be read, or is not positive, is checked as 1.0 and so raises no warning
    // here; parseRate refuses it when the record is made.
    return unusualDayAndRate(day, ok && std::isfinite(rate) && rate > 0 ? rate : 1.0, today);
}

QString unusualQuestion(const QList<Unusual> &unusual)
{
    QStringList lines;
    for (const Unusual &u : unusual)
        lines << u.text;
    return lines.join(QLatin1Char('\n')) + s("\n这远远超出平常，确实要这样录入吗？");
}

// m_list replaces the enteredBy expression with NULL, so the default list leaves that column
// empty. The statement that reads the real value is prepared only later, in list, when m_listsWho
// is set.
Desk::Desk(const Session &session, Shape shape)
    : m_db(session.db),
      m_login(session.login),
      m_shape(std::move(shape)),
      m_insert(session.db, m_shape.insert),
      m_exists(session.db, m_shape.exists),
      m_list(session.db, QString(m_shape.list).replace(m_shape.who, QStringLiteral("NULL AS enteredBy"))),
      m_delete(session.db, m_shape.remove)
{
}

Desk::~Desk() = default;

void Desk::requireRecording() const
{
    if (!rights::allows(m_login, rights::Act::RecordPieceWork))
        throw Refusal(rights::refusal(rights::Act::RecordPieceWork), false);
}

// A factor other than 1 is the administrator's to give.
void Desk::requireRate(double rate) const
{
    // A factor of exactly 1.0 needs no right; any other factor needs the right to change rates.
    if (rate != 1.0 && !rights::allows(m_login, rights::Act::ChangeRate))
        throw Refusal(rights::refusal(rights::Act::ChangeRate), true);
}

QString Desk::staffName(int staffId) const
{
    return m_db.scalar(QStringLiteral("SELECT StaffCode FROM objStaff WHERE StaffID=?"), {staffId}).toString();
}

// Returns the number of rows the insert added. If the database refuses the insert, the existence
// query checks for the same key. If a record with that key is found, the refusal carries twice's
// message; otherwise the original error is rethrown. twice is called only in that duplicate case.
int Desk::insert(const QVariantList &values, const QVariantList &key, const std::function<QString()> &twice)
{
    try {
        return m_insert.run(values);
    } catch (const DbError &e) {
        // A broken connection is told as it is (its record perhaps stored): only a refusal is looked into.
        if (e.kind() != DbError::Kind::Refused)
            throw;
        QSqlQuery &q = m_exists.exec(key);
        const bool there = q.next() && q.value(0).toInt() > 0;
        q.finish();
        if (there)
            throw Refusal(twice(), true);
        throw;
    }
}

// Uses the list without enteredBy unless m_listsWho is set, and prepares the full list on its
// first use.
ResultTable Desk::list(int staffId, const QDate &day)
{
    ResultTable t(m_shape.columns);
    Statement *list = &m_list;
    if (m_listsWho) {
        if (!m_listWho)
            m_listWho.emplace(m_db, m_shape.list);
        list = &*m_listWho;
    }
    readRows(list->exec({staffId, day}), t);
    addTotals(t, m_shape.qtyColumn, m_shape.zeroColumns);
    return t;
}

// The whole row is read inside the transaction before it is deleted, so the audit entry holds the
// record exactly as it was removed. When no row matches, nothing is deleted and nothing is logged.
void Desk::remove(int staffId, const QDate &day, int key, int porderId)
{
    requireRecording();
    // The deleted record goes into the change log with the pay it took away, in the deletion's transaction.
    const QString table = m_shape.kind == QLatin1String("scan") ? s("datScan") : s("datHand");
    QStringList columns;
    for (const ColumnDef &c : schema::findTable(table)->columns)
        columns << QString::fromLatin1(c.name);
    Transaction tx(m_db);
    const QVariantList row = m_db.firstRow(s("SELECT %1 FROM %2 WHERE dateD=? AND staffID=? AND %3=? AND PorderID=?")
                                               .arg(columns.join(QLatin1Char(',')), table, m_shape.kind == QLatin1String("scan") ? s("bindID") : s("MakeID")),
                                           int(columns.size()), {day, staffId, key, porderId});
    if (row.isEmpty())
        return;
    m_delete.run({day, staffId, key, porderId});
    const auto value = [&](const char *name) { return row.value(columns.indexOf(QLatin1String(name))); };
    audit::Entry e;
    e.kind = m_shape.kind + s(".delete");
    e.staffId = staffId;
    // The order column is makeID in datScan and MakeID in datHand, and it is looked up by the
    // schema's own spelling.
    e.makeId = value(m_shape.kind == QLatin1String("scan") ? "makeID" : "MakeID").toInt();
    e.bindId = m_shape.kind == QLatin1String("scan") ? key : 0;
    // The pay period is year × 100 + month, so month 3 of year Y gives Y*100+3.
    e.period = day.year() * 100 + day.month();
    const QString code = m_db.scalar(s("SELECT MakeCode FROM objMake WHERE MakeID=?"), {e.makeId}).toString();
    e.target = (m_shape.kind == QLatin1String("scan") ? s("员工 %1 %2 制单 %3 票号%4 第%5道工序").arg(staffName(staffId), dayText(day), code).arg(key).arg(porderId)
                                                       : s("员工 %1 %2 制单 %3 第%4道工序").arg(staffName(staffId), dayText(day), code).arg(porderId));
    e.detail.insert(s("deleted"), audit::rowObject(columns, row));
    // Logs the deleted record's amount as pay moved for that worker and period.
    audit::addPayMoved(e, {{staffId, {{e.period, value("money").toString().toDouble()}}}}, {});
    audit::append(m_db, m_login.user, e);
    tx.commit();
}

void Desk::removeRow(int staffId, const QDate &day, const ResultTable &list, int row)
{
    // The key column comes from the Shape: bindID for scans, makeID for hand records.
    if (row < 0 || row >= list.rowCount())
        return; // the totals row stands for no record
    remove(staffId, day, list.value(row, list.columnIndex(m_shape.keyColumn)).toInt(),
           list.value(row, list.columnIndex(QStringLiteral("PorderID"))).toInt());
}

namespace {
// The scan's insert: the values of a SELECT list need their types on the server, which cannot tell them
// from the column they go to.
QString scanInsert(const Db &db)
{
    // On Postgres each value in the SELECT list gets an explicit type; other engines take plain
    // placeholders.
    const bool server = db.dialect().engine() == DbEngine::Postgres;
    const auto p = [server](const char *type) {
        return server ? QStringLiteral("CAST(? AS %1)").arg(QLatin1String(type)) : QStringLiteral("?");
    };
    // The INSERT … SELECT adds a row only when the bundle exists, its order is not stopped
    // (stopp=0) and the step prints tickets; otherwise it adds none. Its placeholders are, in
    // order: staff, day, rate, rate again for the amount, who, via, step and bundle.
    return QStringLiteral("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate, makeID, qty, money, enteredBy, enteredAt, "
                          "enteredVia) "
                          "SELECT %1, %2, b.bindID, o.PorderID, %3, b.makeID, b.Qty, b.Qty * o.price * %3, %4, %5, %4 "
                          "FROM datBind b JOIN objMake m ON m.MakeID = b.makeID "
                          "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.PorderID = ? "
                          "WHERE b.bindID = ? AND m.stopp = 0 AND o.printt = 1")
        .arg(p("integer"), p("date"), p("double precision"), p("text"), audit::nowSql(db));
}
} // namespace

// The ticket is looked up by its bundle and step at the moment of the scan (an index on each), and the
// record carries its order, pieces and amount at once, so the database has nothing to put right.
ScanDesk::ScanDesk(const Session &session)
    : Desk(session,
           {scanInsert(session.db),
            QStringLiteral("SELECT count(*) FROM datScan WHERE dateD=? AND staffID=? AND bindID=? AND PorderID=?"),
            // The rows of vwList read from its tables, so that who entered each record rides along as a hidden
            // column (the station shows it to the worker) in the same pass.
            QStringLiteral("SELECT m.MakeCode, m.StyleCode, s.PorderID, p.ProcessCode, b.BedNo, s.bindID, c.ColorCode, z.sizeCode, "
                           "s.qty AS Qty, o.price, s.rate, s.money, s.enteredBy "
                           "FROM datScan s JOIN datBind b ON b.bindID = s.bindID JOIN objMake m ON m.MakeID = s.makeID "
                           "JOIN objMakeOrder o ON o.MakeID = s.makeID AND o.PorderID = s.PorderID "
                           "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID LEFT JOIN objColor c ON c.ColorID = b.ColorID "
                           "LEFT JOIN objSize z ON z.sizeID = b.SizeID "
                           "WHERE s.staffID=? AND s.dateD=? ORDER BY m.MakeCode, s.PorderID, s.bindID"),
            QStringLiteral("DELETE FROM datScan WHERE dateD=? AND staffID=? AND bindID=? AND PorderID=?"),
            {ResultColumn::text(s("MakeCode"), s("制单")), ResultColumn::text(s("StyleCode"), s("款式号")),
             ResultColumn::integer(s("PorderID"), s("工序号")), ResultColumn::text(s("ProcessCode"), s("工序名")),
             ResultColumn::integer(s("BedNo"), s("床次")), ResultColumn::integer(s("bindID"), s("票号")),
             ResultColumn::text(s("ColorCode"), s("颜色")), ResultColumn::text(s("sizeCode"), s("尺码")),
             ResultColumn::integer(s("Qty"), s("数量")), ResultColumn::decimal(s("price"), s("工价"), 4),
             ResultColumn::decimal(s("rate"), s("工价系数"), 2), ResultColumn::money(s("money"), s("金额")),
             ResultColumn::text(s("enteredBy"), s("录入人"))},
            s("Qty"),
            {s("PorderID"), s("BedNo"), s("bindID")},
            s("bindID"),
            {s("enteredBy")},
            s("scan"),
            s("s.enteredBy")}),
      m_ticket(session.db, QStringLiteral("SELECT count(*) FROM datBind b JOIN objMake m ON m.MakeID = b.makeID "
                                          "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.PorderID = ? "
                                          "WHERE b.bindID = ? AND m.stopp = 0 AND o.printt = 1"))
{
}

ScanDesk::~ScanDesk() = default;

void ScanDesk::record(int staffId, const QDate &day, const QString &text, const QString &rateText, const QString &enteredBy)
{
    requireRecording();
    // The ticket's format is checked before the worker, so bad text is reported as an unknown
    // ticket.
    if (!isTicketNumber(text))
        throw Refusal(s("无此工票！"), false);
    if (staffId <= 0)
        throw Refusal(s("没有指定员工！"), false);
    const TicketParts t = splitTicketNumber(text);
    double rate = 0;
    try {
        rate = parseRate(rateText);
    } catch (const Refusal &) {
        // The ticket is told first: the factor only matters for a ticket there is.
        QSqlQuery &q = m_ticket.exec({t.step, t.bundle});
        const bool there = q.next() && q.value(0).toInt() > 0;
        q.finish();
        if (!there)
            throw Refusal(s("无此工票！"), false);
        throw;
    }
    requireRate(rate);
    // A name passed in by the caller takes the place of the logged-in user, cut to 60 characters.
    const QString who = (enteredBy.isEmpty() ? m_login.user : enteredBy).left(60);
    const QString via = audit::frontEndCode(audit::frontEnd());
    // The values follow scanInsert's placeholders, and the key follows the existence query: day,
    // staff, bundle, step.
    const int added = insert({staffId, day, rate, rate, who, via, t.step, t.bundle}, {day, staffId, t.bundle, t.step}, [&] {
        return s("工票%1已经在%2录入给%3，同一人同一天同一票号不能重复录入。").arg(text, dayText(day), staffName(staffId));
    });
    // No row added means the SELECT found no ticket: an unknown bundle, a stopped order or a step
    // that prints no tickets.
    if (added == 0)
        throw Refusal(s("无此工票！"), false);
}

// Hand records are keyed by order and step. The list carries makeID so that removeRow can find the
// order, and the insert takes its timestamp from the database's own clock.
HandDesk::HandDesk(const Session &session)
    : Desk(session,
           {QStringLiteral("INSERT INTO datHand (staffID, dateD, MakeID, PorderID, qty, rate, enteredBy, enteredAt, enteredVia) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, %1, ?)").arg(audit::nowSql(session.db)),
            QStringLiteral("SELECT count(*) FROM datHand WHERE dateD=? AND staffID=? AND MakeID=? AND PorderID=?"),
            // The rows of vwListHand read from its tables, with who entered each.
            QStringLiteral("SELECT m.MakeCode, m.StyleCode, h.PorderID, p.ProcessCode, h.qty, o.price, h.rate, h.money, h.MakeID AS makeID, "
                           "h.enteredBy FROM datHand h JOIN objMake m ON m.MakeID = h.MakeID "
                           "JOIN objMakeOrder o ON o.MakeID = h.MakeID AND o.PorderID = h.PorderID "
                           "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID "
                           "WHERE h.staffID=? AND h.dateD=? ORDER BY m.MakeCode, h.PorderID"),
            QStringLiteral("DELETE FROM datHand WHERE dateD=? AND staffID=? AND MakeID=? AND PorderID=?"),
            {ResultColumn::text(s("MakeCode"), s("制单")), ResultColumn::text(s("StyleCode"), s("款式号")),
             ResultColumn::integer(s("PorderID"), s("工序号")), ResultColumn::text(s("ProcessCode"), s("工序名")),
             ResultColumn::integer(s("qty"), s("数量")), ResultColumn::decimal(s("price"), s("工价"), 4),
             ResultColumn::decimal(s("rate"), s("工价系数"), 2), ResultColumn::money(s("money"), s("金额")),
             ResultColumn::integer(s("makeID"), s("制单ID")), ResultColumn::text(s("enteredBy"), s("录入人"))},
            s("qty"),
            {s("PorderID")},
            s("makeID"),
            {s("makeID"), s("enteredBy")},
            s("hand"),
            s("h.enteredBy")}),
      m_step(session.db, QStringLiteral("SELECT count(*) FROM objMakeOrder WHERE MakeID=? AND PorderID=?"))
{
}

HandDesk::~HandDesk() = default;

void HandDesk::record(int staffId, const QDate &day, int makeId, int porderId, const QString &qtyText,
                      const QString &rateText)
{
    requireRecording();
    // All three choices must be positive ids.
    if (staffId <= 0 || makeId <= 0 || porderId <= 0)
        throw Refusal(s("员工、制单、工序三项，必须全部选定才能录入！"), false);
    if (!IsPositiveInteger(qtyText))
        throw Refusal(s("非法的正整数，不能接受！"), false);
    int qty = 0;
    toInt32(qtyText, qty);
    const double rate = parseRate(rateText);
    requireRate(rate);
    // A step deleted or renumbered since it was picked would give a record that no list shows.
    QSqlQuery &step = m_step.exec({makeId, porderId});
    const bool there = step.next() && step.value(0).toInt() > 0;
    step.finish();
    if (!there)
        throw Refusal(s("所选的制单或工序已不存在，请重新选择。"), true);
    // The values follow the INSERT's placeholders (enteredAt comes from SQL), and the key follows
    // the existence query: day, staff, order, step.
    insert({staffId, day, makeId, porderId, qty, rate, m_login.user.left(60), audit::frontEndCode(audit::frontEnd())},
           {day, staffId, makeId, porderId}, [&] {
        const QString code = m_db.scalar(QStringLiteral("SELECT MakeCode FROM objMake WHERE MakeID=?"), {makeId}).toString();
        return s("%1在%2的制单%3第%4道工序已经录入过，同一人同一天同一制单的同一工序不能重复录入。")
            .arg(staffName(staffId), dayText(day), code)
            .arg(porderId);
    });
}

QList<Unusual> HandDesk::unusual(const QDate &day, int makeId, int porderId, const QString &qtyText,
                                 const QString &rateText, const QDate &today)
{
    int qty = 0;
    // Input that record would refuse gets no warnings, so warnings appear only for a record that
    // can be entered.
    if (makeId <= 0 || porderId <= 0 || !IsPositiveInteger(qtyText) || !toInt32(qtyText, qty))
        return {};
    QList<Unusual> out = unusualDayAndRate(day, rateText, today);
    // An order without its number of pieces says nothing about them.
    const qint64 ordered = m_db.scalar(QStringLiteral("SELECT qty FROM objMake WHERE MakeID=?"), {makeId}).toLongLong();
    // Ordered 100, already recorded 80, and 30 more gives 110, so the pieces warning is raised.
    if (ordered > 0) {
        const qint64 recorded =
            m_db.scalar(QStringLiteral("SELECT coalesce(sum(qty), 0) FROM datHand WHERE MakeID=? AND PorderID=?"), {makeId, porderId})
                .toLongLong();
        if (recorded + qty > ordered)
            out << Unusual{Unusual::Kind::Pieces,
                           recorded > 0 ? s("件数%1加上这道工序已录入的%2件，共%3件，超过制单数%4件。").arg(qty).arg(recorded).arg(recorded + qty).arg(ordered)
                                        : s("件数%1超过制单数%2件。").arg(qty).arg(ordered)};
    }
    return out;
}

int scansOfBundle(const Db &db, int bindId)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM datScan WHERE bindID=?"), {bindId}).toInt();
}

int workOfStep(const Db &db, int makeId, int porderId)
{
    // Counts scans and hand records of the step together, so either kind blocks deleting the step.
    return db.scalar(QStringLiteral("SELECT count(*) FROM datScan WHERE makeID=? AND PorderID=?"), {makeId, porderId}).toInt() +
           db.scalar(QStringLiteral("SELECT count(*) FROM datHand WHERE MakeID=? AND PorderID=?"), {makeId, porderId}).toInt();
}

void checkBundleDeletable(const Db &db, int bindId)
{
    // Any scan of the bundle blocks deleting it, because its pay would vanish with it.
    if (const int n = scansOfBundle(db, bindId); n > 0)
        throw Refusal(s("票号%1已有%2条扫描记录，删除它会使这些计件从工资中消失，不能删除。").arg(bindId).arg(n), false);
}

void checkStepDeletable(const Db &db, int makeId, int porderId)
{
    if (const int n = workOfStep(db, makeId, porderId); n > 0)
        throw Refusal(s("第%1道工序已有%2条计件记录，删除它会使这些计件从工资中消失，不能删除。").arg(porderId).arg(n), false);
}

const QStringList &pieceViews()
{
    static const QStringList views{QStringLiteral("vwList"), QStringLiteral("vwListHand")};
    return views;
}

ResultTable viewTable(const Db &db, const QString &view)
{
    using C = ResultColumn;
    QList<ResultColumn> columns{C::text(s("MakeCode"), s("MakeCode")), C::text(s("StyleCode"), s("StyleCode")),
                                C::integer(s("PorderID"), s("PorderID")), C::text(s("ProcessCode"), s("ProcessCode"))};
    QString order;
    // The view name matches without regard to case. Anything other than the two views throws
    // DbError before any SQL is built.
    const bool scans = view.compare(QLatin1String("vwList"), Qt::CaseInsensitive) == 0;
    if (scans) {
        columns << C::integer(s("BedNo"), s("BedNo")) << C::integer(s("bindID"), s("bindID")) << C::text(s("ColorCode"), s("ColorCode"))
                << C::text(s("sizeCode"), s("sizeCode")) << C::integer(s("Qty"), s("Qty"));
        // Scans are sorted by bundle within day and worker; hand records by order within day and
        // worker.
        order = s("dateD, staffID, bindID, PorderID");
    } else if (view.compare(QLatin1String("vwListHand"), Qt::CaseInsensitive) == 0) {
        columns << C::integer(s("qty"), s("qty"));
        order = s("dateD, staffID, makeID, PorderID");
    } else {
        throw DbError(s("没有视图“%1”，只有 vwList 和 vwListHand。").arg(view));
    }
    columns << C::decimal(s("price"), s("price"), 4) << C::decimal(s("rate"), s("rate"), 2) << C::money(s("money"), s("money"))
            << C::integer(s("staffID"), s("staffID")) << C::date(s("dateD"), s("dateD")) << C::integer(s("makeID"), s("makeID"));
    QStringList names;
    for (const ResultColumn &column : columns)
        names << column.name;
    // The view's name and columns come from the lists above, never from the caller's text.
    return ResultTable::fromQuery(
        db, s("SELECT %1 FROM %2 ORDER BY %3").arg(names.join(QLatin1Char(',')), scans ? s("vwList") : s("vwListHand"), order), {}, columns);
}

QString scanHelpText()
{
    return s("录入后发现员工指定错误，或者日期不对，可以在该行点右键删除，然后重新录入。\n\n"
             "相同日期，同一人，同一票号重复录入是不允许的。\n\n"
             "只有以管理员身份进入系统录入，才可以更改工价系数，其它任何人均无法更改。");
}

QString handHelpText()
{
    return s("录入后发现员工指定错误，或者日期不对，可以在该行点右键删除，然后重新录入。\n\n"
             "相同日期，同一人，同一制单的同一工序重复录入是不允许的。\n\n"
             "只有以管理员身份进入系统录入，才可以更改工价系数，其它任何人均无法更改。");
}

} // namespace piecework
