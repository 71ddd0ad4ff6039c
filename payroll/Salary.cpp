#include "payroll/Salary.h"

#include "data/rules/Collation.h"
#include "data/session/Rights.h"
#include "data/rules/Routines.h"

#include "data/rules/Gbk.h"
#include "data/session/Session.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <optional>

namespace payroll {

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// The text columns of the sheet hold 20 bytes of GBK text.
constexpr int textItemBytes = 20;

QString ruleText()
{
    return s("（含有字母A、B、a或b的内容按公式处理，其余按默认值处理）");
}
} // namespace

bool mayChangeSalary(const CurrentLogin &login) { return rights::allows(login, rights::Act::ChangeSalary); }

QString noItemRightText() { return s("您没有设置工资项目的权限！"); }
QString noSheetRightText() { return s("您没有操作工资表的权限！"); }
QString copyFailedText() { return s("复制失败,请重试!"); }
QString generationFailedText() { return s("初始化失败，请稍候重试。"); }
QString monthBusyText() { return s("%1年%2月的工资正由其他用户生成，本次没有做任何改动。请等其完成后查看工资表，不必重新生成。"); }

namespace {
// The money columns on the server are numeric(19,4): fifteen digits before the point. The embedded file
// would keep any number; both keep to the server's range.
constexpr double moneyLimit = 1e15;
QString notGeneratedText() { return s("工资表没有生成，什么也没有改变。"); }
} // namespace

QList<Item> monthItems(const Db &db, int year, int month)
{
    QList<Item> out;
    QSqlQuery q = db.exec(s("SELECT ItemCode, ItemName, expression, printWidth FROM defItem WHERE year=? AND month=? "
                            "ORDER BY ItemCode"),
                          {year, month});
    while (q.next())
        out << Item{q.value(0).toString().toUpper(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt()};
    return out;
}

Item checkedItem(Item item)
{
    item.code = itemCode(item.code);
    if (item.code.isEmpty())
        throw DbError(s("没有这个工资项目代码。"));
    if (item.name.trimmed().isEmpty()) {
        // An unnamed item is not used: no formula, no room on the pay slip.
        item.name.clear();
        item.expression.clear();
        item.printWidth = 0;
        return item;
    }
    if (item.printWidth < 0)
        throw DbError(s("%1的打印宽度不能是负数。").arg(item.code));
    if (item.code == QLatin1String("B00")) {
        item.expression.clear(); // the piece wage comes from the piece work
        return item;
    }
    const QString text = item.expression.trimmed();
    if (text.isEmpty())
        return item;
    const bool text_item = item.code.startsWith(QLatin1Char('T'));
    if (isFormula(text)) {
        if (text_item)
            throw DbError(s("%1是文字项目，只能有默认值；默认值“%2”含有字母A、B、a或b，会被当作公式%3。")
                              .arg(item.code, text, ruleText()));
        const Formula f = Formula::parse(text);
        if (!f.isValid())
            throw DbError(s("%1：%2%3").arg(item.code, refusalText(f.error()), ruleText()));
    } else if (text_item) {
        if (gbk::width(item.expression) > textItemBytes)
            throw DbError(s("%1的默认值太长：文字项目最多%2个字节（一个汉字两个字节）。").arg(item.code).arg(textItemBytes));
        return item; // a text default stays as typed
    } else {
        const Formula f = Formula::parse(text);
        if (!f.isValid())
            throw DbError(s("%1的默认值应是数字：%2%3").arg(item.code, refusalText(f.error()), ruleText()));
    }
    item.expression = text;
    return item;
}

void checkMonth(const QList<Item> &items)
{
    for (const Item &i : items)
        checkedItem(i);
}

int staffCodeWidth(const Db &db) { return db.scalar(s("SELECT wValue FROM wStaffCode")).toInt(); }

void setStaffCodeWidth(const Db &db, int width)
{
    if (width < 0)
        throw DbError(s("工号宽度不能是负数。"));
    Transaction tx(db);
    if (db.run(s("UPDATE wStaffCode SET wValue=?"), {width}) == 0)
        db.run(s("INSERT INTO wStaffCode (wValue) VALUES (?)"), {width});
    tx.commit();
}

int totalPrintWidth(const Db &db, int year, int month)
{
    const QVariant sum = db.scalar(s("SELECT sum(printWidth) FROM defItem WHERE year=? AND month=?"), {year, month});
    return sum.toInt() + staffCodeWidth(db);
}

int copyLastSettings(const Db &db, int year, int month)
{
    if (year == 2004 && month == 1)
        return 0; // the base month is never overwritten
    // The nearest earlier month with at least two items, no further back than the base month; from a
    // month at or before the base month, simply the month before.
    const QVariant found = db.scalar(s("SELECT max(12*year+month) FROM defItem WHERE 12*year+month < ? "
                                       "AND 12*year+month > ? GROUP BY year, month HAVING count(*) >= 2 "
                                       "ORDER BY 1 DESC LIMIT 1"),
                                     {monthKey(year, month), baseMonthKey});
    const int target = monthKey(year, month);
    int key = target - 1;
    if (target - 1 > baseMonthKey)
        key = found.isNull() ? baseMonthKey : found.toInt();
    try {
        Transaction tx(db);
        db.run(s("DELETE FROM defItem WHERE year=? AND month=?"), {year, month});
        db.run(s("INSERT INTO defItem (year, month, ItemCode, ItemName, expression, printWidth) "
                 "SELECT ?, ?, ItemCode, ItemName, expression, printWidth FROM defItem WHERE 12*year+month=?"),
               {year, month, key});
        tx.commit();
    } catch (const DbError &e) {
        // When the server cannot say whether the copy was stored, "try again" would be wrong advice.
        if (e.kind() == DbError::Kind::OutcomeUnknown)
            throw;
        throw DbError(copyFailedText() + QLatin1Char('\n') + e.text(), e.kind());
    }
    return key;
}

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
        if (code.startsWith(QLatin1Char('A')))
            return QStringLiteral("CAST(%1 AS double precision)").arg(value);
        if (code.startsWith(QLatin1Char('B')))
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
        if (a.code.startsWith(QLatin1Char('T'))) {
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
            if (names.contains(code) && !code.startsWith(QLatin1Char('T'))) {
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
        if (!code.startsWith(QLatin1Char('T'))) {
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

void generateMonth(const Db &db, int year, int month, const std::function<void(int, int)> &progress)
{
    const QList<Assignment> pass = passOf(monthItems(db, year, month), false); // refused before anything is written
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

void markAll(const Db &db, int year, int month, bool print)
{
    db.run(s("UPDATE datSalary SET temprintt=? WHERE year=? AND month=?"), {print ? 1 : 0, year, month});
}

std::pair<int, int> latestSheetMonth(const Db &db)
{
    QSqlQuery q = db.exec(s("SELECT year, month FROM datSalary ORDER BY year DESC, month DESC LIMIT 1"));
    return q.next() ? std::pair{q.value(0).toInt(), q.value(1).toInt()} : std::pair{0, 0};
}

QVariantList monthSums(const Db &db, int year, int month)
{
    QStringList sums;
    for (const QString &code : itemCodes())
        if (!code.startsWith(QLatin1Char('T')))
            sums << QStringLiteral("sum(%1)").arg(code);
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM datSalary WHERE year=? AND month=? GROUP BY year, month")
                              .arg(sums.join(QStringLiteral(", "))),
                          {year, month});
    QVariantList out;
    if (q.next())
        for (int i = 0; i < sums.size(); ++i)
            out << q.value(i);
    return out;
}

void generateMonth(const Session &session, int year, int month, const std::function<void(int, int)> &progress)
{
    rights::require(session.login, rights::Act::ChangeSalary);
    generateMonth(session.db, year, month, progress);
}

void markAll(const Session &session, int year, int month, bool print)
{
    // Whoever reads the sheet may mark the slips to print.
    rights::require(session.login, rights::Act::ReadSalary);
    markAll(session.db, year, month, print);
}

ResultTable salarySheet(const Session &session, int year, int month)
{
    rights::require(session.login, rights::Act::ReadSalary);
    return salarySheet(session.db, year, month);
}

ResultColumn sheetColumn(const QString &code, const QString &caption)
{
    if (code.compare(QLatin1String("temprintt"), Qt::CaseInsensitive) == 0)
        return ResultColumn::flag(code, caption);
    if (code.startsWith(QLatin1Char('T')))
        return ResultColumn::text(code, caption);
    return ResultColumn::sheetNumber(code, caption);
}

ResultTable salarySheet(const Db &db, int year, int month)
{
    QList<ResultColumn> columns{ResultColumn::text(QStringLiteral("staffCode"), s("工号姓名"))};
    QStringList fields;
    // Column names come from the known item codes only, never from what the database holds.
    const QStringList &known = itemCodes();
    for (const Item &item : monthItems(db, year, month))
        if (!item.name.isEmpty() && known.contains(item.code)) {
            columns << sheetColumn(item.code, item.name);
            fields << item.code;
        }
    columns << sheetColumn(QStringLiteral("temprintt"), s("打印"));
    ResultTable sheet(columns);
    QStringList selected{QStringLiteral("b.StaffCode")};
    for (const QString &f : fields)
        selected << QStringLiteral("a.") + f;
    selected << QStringLiteral("a.temprintt");
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM datSalary a JOIN objStaff b ON a.staffID=b.StaffID "
                                         "WHERE a.year=? AND a.month=? ORDER BY a.staffID")
                              .arg(selected.join(QStringLiteral(", "))),
                          {year, month});
    const int n = int(selected.size());
    while (q.next()) {
        ResultTable::Row row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << q.value(i);
        sheet.addRow(std::move(row));
    }
    sheet.sortRows([](const ResultTable::Row &a, const ResultTable::Row &b) { return collation::less(a[0].toString(), b[0].toString()); });
    const QVariantList sums = monthSums(db, year, month);
    if (!sums.isEmpty()) {
        const QStringList numeric = itemCodes().mid(0, sums.size());
        ResultTable::Row totals{QVariant()};
        for (const QString &code : fields)
            totals << (numeric.contains(code) ? sums.value(int(numeric.indexOf(code))) : QVariant());
        sheet.setTotals(s("合计"), totals);
    }
    return sheet;
}

QHash<int, QString> staffCodes(const Db &db, int year, int month)
{
    QHash<int, QString> out;
    QSqlQuery q = db.exec(s("SELECT a.staffID, b.StaffCode FROM datSalary a JOIN objStaff b ON a.staffID=b.StaffID "
                            "WHERE a.year=? AND a.month=?"),
                          {year, month});
    while (q.next())
        out.insert(q.value(0).toInt(), q.value(1).toString());
    return out;
}

QString itemHelpText()
{
    return s("本系统允许每个月都有不同的工资项目设置，以防工资制度的变动；\n\n点击[复制上月设置]按钮，然后改动，可以避免每月重复录入公式；\n\n"
             "天兰色内容是系统自动引用的内容，不可改动(打印宽度除外)；\n\n数值项目：A字头代码，如”出勤天数“、“请假天数”、”加班小时数“之类；\n\n"
             "金额项目：B字头代码，自定义的各种奖罚、增扣、税、合计、应发、实发等金额类项目；\n\n文字项目：T字头代码，主要用于说明性文字，如某条扣款的说明之类；\n\n"
             "公式写法：利用项目代码作变量，支持 + - * / 以及iif判断、round四舍五入等运算符。项目代码的引用顺序是单向的，后面的可以引用前面，反之不可；\n\n"
             "默认值说明：工资表生成时每个项目初始值一律为默认值，生成后，在工资表中可个别改变；\n\n打印宽度：单位是毫米。请参照各类纸张的尺寸；");
}

QString sheetHelpText()
{
    return s("表格的快捷菜单中有\"更新计算(F5键)\"功能，只有\"更新计算\"后才能看到计算结果。比如录入出勤天数，你可以逐行将所有员工的出勤天数录入完，"
             "然后一次成批执行\"更新计算\"；但是注意：如果你录入或修改了一行的数据，没经过\"更新计算\"操作，回过头再次修改时，系统会提示\"无法为更新定位行\"的错误讯息，"
             "表示系统只接受了第一次的修改。\n\n生成工资表以后，如果计件数据有改动，通过\"更新计算\"快捷菜单无法完成正确的计算结果，必须再次“初始化该月工资单”，"
             "初始化并不清除你已经录入的其它数据。\n\n[打印工资条]\n按所选月份的《工资项目设置》中设置进行工资条打印；\n");
}

} // namespace payroll
