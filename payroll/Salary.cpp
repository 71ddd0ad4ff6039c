#include "payroll/Salary.h"

#include "data/Gbk.h"
#include "data/Session.h"

#include <QHash>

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

bool mayChangeSalary(const CurrentLogin &login) { return login.rightType == 1 || login.isDbo(); }

QString noItemRightText() { return s("您没有设置工资项目的权限！"); }
QString noSheetRightText() { return s("您没有操作工资表的权限！"); }
QString copyFailedText() { return s("复制失败,请重试!"); }
QString generationFailedText() { return s("初始化失败，请稍候重试。"); }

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
        throw DbError(copyFailedText() + QLatin1Char('\n') + e.text(), e.kind());
    }
    return key;
}

namespace {

// One statement of the pass: the SQL for the item's value, with its binds.
struct Assignment
{
    QString code;
    QString valueSql;
    QVariantList binds;
    bool defaultOnly = false;
};

QList<Assignment> passOf(const Db &db, const QList<Item> &items, bool formulasOnly)
{
    QList<Assignment> out;
    for (const Item &raw : items) {
        if (raw.code == QLatin1String("B00") || raw.expression.trimmed().isEmpty())
            continue;
        const Item item = checkedItem(raw);
        if (item.expression.isEmpty())
            continue;
        const bool formula = isFormula(item.expression);
        if (formulasOnly && !formula)
            continue;
        Assignment a;
        a.code = item.code;
        a.defaultOnly = !formula;
        if (item.code.startsWith(QLatin1Char('T'))) {
            a.valueSql = s("?");
            a.binds << item.expression;
        } else {
            a.valueSql = Formula::parse(item.expression).sql(db.dialect().engine(), a.binds);
        }
        out << a;
    }
    return out;
}

} // namespace

void generateMonth(const Db &db, int year, int month, const std::function<void(int, int)> &progress)
{
    const QList<Item> items = monthItems(db, year, month);
    const QList<Assignment> pass = passOf(db, items, false); // refused before anything is written
    const QDate first(year, month, 1);
    const QDate last(year, month, first.daysInMonth());
    const int steps = 2 + int(pass.size());
    int done = 0;
    auto step = [&] {
        ++done;
        if (progress)
            progress(done, steps);
    };
    try {
        Transaction tx(db);
        db.run(s("INSERT INTO datSalary (year, month, staffID, B00) SELECT ?, ?, StaffID, 0 FROM objStaff st "
                 "WHERE Firedd=0 AND NOT EXISTS (SELECT 1 FROM datSalary d WHERE d.year=? AND d.month=? "
                 "AND d.staffID=st.StaffID)"),
               {year, month, year, month});
        step();
        // Every row of the month is reset, also those of workers who have left since: a second generation
        // never adds hand-entered pay again.
        db.run(s("UPDATE datSalary SET B00="
                 "COALESCE((SELECT sum(money) FROM datScan c WHERE c.staffID=datSalary.staffID AND c.dateD BETWEEN ? AND ?), 0)"
                 " + COALESCE((SELECT sum(money) FROM datHand h WHERE h.staffID=datSalary.staffID AND h.dateD BETWEEN ? AND ?), 0)"
                 " WHERE year=? AND month=?"),
               {first, last, first, last, year, month});
        step();
        for (const Assignment &a : pass) {
            QVariantList binds = a.binds;
            binds << year << month;
            db.run(s("UPDATE datSalary SET %1=%2 WHERE year=? AND month=?%3")
                       .arg(a.code, a.valueSql, a.defaultOnly ? s(" AND changedd=0") : QString()),
                   binds);
            step();
        }
        tx.commit();
    } catch (const DbError &e) {
        throw DbError(generationFailedText() + QLatin1Char('\n') + e.text(), e.kind());
    }
}

void recalcRow(const Db &db, int year, int month, int staffId)
{
    const QList<Assignment> pass = passOf(db, monthItems(db, year, month), true);
    Transaction tx(db);
    for (const Assignment &a : pass) {
        QVariantList binds = a.binds;
        binds << year << month << staffId;
        db.run(s("UPDATE datSalary SET %1=%2 WHERE year=? AND month=? AND staffID=?").arg(a.code, a.valueSql), binds);
    }
    tx.commit();
}

void markAll(const Db &db, int year, int month, bool print)
{
    db.run(s("UPDATE datSalary SET temprintt=? WHERE year=? AND month=?"), {print ? 1 : 0, year, month});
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

QString sheetNumber(const QVariant &value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (value.isNull() || !ok)
        return value.toString();
    QString text = QString::number(v, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text == QLatin1String("0") || text == QLatin1String("-0"))
        return {};
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    else if (text.startsWith(QLatin1String("-0.")))
        text.remove(1, 1);
    return text;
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
