// The month's pass over the salary sheet: the generation of a whole month and the recalculation of one
// saved row, each the month's items in code order as one statement.
#include "payroll/Salary.h"
#include "data/audit/Audit.h"
#include "payroll/internal/SalaryDb.h"

#include "data/rules/Routines.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <optional>

namespace payroll {

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

namespace {
// The money columns on the server are numeric(19,4): fifteen digits before the point. The embedded file
// would keep any number; both keep to the server's range.
constexpr double moneyLimit = 1e15;
QString notGeneratedText() { return s("工资表没有生成，什么也没有改变。"); }
} // namespace

namespace {

// One item of the pass: its value's SQL over the items as the pass has left them so far.
struct Assignment
{
    QString code;
    QString expression; // a formula, the default of a numeric item or the text of a text item
    bool defaultOnly = false;
};

QList<Assignment> passOf(const QList<Item> &items, bool formulasOnly)
{
    QList<Assignment> out;
    for (const Item &raw : items) {
        if (raw.code == QLatin1String("B00") || raw.expression.trimmed().isEmpty())
            continue;
        const Item item = checkedItem(raw); // refused before anything is written
        if (item.expression.isEmpty())
            continue;
        const bool formula = isFormula(item.expression);
        if (formulasOnly && !formula)
            continue;
        Assignment a;
        a.code = item.code;
        a.defaultOnly = !formula;
        a.expression = item.expression;
        out << a;
    }
    return out;
}

// The pass as one statement: a chain of steps, each adding the value of one item worked out over the step
// before, so that a formula sees the items of smaller codes as this pass leaves them and the others as they
// are stored; then every item is written at once. With `pieceWork`, the first step works out B00 from the
// month's scanned and hand-entered pay. Each value is of its column's type, so a later formula sees what
// the column would hold.
//
// With `check`, the same chain with amounts unbounded ends in a read of the rows where a number item came
// out of the money range instead of the write: what names the item and the worker when the write failed.
QString passStatement(const Db &db, const QList<Assignment> &pass, bool pieceWork, int staffId, const QDate &first,
                      const QDate &last, int year, int month, QVariantList &binds, bool check = false)
{
    const bool pg = db.dialect().engine() == DbEngine::Postgres;
    const auto typed = [&](const QString &code, const QString &value) {
        if (!pg)
            return value;
        if (itemKind(code) == ItemKind::Number)
            return QStringLiteral("CAST(%1 AS double precision)").arg(value);
        if (itemKind(code) == ItemKind::Money)
            return check ? QStringLiteral("round(CAST(%1 AS numeric), 4)").arg(value)
                         : QStringLiteral("CAST(%1 AS numeric(19,4))").arg(value);
        return QStringLiteral("CAST(%1 AS varchar)").arg(value);
    };
    QHash<QString, QString> names; // item code -> the step column holding its new value
    QStringList steps;
    if (pieceWork) {
        // The server sums the month's piece work once and joins it; the embedded engine reads each worker's
        // month from the worker-and-day indexes, which carry the amount.
        const QString sum = pg ? QStringLiteral("COALESCE(p.m, 0)")
                               : QStringLiteral("COALESCE((SELECT sum(money) FROM datScan c WHERE c.staffID=d.staffID AND c.dateD BETWEEN ? AND ?), 0)"
                                                " + COALESCE((SELECT sum(money) FROM datHand h WHERE h.staffID=d.staffID AND h.dateD BETWEEN ? AND ?), 0)");
        const QString from = pg ? QStringLiteral("datSalary d LEFT JOIN (SELECT staffID, sum(money) AS m FROM (SELECT staffID, money "
                                                 "FROM datScan WHERE dateD BETWEEN ? AND ? UNION ALL SELECT staffID, money FROM datHand "
                                                 "WHERE dateD BETWEEN ? AND ?) u GROUP BY staffID) p ON p.staffID = d.staffID")
                                : QStringLiteral("datSalary d");
        steps << QStringLiteral("s0 AS MATERIALIZED (SELECT d.*, %1 AS v0 FROM %2 WHERE d.year=? AND d.month=?)")
                     .arg(typed(QStringLiteral("B00"), sum), from);
        binds << first << last << first << last << year << month;
        names.insert(QStringLiteral("B00"), QStringLiteral("v0"));
    } else {
        steps << QStringLiteral("s0 AS MATERIALIZED (SELECT d.* FROM datSalary d WHERE d.year=? AND d.month=? AND d.staffID=?)");
        binds << year << month << staffId;
    }
    int k = 0;
    for (const Assignment &a : pass) {
        ++k;
        const QString current = names.value(a.code, a.code);
        QString value;
        if (itemKind(a.code) == ItemKind::Text) {
            value = QStringLiteral("?");
            binds << a.expression;
        } else {
            value = Formula::parse(a.expression).sql(db.dialect().engine(), binds, names);
        }
        value = typed(a.code, value);
        if (a.defaultOnly)
            value = QStringLiteral("CASE WHEN changedd=0 THEN %1 ELSE %2 END").arg(value, current);
        steps << QStringLiteral("s%1 AS MATERIALIZED (SELECT s%2.*, %3 AS v%1 FROM s%2)").arg(k).arg(k - 1).arg(value);
        names.insert(a.code, QStringLiteral("v%1").arg(k));
    }
    const QString last_ = QStringLiteral("s%1").arg(k);
    if (check) {
        QStringList values, outside;
        for (const QString &code : itemCodes())
            if (names.contains(code) && itemKind(code) != ItemKind::Text) {
                values << QStringLiteral("%1.%2 AS %3").arg(last_, names.value(code), code);
                outside << QStringLiteral("abs(%1.%2) >= %3").arg(last_, names.value(code)).arg(moneyLimit, 0, 'f', 0);
            }
        return QStringLiteral("WITH %1 SELECT %2.staffID, %3 FROM %2 WHERE %4")
            .arg(steps.join(QStringLiteral(", ")), last_, values.join(QStringLiteral(", ")), outside.join(QStringLiteral(" OR ")));
    }
    QStringList sets;
    for (const QString &code : itemCodes())
        if (names.contains(code))
            sets << QStringLiteral("%1=%2.%3").arg(code, last_, names.value(code));
    return QStringLiteral("WITH %1 UPDATE datSalary SET %2 FROM %3 WHERE datSalary.year=%3.year AND datSalary.month=%3.month "
                          "AND datSalary.staffID=%3.staffID")
        .arg(steps.join(QStringLiteral(", ")), sets.join(QStringLiteral(", ")), last_);
}

// The first number item of the rows `q` returns (staffID, then the items by code) whose value lies outside
// the money range, told with the worker and the item; nothing when all are inside.
void refuseOutOfRange(const Db &db, QSqlQuery &q, int year, int month, const QString &consequence)
{
    if (!q.next())
        return;
    const QSqlRecord record = q.record();
    for (int i = 1; i < record.count(); ++i) {
        const double v = q.value(i).toDouble();
        if (q.value(i).isNull() || std::abs(v) < moneyLimit)
            continue;
        const QString code = record.fieldName(i).toUpper();
        QString name = code;
        for (const Item &item : monthItems(db, year, month))
            if (item.code == code)
                name = item.name;
        const QString staff = db.scalar(s("SELECT StaffCode FROM objStaff WHERE StaffID=?"), {q.value(0)}).toString();
        throw DbError(s("员工“%1”的“%2”（%3）算得%4，超出金额的范围（绝对值须小于1000000000000000）。%5")
                          .arg(staff, name, code, std::isfinite(v) ? QString::number(v, 'f', 0) : s("无穷大"), consequence));
    }
}

// After the pass wrote (the embedded engine keeps any number), the month's rows, or the one row, are
// checked against the money range the server's columns hold.
void checkStored(const Db &db, int year, int month, int staffId, const QString &consequence)
{
    QStringList columns, outside;
    for (const QString &code : itemCodes())
        if (itemKind(code) != ItemKind::Text) {
            columns << code;
            outside << QStringLiteral("abs(%1) >= %2").arg(code).arg(moneyLimit, 0, 'f', 0);
        }
    QVariantList binds{year, month};
    if (staffId)
        binds << staffId;
    QSqlQuery q = db.exec(QStringLiteral("SELECT staffID, %1 FROM datSalary WHERE year=? AND month=?%2 AND (%3)")
                              .arg(columns.join(QStringLiteral(", ")), staffId ? QStringLiteral(" AND staffID=?") : QString(),
                                   outside.join(QStringLiteral(" OR "))),
                          binds);
    refuseOutOfRange(db, q, year, month, consequence);
}

// The server refused the pass: when an amount came out of range, that is what the user is told.
void nameOutOfRange(const Db &db, const QList<Assignment> &pass, bool pieceWork, int staffId, int year, int month,
                    const QString &consequence)
{
    const auto [first, last] = monthBounds(year, month);
    QVariantList binds;
    const QString sql = passStatement(db, pass, pieceWork, staffId, first, last, year, month, binds, true);
    std::optional<QSqlQuery> q;
    try {
        q = db.exec(sql, binds);
    } catch (const DbError &) {
        return; // the first refusal is the one to tell
    }
    refuseOutOfRange(db, *q, year, month, consequence);
}

} // namespace

void generateMonth(const Db &db, int year, int month, const std::function<void(int, int)> &progress, const QString &actor)
{
    const QList<Item> items = monthItems(db, year, month);
    if (items.isEmpty())
        throw DbError(noItemsText().arg(year).arg(month));
    const QList<Assignment> pass = passOf(items, false); // refused before anything is written
    const auto [first, last] = monthBounds(year, month);
    try {
        Transaction tx(db);
        // Two users generating one month at once: the second is told so and changes nothing, instead of
        // meeting the first one's new rows as duplicates when that one commits.
        if (const QString claim = db.dialect().claimWork(); !claim.isEmpty() &&
            !db.scalar(claim, {QStringLiteral("salary %1-%2").arg(year).arg(month)}).toBool())
            throw DbError(monthBusyText().arg(year).arg(month), DbError::Kind::Conflict);
        db.run(s("INSERT INTO datSalary (year, month, staffID, B00) SELECT ?, ?, StaffID, 0 FROM objStaff st "
                 "WHERE Firedd=0 AND NOT EXISTS (SELECT 1 FROM datSalary d WHERE d.year=? AND d.month=? "
                 "AND d.staffID=st.StaffID)"),
               {year, month, year, month});
        if (progress)
            progress(1, 2);
        // Every row of the month gets its piece pay anew, also those of workers who have left since: a
        // second generation never adds hand-entered pay again.
        QVariantList binds;
        db.run(passStatement(db, pass, true, 0, first, last, year, month, binds), binds);
        checkStored(db, year, month, 0, notGeneratedText());
        audit::Entry e{QStringLiteral("salary.generate"), QStringLiteral("%1年%2月工资表").arg(year).arg(month)};
        e.period = year * 100 + month;
        e.detail.insert(QStringLiteral("rows"), db.scalar(s("SELECT count(*) FROM datSalary WHERE year=? AND month=?"), {year, month}).toLongLong());
        audit::append(db, actor, e);
        tx.commit();
        if (progress)
            progress(2, 2);
    } catch (const DbError &e) {
        // When the server cannot say whether the month was stored, "try again" would be wrong advice: the
        // engine's own text says to look first.
        if (e.kind() == DbError::Kind::OutcomeUnknown || e.kind() == DbError::Kind::Conflict ||
            e.text().contains(notGeneratedText()))
            throw;
        if (e.kind() == DbError::Kind::Refused)
            nameOutOfRange(db, pass, true, 0, year, month, notGeneratedText());
        throw DbError(generationFailedText() + QLatin1Char('\n') + e.text(), e.kind());
    }
}

void recalcRow(const Db &db, int year, int month, int staffId)
{
    const QList<Assignment> pass = passOf(monthItems(db, year, month), true);
    if (pass.isEmpty())
        return;
    QVariantList binds;
    const QString unsaved = s("这一行的修改没有保存。");
    try {
        // A savepoint of its own: after the server's refusal the row's transaction can still read what to
        // tell.
        Transaction step(db);
        db.run(passStatement(db, pass, false, staffId, {}, {}, year, month, binds), binds);
        checkStored(db, year, month, staffId, unsaved);
        step.commit();
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::Refused && !e.text().endsWith(unsaved))
            nameOutOfRange(db, pass, false, staffId, year, month, unsaved);
        throw;
    }
}

} // namespace payroll
