/*
 * Keeps the month's salary items and the sheet they fill. It reads, normalizes and checks items,
 * holds the staff-code width, copies an earlier month's items, and provides the print marks, the
 * month's sums and the sheet as a display table. Most operations come twice: a Db version does the
 * work, and a Session version first checks the login's right and, for changes, writes the audit
 * entry. itemRows and sheetRows return row editors whose rules refuse new rows and key changes. A
 * saved sheet row is marked as hand-changed and then recalculated through recalcRow.
 */
#include "payroll/Salary.h"
#include "payroll/internal/SalaryDb.h"

#include "data/audit/Audit.h"

#include "data/rules/Collation.h"
#include "data/session/Rights.h"
#include "data/rules/Routines.h"

#include "data/rules/Gbk.h"
#include "data/session/Session.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>
#include <optional>

namespace payroll {

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// The text columns of the sheet hold 20 bytes of GBK text.
constexpr int textItemBytes = 20;
// defItem.expression holds 255 characters.
constexpr int expressionChars = 255;

// Appended to refusals of a formula or default, so the user sees the rule by which the text was
// read.
QString ruleText()
{
    return s("（含有字母A、B、a或b的内容按公式处理，其余按默认值处理）");
}
} // namespace

bool mayChangeSalary(const CurrentLogin &login) { return rights::allows(login, rights::Act::ChangeSalary); }

// An unknown code (kind None) gets an empty caption.
QString itemKindCaption(const QString &code)
{
    switch (itemKind(code)) {
    case ItemKind::Number:
        return s("数值");
    case ItemKind::Money:
        return s("金额类");
    case ItemKind::Text:
        return s("文字说明");
    case ItemKind::None:
        break;
    }
    return {};
}

QString noItemRightText() { return s("您没有设置工资项目的权限！"); }
QString noSheetRightText() { return s("您没有操作工资表的权限！"); }
QString copyFailedText() { return s("复制失败,请重试!"); }
QString generationFailedText() { return s("初始化失败，请稍候重试。"); }
// %1 and %2 are the year and month, and each is used twice in the text.
QString noItemsText()
{
    return s("%1年%2月还没有工资项目，工资表没有生成。请先在“工资设置”中选这个月，点击“复制上月设置”（命令行：qorvel-cli payroll copy-items %1 %2），"
             "需要时再改动，然后生成工资表。");
}
// generateMonth throws this as a Conflict and passes it on unwrapped.
QString monthBusyText() { return s("%1年%2月的工资正由其他用户生成，本次没有做任何改动。请等其完成后查看工资表，不必重新生成。"); }


// Codes are upper-cased on reading, so they match itemCodes() and the names the pass uses. The
// list is in ItemCode order, which is the order the pass works in.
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

// Normalizes one item and throws on the first rule it breaks, naming the code. It both checks a
// month before any write and cleans a grid row before it is saved.
Item checkedItem(Item item)
{
    // itemCode() maps the typed code to a known one; an empty result means there is no such item.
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
    // The column's own check would say only "公式或默认值太长", not whose.
    if (const qsizetype n = item.expression.trimmed().toUcs4().size(); n > expressionChars)
        throw DbError(s("%1的公式或默认值太长：最多%2个字符，现有%3个字符。").arg(item.code).arg(expressionChars).arg(n));
    // B00 keeps its name and width but never an expression, whatever was typed.
    if (item.code == QLatin1String("B00")) {
        item.expression.clear(); // the piece wage comes from the piece work
        return item;
    }
    const QString text = item.expression.trimmed();
    // A blank expression is accepted as it stands; the pass skips items whose expression trims to
    // nothing.
    if (text.isEmpty())
        return item;
    const bool text_item = itemKind(item.code) == ItemKind::Text;
    if (isFormula(text)) {
        if (text_item)
            throw DbError(s("%1是文字项目，只能有默认值；默认值“%2”含有字母A、B、a或b，会被当作公式%3。")
                              .arg(item.code, text, ruleText()));
        const Formula f = Formula::parse(text);
        if (!f.isValid())
            throw DbError(s("%1：%2%3").arg(item.code, refusalText(f.error()), ruleText()));
    } else if (text_item) {
        // Bytes are counted in GBK on the untrimmed text, where a Chinese character takes two: ten
        // Chinese characters fill the 20 bytes.
        if (gbk::width(item.expression) > textItemBytes)
            throw DbError(s("%1的默认值太长：文字项目最多%2个字节（一个汉字两个字节）。").arg(item.code).arg(textItemBytes));
        return item; // a text default stays as typed
    } else {
        // A numeric default must also parse as a valid expression; isFormula alone decides whether
        // it is treated as a formula or as a default.
        const Formula f = Formula::parse(text);
        if (!f.isValid())
            throw DbError(s("%1的默认值应是数字：%2%3").arg(item.code, refusalText(f.error()), ruleText()));
    }
    // A formula or numeric default is stored trimmed, unlike a text default.
    item.expression = text;
    return item;
}

void checkReadsEarlierItems(const Item &item)
{
    if (!isFormula(item.expression))
        return;
    // The month's pass works the items out in code order: a formula sees the items before it as this pass
    // leaves them, itself and the later ones as they were stored, so its figure would depend on how often
    // the row was saved.
    const qsizetype own = itemCodes().indexOf(item.code);
    for (const QString &read : Formula::parse(item.expression).codes())
        if (itemCodes().indexOf(read) >= own)
            throw DbError(s("%1的公式用到了%2：公式只能用排在它前面的项目（代码较小的项目，按A01…A05、B00…B15的顺序），"
                            "因为工资表按这个顺序逐项计算。")
                              .arg(item.code, read));
}

// The checked items are discarded; the first refusal propagates and stops the check.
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
    // wStaffCode holds one value. The update changes it, and a row is inserted only when the
    // update found none.
    if (db.run(s("UPDATE wStaffCode SET wValue=?"), {width}) == 0)
        db.run(s("INSERT INTO wStaffCode (wValue) VALUES (?)"), {width});
    tx.commit();
}

int totalPrintWidth(const Db &db, int year, int month)
{
    // sum() over a month without items is NULL, which toInt() turns into 0, leaving just the staff
    // width.
    const QVariant sum = db.scalar(s("SELECT sum(printWidth) FROM defItem WHERE year=? AND month=?"), {year, month});
    return sum.toInt() + staffCodeWidth(db);
}

int copyLastSettings(const Db &db, int year, int month)
{
    // Months are keyed 12*year+month. Returning 0 tells the Session version that nothing was
    // copied.
    if (year == 2004 && month == 1)
        return 0; // the base month is never overwritten
    // The nearest earlier month with at least two items, no further back than the base month; from a
    // month at or before the base month, simply the month before.
    const QVariant found = db.scalar(s("SELECT max(12*year+month) FROM defItem WHERE 12*year+month < ? "
                                       "AND 12*year+month > ? GROUP BY year, month HAVING count(*) >= 2 "
                                       "ORDER BY 1 DESC LIMIT 1"),
                                     {monthKey(year, month), baseMonthKey});
    // Example: for the month right after the base month, target−1 equals baseMonthKey, so that
    // month before is copied. Later months take the latest month in between that has two or more
    // items, or the base month when none has.
    const int target = monthKey(year, month);
    int key = target - 1;
    if (target - 1 > baseMonthKey)
        key = found.isNull() ? baseMonthKey : found.toInt();
    try {
        Transaction tx(db);
        // Delete and insert run in one transaction, so the month's items are replaced whole. A
        // source month without rows leaves the month without items.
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
    // This is the source month's key, which the caller splits back into year and month.
    return key;
}

void markAll(const Db &db, int year, int month, bool print)
{
    db.run(s("UPDATE datSalary SET temprintt=? WHERE year=? AND month=?"), {print ? 1 : 0, year, month});
}

std::pair<int, int> latestSheetMonth(const Db &db)
{
    QSqlQuery q = db.exec(s("SELECT year, month FROM datSalary ORDER BY year DESC, month DESC LIMIT 1"));
    // Returns (0, 0) when no sheet row exists.
    return q.next() ? std::pair{q.value(0).toInt(), q.value(1).toInt()} : std::pair{0, 0};
}

QVariantList monthSums(const Db &db, int year, int month)
{
    QStringList sums;
    // One sum per non-text code, in itemCodes() order; salarySheet pairs them back by that order.
    for (const QString &code : itemCodes())
        if (itemKind(code) != ItemKind::Text)
            sums << QStringLiteral("sum(%1)").arg(code);
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM datSalary WHERE year=? AND month=? GROUP BY year, month")
                              .arg(sums.join(QStringLiteral(", "))),
                          {year, month});
    QVariantList out;
    // GROUP BY yields no row for a month without sheet rows, so the list stays empty and no totals
    // are shown.
    if (q.next())
        for (int i = 0; i < sums.size(); ++i)
            out << q.value(i);
    return out;
}

// The Session reads check only the read right and then call the Db version.
QList<Item> monthItems(const Session &session, int year, int month)
{
    rights::require(session.login, rights::Act::ReadSalary);
    return monthItems(session.db, year, month);
}

int staffCodeWidth(const Session &session)
{
    rights::require(session.login, rights::Act::ReadSalary);
    return staffCodeWidth(session.db);
}

void logStaffCodeWidth(const Session &session, int before, int after)
{
    // An unchanged width writes no entry, so saving the same value again leaves the audit log
    // alone.
    if (before == after)
        return;
    audit::Entry e{QStringLiteral("setting.change"), s("工号宽度")};
    e.detail.insert(QStringLiteral("fields"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("wValue")},
                                                                     {QStringLiteral("caption"), s("工号宽度")},
                                                                     {QStringLiteral("before"), before},
                                                                     {QStringLiteral("after"), after}}});
    audit::append(session.db, session.login.user, e);
}

void setStaffCodeWidth(const Session &session, int width)
{
    if (!mayChangeSalary(session.login))
        throw DbError(noItemRightText());
    Transaction tx(session.db);
    // Read inside the transaction, so the entry's before value is the one being replaced.
    const int before = staffCodeWidth(session.db);
    setStaffCodeWidth(session.db, width);
    logStaffCodeWidth(session, before, width);
    tx.commit();
}

int totalPrintWidth(const Session &session, int year, int month)
{
    rights::require(session.login, rights::Act::ReadSalary);
    return totalPrintWidth(session.db, year, month);
}

int copyLastSettings(const Session &session, int year, int month)
{
    if (!mayChangeSalary(session.login))
        throw DbError(noItemRightText());
    const Db &db = session.db;
    Transaction tx(db);
    // The month's items and formulas as they were go into the entry whole: the copy replaces them.
    QJsonArray replaced;
    QSqlQuery q = db.exec(s("SELECT ItemCode, ItemName, expression, printWidth FROM defItem WHERE year=? AND month=? ORDER BY ItemCode"),
                          {year, month});
    while (q.next())
        replaced.append(QJsonObject{{QStringLiteral("ItemCode"), q.value(0).toString()}, {QStringLiteral("ItemName"), q.value(1).toString()},
                                    {QStringLiteral("expression"), q.value(2).toString()}, {QStringLiteral("printWidth"), q.value(3).toInt()}});
    // copyLastSettings opens its own Transaction inside this one. A result of 0 means the base
    // month, nothing copied, and no entry.
    const int from = copyLastSettings(db, year, month);
    if (from > 0) {
        audit::Entry e{QStringLiteral("items.copy"), s("%1年%2月 工资项目").arg(year).arg(month)};
        e.period = year * 100 + month;
        // from is 12*year+month. Subtracting 1 before dividing keeps December in its year: 12*y+12
        // gives (12*y+11)/12 = y and month 12.
        const int fromYear = (from - 1) / 12, fromMonth = from - 12 * fromYear;
        e.detail.insert(QStringLiteral("from"), s("%1年%2月").arg(fromYear).arg(fromMonth));
        e.detail.insert(QStringLiteral("rows"), db.scalar(s("SELECT count(*) FROM defItem WHERE year=? AND month=?"), {year, month}).toInt());
        if (!replaced.isEmpty())
            e.detail.insert(QStringLiteral("replaced"), replaced);
        audit::append(db, session.login.user, e);
    }
    // A commit failure gets the same wording as a copy failure, except when the outcome is
    // unknown.
    try {
        tx.commit();
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::OutcomeUnknown)
            throw;
        throw DbError(copyFailedText() + QLatin1Char('\n') + e.text(), e.kind());
    }
    return from;
}

namespace {
// A key column of a grid's row that the save would change: refused, naming what may not change.
void keepColumns(const RowStore &store, const RowStore::Row &values, const RowStore::Row &original,
                 std::initializer_list<const char *> columns, const QString &refusal)
{
    for (const char *name : columns) {
        // Columns are looked up by name in the store's shape and compared with
        // RowStore::sameValue; the first difference refuses the save.
        const int c = store.columnIndex(QString::fromLatin1(name));
        if (!RowStore::sameValue(values.value(c), original.value(c)))
            throw DbError(refusal);
    }
}
} // namespace

RowStore itemRows(const Session &session)
{
    RowStore store(session.db, s("defItem"));
    store.requireRight(session.login, rights::Act::ChangeSalary);
    const int code = store.columnIndex(s("ItemCode")), name = store.columnIndex(s("ItemName")),
              expression = store.columnIndex(s("expression")), width = store.columnIndex(s("printWidth"));
    // A copy of the store taken before the rules are set; the rule captures it only to look up
    // column indexes.
    const RowStore shape = store;
    store.setRules({[=](RowStore::Row &v, const RowStore::Row &original) {
                        // An empty original means a new row, and items come only from copying a
                        // month.
                        if (original.isEmpty())
                            throw DbError(s("工资项目随每个月而来（复制上月设置），不能在这里新增。"));
                        keepColumns(shape, v, original, {"year", "month", "ItemCode"}, s("工资项目的代码和年月不能改动。"));
                        // B00's name and expression stay fixed, matching checkedItem clearing its
                        // expression; only its print width may change here.
                        if (itemCode(original.value(code).toString()) == QLatin1String("B00") &&
                            (!RowStore::sameValue(v.value(name), original.value(name)) ||
                             !RowStore::sameValue(v.value(expression), original.value(expression))))
                            throw DbError(s("B00是计件工资，由系统按计件记录计算，只能改动它的打印宽度。"));
                        // The row is cleaned by the month check's rules and must read only earlier
                        // items, so its formula gives the same figure however often a row is
                        // saved.
                        const Item item = checkedItem({v.value(code).toString(), v.value(name).toString(),
                                                       v.value(expression).toString(), v.value(width).toInt()});
                        checkReadsEarlierItems(item);
                        v[name] = item.name;
                        // An empty expression is stored as NULL. An unnamed item also loses its
                        // expression and width, because checkedItem cleared them.
                        v[expression] = item.expression.isEmpty() ? QVariant() : QVariant(item.expression);
                        v[width] = item.printWidth;
                    },
                    {}});
    return store;
}

// Editing the sheet needs the right to change salary, while marking slips needs only the read
// right.
RowStore sheetRows(const Session &session)
{
    RowStore store(session.db, s("datSalary"));
    store.requireRight(session.login, rights::Act::ChangeSalary);
    const int year = store.columnIndex(s("year")), month = store.columnIndex(s("month")), staff = store.columnIndex(s("staffID")),
              changed = store.columnIndex(s("changedd")), print = store.columnIndex(s("temprintt"));
    const RowStore shape = store;
    store.setRules({[=](RowStore::Row &v, const RowStore::Row &original) {
                        if (original.isEmpty())
                            throw DbError(s("工资表的行由“初始化该月工资表”生成，不能在这里新增。"));
                        keepColumns(shape, v, original, {"year", "month", "staffID"}, s("工资表一行的员工和年月不能改动。"));
                        // A typed value stays through the next generation; a print mark is no typed value.
                        for (int c = 0; c < v.size(); ++c)
                            if (c != print && c != changed && !RowStore::sameValue(v.value(c), original.value(c))) {
                                // changedd=1 makes later passes keep this row's default-only items
                                // as typed (CASE WHEN changedd=0), while formulas are still worked
                                // out.
                                v[changed] = 1;
                                break;
                            }
                    },
                    [=](const Db &db, const RowStore::Row &written) {
                        // Right after the write the row is recalculated, so formulas that read the
                        // typed values show their new figures.
                        recalcRow(db, written.value(year).toInt(), written.value(month).toInt(), written.value(staff).toInt());
                    }});
    return store;
}

std::pair<int, int> latestSheetMonth(const Session &session)
{
    rights::require(session.login, rights::Act::ReadSalary);
    return latestSheetMonth(session.db);
}

QVariantList monthSums(const Session &session, int year, int month)
{
    rights::require(session.login, rights::Act::ReadSalary);
    return monthSums(session.db, year, month);
}

QHash<int, QString> staffCodes(const Session &session, int year, int month)
{
    rights::require(session.login, rights::Act::ReadSalary);
    return staffCodes(session.db, year, month);
}

// The login's user is recorded as the actor in the generation's audit entry.
void generateMonth(const Session &session, int year, int month, const std::function<void(int, int)> &progress)
{
    rights::require(session.login, rights::Act::ChangeSalary);
    generateMonth(session.db, year, month, progress, session.login.user);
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
    // Matched without regard to case. Codes of any kind other than text, unknown codes included,
    // are shown as numbers.
    if (code.compare(QLatin1String("temprintt"), Qt::CaseInsensitive) == 0)
        return ResultColumn::flag(code, caption);
    if (itemKind(code) == ItemKind::Text)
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
    // Rows are read in staffID order and then sorted by staff-code text under the collation, the
    // same order the slips use.
    QSqlQuery q = db.exec(QStringLiteral("SELECT %1 FROM datSalary a JOIN objStaff b ON a.staffID=b.StaffID "
                                         "WHERE a.year=? AND a.month=? ORDER BY a.staffID")
                              .arg(selected.join(QStringLiteral(", "))),
                          {year, month});
    // One value per column: the staff code, each field, then the print mark.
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
        // sums follows the non-text codes in itemCodes() order. Taking its first sums.size() codes
        // pairs them correctly only while every text code comes after the numeric ones. Text
        // fields get a null total, the staff cell stays empty, and the print column gets no entry.
        const QStringList numeric = itemCodes().mid(0, sums.size());
        ResultTable::Row totals{QVariant()};
        for (const QString &code : fields)
            totals << (numeric.contains(code) ? sums.value(int(numeric.indexOf(code))) : QVariant());
        sheet.setTotals(s("合计"), totals);
    }
    return sheet;
}

// Maps staffID to staff code for the month's sheet rows; a worker without a row that month is not
// in the map.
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
