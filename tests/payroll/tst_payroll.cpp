#include "tests/support/TestMain.h"

#include "data/engine/DbError.h"
#include "data/session/Session.h"
#include "payroll/Formula.h"
#include "payroll/PaySlip.h"
#include "payroll/Salary.h"
#include "payroll/internal/SalaryDb.h"
#include "payroll/SalaryAnalyses.h"
#include "tests/support/TestDb.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace payroll;

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// Two workers in 车缝, one who has left; an order with one printed step (price 2) and one by hand (price 3);
// a bundle of 10 pieces.
struct Shop
{
    Db db;
    int wang, li, gone, make, bundle;

    explicit Shop(const Db &d) : db(d)
    {
        const int sew = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
        wang = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), sew}, {s("GroupNo"), 1}}).toInt();
        li = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李四")}, {s("DeptID"), sew}, {s("GroupNo"), 2}}).toInt();
        gone = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("张三")}, {s("DeptID"), sew}, {s("GroupNo"), 2}}).toInt();
        make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}}).toInt();
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("price"), 2}, {s("printt"), 1}});
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 2}, {s("price"), 3}, {s("printt"), 0}});
        bundle = schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("Qty"), 10}}).toInt();
    }
    void scan(int staff, const QDate &day) // 10 pieces at 2: 20
    {
        db.run(s("INSERT INTO datScan (staffID, dateD, bindID, PorderID, rate) VALUES (?, ?, ?, 1, 1)"), {staff, day, bundle});
    }
    void hand(int staff, const QDate &day, int qty) // at 3 a piece
    {
        db.run(s("INSERT INTO datHand (staffID, dateD, MakeID, PorderID, qty, rate) VALUES (?, ?, ?, 2, ?, 1)"),
               {staff, day, make, qty});
    }
    void leave(int staff) { db.run(s("UPDATE objStaff SET Firedd=1 WHERE StaffID=?"), {staff}); }
    QVariant value(int staff, const char *column, int year = 2026, int month = 3) const
    {
        return db.scalar(s("SELECT %1 FROM datSalary WHERE staffID=? AND year=? AND month=?").arg(QLatin1String(column)),
                         {staff, year, month});
    }
    // Sets the month's items: every code unnamed except those given as code → expression.
    void items(int year, int month, const QList<QPair<QString, QString>> &named)
    {
        db.run(s("DELETE FROM defItem WHERE year=? AND month=?"), {year, month});
        for (const QString &code : itemCodes()) {
            QString name, expr;
            for (const auto &p : named)
                if (p.first == code) {
                    name = code + s("名");
                    expr = p.second;
                }
            schema::insert(db, s("defItem"), {{s("year"), year}, {s("month"), month}, {s("ItemCode"), code}, {s("ItemName"), name},
                                     {s("expression"), expr}, {s("printWidth"), name.isEmpty() ? 0 : 10}});
        }
    }
    int itemCount(int year, int month) const
    {
        return db.scalar(s("SELECT count(*) FROM defItem WHERE year=? AND month=?"), {year, month}).toInt();
    }
};

} // namespace

class TestPayroll : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_serial = 0;

    Db fresh()
    {
        QFETCH(QString, backend);
        return createTestDatabase(backend, m_dir.path(), QStringLiteral("pay%1").arg(++m_serial));
    }

private slots:
    // Every public action of the payroll checks the login's right itself: changing items, the staff-code
    // width and the sheet for type 1 and the administrator; reading them (and marking slips to print) for
    // every type but 0. A refused action leaves the database exactly as it was.
    void actionsCheckRights_data() { addBackendRows(); }
    void actionsCheckRights()
    {
        const Db db = fresh();
        payroll::copyLastSettings(db, 2026, 11);
        schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}});
        payroll::generateMonth(db, 2026, 11);
        const auto contents = [&] {
            QStringList out;
            for (const char *table : {"defItem", "datSalary", "wStaffCode"}) {
                QSqlQuery q = db.exec(s("SELECT * FROM %1").arg(QLatin1String(table)));
                while (q.next()) {
                    QStringList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i).toString();
                    out << row.join(QLatin1Char('|'));
                }
            }
            out.sort();
            return out;
        };
        // A grid's save of one row of `store`: `column` set to `value` on the row whose `key` is `keyValue`.
        const auto saveRow = [](RowStore store, const RowScope &scope, const char *key, const QVariant &keyValue,
                                const char *column, const QVariant &value) {
            store.setScope(scope);
            for (const RowStore::Row &row : store.select())
                if (RowStore::sameValue(row.value(store.columnIndex(QLatin1String(key))), keyValue)) {
                    RowStore::Row changed = row;
                    changed[store.columnIndex(QLatin1String(column))] = value;
                    store.update(row, changed);
                    return;
                }
            QFAIL("no such row");
        };
        const RowScope items{{{s("year"), 2026}, {s("month"), 11}}, {s("ItemCode")}};
        const RowScope sheet{{{s("year"), 2026}, {s("month"), 11}}, {s("staffID")}};
        const int wang = db.scalar(s("SELECT StaffID FROM objStaff WHERE StaffCode=?"), {s("王小明")}).toInt();
        int serial = 0;
        const struct
        {
            const char *name;
            bool writes; // else it reads
            std::function<void(const Session &)> run;
        } actions[] = {
            {"generate", true, [](const Session &x) { generateMonth(x, 2026, 11); }},
            {"copy items", true, [](const Session &x) { copyLastSettings(x, 2026, 12); }},
            {"staff-code width", true, [&](const Session &x) { setStaffCodeWidth(x, 20 + ++serial); }},
            {"save an item", true, [&](const Session &x) { saveRow(itemRows(x), items, "ItemCode", s("B01"), "ItemName", s("奖金%1").arg(++serial)); }},
            {"save a sheet row", true, [&](const Session &x) { saveRow(sheetRows(x), sheet, "staffID", wang, "A01", ++serial); }},
            {"mark slips", false, [&](const Session &x) { markAll(x, 2026, 11, ++serial % 2); }},
            {"sheet", false, [](const Session &x) { salarySheet(x, 2026, 11); }},
            {"items", false, [](const Session &x) { monthItems(x, 2026, 11); }},
            {"widths", false, [](const Session &x) { staffCodeWidth(x); totalPrintWidth(x, 2026, 11); }},
            {"sums and codes", false, [](const Session &x) { monthSums(x, 2026, 11); staffCodes(x, 2026, 11); latestSheetMonth(x); }},
            {"analyses", false, [](const Session &x) { groupAverages(x, 2026, 11, s("B00")); gradeBands(x, 2026, 11, s("B00")); }},
        };
        for (const int type : {-1, 0, 1, 2}) {
            const Session session{db, CurrentLogin{type < 0 ? s("dbo") : s("clerk"), type}};
            for (const auto &a : actions) {
                const bool allowed = a.writes ? (type == -1 || type == 1) : type != 0;
                const QStringList before = contents();
                QString refusal;
                try {
                    a.run(session);
                } catch (const DbError &e) {
                    refusal = e.text();
                }
                QVERIFY2(refusal.isEmpty() == allowed, qPrintable(QStringLiteral("%1 by type %2: %3").arg(QLatin1String(a.name)).arg(type).arg(refusal)));
                if (!allowed)
                    QVERIFY2(contents() == before, a.name);
            }
        }
    }

    // Saving a grid row is the core's action: an item keeps its code, B00 its name and formula (its print
    // width may change), an unnamed item loses its formula; a sheet row saved with typed values is marked
    // as typed and recomputed in the same save, a print mark alone is no typed value.
    void gridSavesAreActions_data() { addBackendRows(); }
    void gridSavesAreActions()
    {
        Shop shop(fresh());
        shop.items(2026, 3, {{s("B00"), QString()}, {s("A01"), s("26")}, {s("B01"), s("100")}, {s("B02"), s("B01+A01")}});
        generateMonth(shop.db, 2026, 3);
        const Session session{shop.db, administratorLogin()};
        RowStore items = itemRows(session);
        items.setScope({{{s("year"), 2026}, {s("month"), 3}}, {s("ItemCode")}});
        const auto itemRow = [&](const char *code) {
            for (const RowStore::Row &r : items.select())
                if (r.value(items.columnIndex(s("ItemCode"))).toString() == QLatin1String(code))
                    return r;
            return RowStore::Row();
        };
        const auto edit = [&](const char *code, const char *column, const QVariant &value) {
            const RowStore::Row row = itemRow(code);
            RowStore::Row changed = row;
            changed[items.columnIndex(QLatin1String(column))] = value;
            QString refusal;
            try {
                items.update(row, changed);
            } catch (const DbError &e) {
                refusal = e.text();
            }
            return refusal;
        };
        QVERIFY(edit("B00", "ItemName", s("工资")).contains(s("B00")));
        // A formula reads the items before it only: itself or a later item would give a figure that depends
        // on how often the row was saved.
        QVERIFY(edit("B01", "expression", s("round(B02*0.1,2)")).startsWith(s("B01的公式用到了B02")));
        QVERIFY(edit("B02", "expression", s("B02+1")).startsWith(s("B02的公式用到了B02")));
        QCOMPARE(edit("B02", "expression", s("round(B01*0.1,2)+A01+B00")), QString());
        QCOMPARE(edit("B02", "expression", s("B01+A01")), QString());
        QVERIFY(edit("B00", "expression", s("1")).contains(s("B00")));
        QVERIFY(edit("B01", "ItemCode", s("B09")).contains(s("代码")));
        QVERIFY(edit("B02", "expression", s("B01+")).contains(s("B02")));
        QCOMPARE(edit("B00", "printWidth", 22), QString());
        QCOMPARE(itemRow("B00").value(items.columnIndex(s("printWidth"))).toInt(), 22);
        QCOMPARE(edit("B03", "expression", s("5")), QString()); // unnamed: nothing to compute
        QVERIFY(itemRow("B03").value(items.columnIndex(s("expression"))).isNull());

        RowStore sheet = sheetRows(session);
        sheet.setScope({{{s("year"), 2026}, {s("month"), 3}}, {s("staffID")}});
        const auto sheetRow = [&](int staff) {
            for (const RowStore::Row &r : sheet.select())
                if (r.value(sheet.columnIndex(s("staffID"))).toInt() == staff)
                    return r;
            return RowStore::Row();
        };
        const auto save = [&](int staff, const char *column, const QVariant &value) {
            const RowStore::Row row = sheetRow(staff);
            RowStore::Row changed = row;
            changed[sheet.columnIndex(QLatin1String(column))] = value;
            sheet.update(row, changed);
        };
        save(shop.wang, "temprintt", 0);
        QCOMPARE(shop.value(shop.wang, "changedd").toInt(), 0);
        save(shop.wang, "A01", 20);
        QCOMPARE(shop.value(shop.wang, "changedd").toInt(), 1);
        QCOMPARE(shop.value(shop.wang, "B02").toDouble(), 120.0); // recomputed in the save
        // A new default reaches the row whose print mark alone was changed, not the typed one.
        save(shop.li, "temprintt", 0);
        shop.db.run(s("UPDATE defItem SET expression=? WHERE year=2026 AND month=3 AND ItemCode=?"), {s("200"), s("B01")});
        generateMonth(shop.db, 2026, 3);
        QCOMPARE(shop.value(shop.li, "B01").toDouble(), 200.0);
        QCOMPARE(shop.value(shop.wang, "A01").toDouble(), 20.0);
    }

    // A month without items is not generated: the refusal says how to make them; copying them first works.
    void generationNeedsItems_data() { addBackendRows(); }
    void generationNeedsItems()
    {
        Shop shop(fresh());
        const Session session{shop.db, administratorLogin()};
        shop.db.run(s("DELETE FROM defItem WHERE year=2026 AND month=4"));
        try {
            generateMonth(session, 2026, 4);
            QFAIL("generated");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains(s("复制上月设置")) && e.text().contains(s("copy-items 2026 4")), qPrintable(e.text()));
        }
        QCOMPARE(shop.db.scalar(s("SELECT count(*) FROM datSalary WHERE year=2026 AND month=4")).toInt(), 0);
        QVERIFY(copyLastSettings(session, 2026, 4) > 0);
        generateMonth(session, 2026, 4);
        QVERIFY(shop.db.scalar(s("SELECT count(*) FROM datSalary WHERE year=2026 AND month=4")).toInt() > 0);
    }

    // Pay slips come out in the salary sheet's order (陈红霞, 高海燕, 高敏 by pinyin, not by code point).
    void slipsInTheSheetsOrder_data() { addBackendRows(); }
    void slipsInTheSheetsOrder()
    {
        const Db db = fresh();
        payroll::copyLastSettings(db, 2026, 11);
        for (const char *name : {"高敏", "陈红霞", "高海燕"}) {
            const int staff = schema::insert(db, s("objStaff"), {{s("StaffCode"), s(name)}}).toInt();
            db.run(s("INSERT INTO datSalary (year, month, staffID, temprintt) VALUES (2026, 11, ?, 1)"), {staff});
        }
        const ResultTable slips = payroll::slipRows(db, 2026, 11);
        const ResultTable sheet = payroll::salarySheet(db, 2026, 11);
        QStringList slipOrder, sheetOrder;
        for (int r = 0; r < slips.rowCount(); ++r)
            slipOrder << slips.text(r, 0);
        for (int r = 0; r < sheet.rowCount(); ++r)
            sheetOrder << sheet.text(r, 0);
        QCOMPARE(slipOrder, (QStringList{s("陈红霞"), s("高海燕"), s("高敏")}));
        QCOMPARE(slipOrder, sheetOrder);
    }

    // Accepted texts with the value they give over a row holding A01=26, A02=0, A03=2.5, B01=100, B02=40,
    // B03=0; refused texts with the token they point at. Evaluated on both engines from the generated SQL.
    void formulas_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");  // when accepted
        QTest::addColumn<QString>("token"); // the offending token; empty when accepted
        for (const QString &b : configuredBackends()) {
            const auto row = [&](const char *name) { return &QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(name))); };
            *row("precedence") << b << s("B01+B02*2") << 180.0 << QString();
            *row("brackets, any case") << b << s("(b01 + b02) * 2") << 280.0 << QString();
            *row("decimals") << b << s("a03*8.5") << 21.25 << QString();
            *row("leading point") << b << s(".5*B01") << 50.0 << QString();
            *row("unary minus") << b << s("-B02+-(-1)") << -39.0 << QString();
            *row("division not integer") << b << s("B02/3*3") << 40.0 << QString();
            *row("whole numbers divide exactly") << b << s("7/2+A01") << 29.5 << QString();
            *row("division by zero gives 0") << b << s("B01/B03+1") << 1.0 << QString();
            *row("division by constant zero") << b << s("B01/0") << 0.0 << QString();
            *row("iif true") << b << s("iif(A02=0,50,0)") << 50.0 << QString();
            *row("iif false, <>") << b << s("IIF(A02<>0, 50, B02)") << 40.0 << QString();
            *row("iif >=, nested") << b << s("iif(A01>=26,iif(B01<100,1,2),3)") << 2.0 << QString();
            *row("iif !=") << b << s("iif(B01!=100,1,0)") << 0.0 << QString();
            *row("round") << b << s("round(B01/3,2)") << 33.33 << QString();
            *row("round half away from zero") << b << s("round(A03,0)-round(0-A03,0)") << 6.0 << QString();
            *row("statement separator") << b << s("1;drop table datSalary") << 0.0 << s(";");
            *row("quote") << b << s("B01'") << 0.0 << s("'");
            *row("sub-select") << b << s("(select 1)") << 0.0 << s("select");
            *row("comment") << b << s("B01--") << 0.0 << s("--");
            *row("block comment") << b << s("B01/*x*/") << 0.0 << s("/*");
            *row("unknown code") << b << s("B01+B16") << 0.0 << s("B16");
            *row("text item") << b << s("B01+T01") << 0.0 << s("T01");
            *row("function not listed") << b << s("abs(B01)") << 0.0 << s("abs");
            *row("column of another table") << b << s("staffID*B01") << 0.0 << s("staffID");
            *row("missing bracket") << b << s("(B01+1") << 0.0 << QString();
            *row("trailing operator") << b << s("B01+") << 0.0 << QString();
            *row("comparison outside iif") << b << s("B01>1") << 0.0 << s(">");
            *row("round places not whole") << b << s("round(B01,1.5)") << 0.0 << s("1.5");
            *row("round places from an item") << b << s("round(B01,A01)") << 0.0 << s("A01");
            *row("two points") << b << s("1.2.3") << 0.0 << s("1.2.");
            *row("letters after a number") << b << s("2B01") << 0.0 << s("2B");
            *row("empty") << b << s("  ") << 0.0 << QString();
            // Nesting and length are bounded: the parser and what walks the tree keep to a small stack.
            // The refusal says "括号、函数或正负号…最多40层": forty levels of them pass, a forty-first does not
            // (a sign inside forty brackets is one).
            *row("40 brackets deep") << b << QString(40, QLatin1Char('(')) + s("B01") + QString(40, QLatin1Char(')')) << 100.0 << QString();
            *row("41 brackets deep") << b << QString(41, QLatin1Char('(')) + s("B01") + QString(41, QLatin1Char(')')) << 0.0 << s("B01");
            *row("40 brackets and a sign") << b << QString(40, QLatin1Char('(')) + s("-B01") + QString(40, QLatin1Char(')')) << 0.0 << s("B01");
            *row("brackets too deep") << b << QString(20000, QLatin1Char('(')) + s("1") + QString(20000, QLatin1Char(')')) << 0.0 << s("(");
            *row("signs too deep") << b << s("- ").repeated(20000) + s("1") << 0.0 << s("-");
            *row("round too deep") << b << s("round(").repeated(5000) + s("1") + s(",0)").repeated(5000) << 0.0 << s("round");
            *row("chain too long") << b << s("1") + s("+1").repeated(10000) << 0.0 << s("+");
        }
    }
    void formulas()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(QString, token);
        const bool refused = !token.isEmpty() || QByteArray(QTest::currentDataTag()).contains("missing") ||
                             QByteArray(QTest::currentDataTag()).contains("trailing") ||
                             QByteArray(QTest::currentDataTag()).contains("empty");
        const Formula f = Formula::parse(text);
        if (refused) {
            QVERIFY2(!f.isValid(), "accepted");
            QVERIFY(f.error().isError());
            if (!token.isEmpty()) {
                QCOMPARE(f.error().token, token);
                QCOMPARE(text.mid(f.error().position, token.size()), token);
                QVERIFY(refusalText(f.error()).contains(token));
            }
            return;
        }
        QVERIFY2(f.isValid(), qPrintable(refusalText(f.error())));
        Shop shop(fresh());
        shop.db.run(s("INSERT INTO datSalary (year, month, staffID, A01, A02, A03, B01, B02, B03) VALUES (2026, 3, ?, 26, 0, 2.5, 100, 40, 0)"),
                    {shop.wang});
        QVariantList binds;
        const QString sql = f.sql(shop.db.dialect().engine(), binds);
        QVERIFY(!sql.contains(QLatin1Char('\'')));
        binds << shop.wang;
        // Through an UPDATE, as the pass runs it, into a money column.
        shop.db.run(s("UPDATE datSalary SET B15=%1 WHERE staffID=?").arg(sql), binds);
        QCOMPARE(qRound64(shop.value(shop.wang, "B15").toDouble() * 100), qRound64(value * 100));
    }

    // However a formula nests, the deepest one the items form accepts is one the month's pass can run (the
    // embedded engine's SQL parser has a small fixed stack), and one level more is refused with a reason.
    void formulaDepthAtTheLimit_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        const struct
        {
            const char *name, *open, *close;
        } shapes[] = {{"signs", "-(", ")"},
                      {"round", "round(", ",2)"},
                      {"round of a negation", "round(-", ",2)"},
                      {"division's right side", "1/(", ")"},
                      {"division's left side", "(", "/2)"},
                      {"sum's right side", "1+(", ")"},
                      {"chain of sums", "", "+1"},
                      {"iif's condition", "iif(", ">0,1,0)"},
                      {"iif's comparison's right side", "iif(0<", ",1,0)"},
                      {"iif's first branch", "iif(A01>0,", ",0)"},
                      {"iif's second branch", "iif(A01>0,0,", ")"}};
        for (const QString &b : configuredBackends())
            for (const auto &shape : shapes)
                QTest::newRow(qPrintable(b + QLatin1Char(' ') + QLatin1String(shape.name)))
                    << b << QString::fromUtf8(shape.open) << QString::fromUtf8(shape.close);
    }
    void formulaDepthAtTheLimit()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        const auto nested = [&](int n) { return open.repeated(n) + s("B01") + close.repeated(n); };
        int deepest = 0;
        while (deepest < 200 && Formula::parse(nested(deepest + 1)).isValid())
            ++deepest;
        QVERIFY2(deepest >= 8 && deepest < 200, qPrintable(QString::number(deepest))); // room for any real formula
        const Formula past = Formula::parse(nested(deepest + 1));
        QVERIFY(refusalText(past.error()).contains(s("太复杂")) || refusalText(past.error()).contains(s("嵌套太深")));

        Shop shop(fresh());
        shop.items(2026, 3, {{s("A01"), s("26")}, {s("B01"), s("5")}, {s("B02"), nested(deepest)}});
        generateMonth(shop.db, 2026, 3);
        QVERIFY(!shop.value(shop.wang, "B02").isNull());
    }

    // What the items form saves: the unnamed rule, B00, and expressions that would fail the pass refused with
    // a message that names the item, the rule and the offending token.
    void itemRules()
    {
        Item unnamed = checkedItem({s("B05"), s(" "), s("B01*2"), 12});
        QVERIFY(unnamed.name.isEmpty() && unnamed.expression.isEmpty());
        QCOMPARE(unnamed.printWidth, 0);
        QCOMPARE(checkedItem({s("B00"), s("计件"), s("B01"), 18}).expression, QString());
        QCOMPARE(checkedItem({s("T01"), s("说明"), s("扣伙食费"), 30}).expression, s("扣伙食费"));
        QCOMPARE(checkedItem({s("b10"), s("应发"), s(" B00+B01 "), 18}).expression, s("B00+B01"));
        QCOMPARE(checkedItem({s("A01"), s("出勤"), s("26"), 14}).expression, s("26"));
        const struct
        {
            Item item;
            const char *says;
        } refused[] = {
            {{s("T01"), s("银行"), s("Bank"), 30}, "含有字母A、B、a或b"},
            {{s("B01"), s("奖金"), s("Bank"), 10}, "“Bank”"},
            {{s("A02"), s("请假"), s("两天"), 10}, "默认值应是数字"},
            {{s("B02"), s("扣款"), s("B01;delete from datSalary"), 10}, "“;”"},
            {{s("T02"), s("说明"), s("一二三四五六七八九十一"), 10}, "太长"},
            {{s("B03"), s("补贴"), s("5"), -1}, "负数"},
            {{s("B04"), s("补贴"), QString(40, QLatin1Char('(')) + s("-1") + QString(40, QLatin1Char(')')), 10}, "正负号嵌套太深"},
            {{s("B05"), s("补贴"), s("1+").repeated(128) + s("1"), 10}, "最多255个字符"},
        };
        for (const auto &r : refused) {
            try {
                checkedItem(r.item);
                QFAIL(qPrintable(r.item.expression + s(" accepted")));
            } catch (const DbError &e) {
                QVERIFY2(e.text().contains(s(r.says)), qPrintable(e.text()));
                QVERIFY2(e.text().contains(r.item.code), qPrintable(e.text()));
            }
        }
    }

    void copySettings_data() { addBackendRows(); }
    // The search back for a month with at least two items, never past January 2004, in one transaction.
    void copySettings()
    {
        Shop shop(fresh());
        const Db &db = shop.db;
        QCOMPARE(shop.itemCount(2004, 1), 26);
        shop.items(2006, 1, {{s("B01"), s("B00*2")}});
        db.run(s("INSERT INTO defItem (year, month, ItemCode, ItemName) VALUES (2006, 2, 'B01', 'x')")); // one row: no settings
        shop.items(2006, 3, {{s("B05"), s("1")}});
        QCOMPARE(copyLastSettings(db, 2006, 3), monthKey(2006, 1));
        QCOMPARE(shop.itemCount(2006, 3), 26);
        QCOMPARE(db.scalar(s("SELECT expression FROM defItem WHERE year=2006 AND month=3 AND ItemCode='B01'")).toString(), s("B00*2"));
        QCOMPARE(db.scalar(s("SELECT ItemName FROM defItem WHERE year=2006 AND month=3 AND ItemCode='B05'")).toString(), QString());
        // Nothing between: back to the base month.
        QCOMPARE(copyLastSettings(db, 2005, 6), baseMonthKey);
        QCOMPARE(db.scalar(s("SELECT ItemName FROM defItem WHERE year=2005 AND month=6 AND ItemCode='A01'")).toString(), s("出勤天数"));
        // An empty base month leaves the month empty.
        db.run(s("DELETE FROM defItem WHERE year=2004 AND month=1"));
        QCOMPARE(copyLastSettings(db, 2004, 9), baseMonthKey);
        QCOMPARE(shop.itemCount(2004, 9), 0);
        // Into the base month: nothing.
        shop.items(2004, 1, {{s("A01"), s("26")}});
        QCOMPARE(copyLastSettings(db, 2004, 1), 0);
        QCOMPARE(shop.itemCount(2004, 1), 26);
        // Before the base month: the month just before, whatever it holds.
        db.run(s("INSERT INTO defItem (year, month, ItemCode, ItemName) VALUES (2003, 4, 'B01', 'x')"));
        QCOMPARE(copyLastSettings(db, 2003, 5), monthKey(2003, 4));
        QCOMPARE(shop.itemCount(2003, 5), 1);
        // The staff-code width is not touched, and is the total alone for a month without widths.
        QCOMPARE(totalPrintWidth(db, 2001, 1), 20);
        QCOMPARE(totalPrintWidth(db, 2006, 3), 20 + 10);
        setStaffCodeWidth(db, 30);
        QCOMPARE(totalPrintWidth(db, 2006, 3), 30 + 10);
    }

    void generation_data() { addBackendRows(); }
    // Piece pay of the month from scans and hand entry; left workers; formulas in code order; defaults.
    void generation()
    {
        Shop shop(fresh());
        const Db &db = shop.db;
        shop.items(2026, 3, {{s("A01"), s("26")}, {s("B05"), s("B13+1")}, {s("B11"), s("100")}, {s("B12"), s("B00/10")},
                             {s("B13"), s("B11-B12")}, {s("B15"), s("b13*2")}, {s("T01"), s("扣'伙食")}});
        shop.scan(shop.wang, QDate(2026, 3, 1));  // first day
        shop.hand(shop.wang, QDate(2026, 3, 31), 2); // last day: 6
        shop.hand(shop.wang, QDate(2026, 4, 1), 50); // next month: not counted
        shop.hand(shop.gone, QDate(2026, 3, 5), 1);
        // The worker who leaves has a row from before he left.
        db.run(s("INSERT INTO datSalary (year, month, staffID) VALUES (2026, 3, ?)"), {shop.gone});
        shop.leave(shop.gone);
        int steps = 0;
        generateMonth(db, 2026, 3, [&](int done, int all) { steps = all; QVERIFY(done <= all); });
        QCOMPARE(steps, 2);
        QCOMPARE(shop.value(shop.wang, "B00").toDouble(), 26.0);
        QCOMPARE(shop.value(shop.li, "B00").toDouble(), 0.0);
        QCOMPARE(shop.value(shop.gone, "B00").toDouble(), 3.0);
        QCOMPARE(shop.value(shop.wang, "B12").toDouble(), 2.6);
        QCOMPARE(shop.value(shop.wang, "B13").toDouble(), 97.4);
        QCOMPARE(shop.value(shop.wang, "B15").toDouble(), 194.8); // uses the new B13
        QCOMPARE(shop.value(shop.wang, "B05").toDouble(), 1.0);   // B13 as it was before the pass
        QCOMPARE(shop.value(shop.wang, "T01").toString(), s("扣'伙食"));
        QCOMPARE(shop.value(shop.wang, "A01").toDouble(), 26.0);
        // A row saved from the grid keeps its typed default; formulas still apply.
        db.run(s("UPDATE datSalary SET A01=20, B11=50, changedd=1 WHERE staffID=? AND year=2026 AND month=3"), {shop.li});
        shop.scan(shop.li, QDate(2026, 3, 15));
        generateMonth(db, 2026, 3);
        QCOMPARE(shop.value(shop.li, "A01").toDouble(), 20.0);
        QCOMPARE(shop.value(shop.li, "B11").toDouble(), 50.0);
        QCOMPARE(shop.value(shop.li, "B13").toDouble(), 48.0);
        // A second generation pays the left worker's hand work once, and gives a left worker no new row.
        QCOMPARE(shop.value(shop.gone, "B00").toDouble(), 3.0);
        QCOMPARE(shop.value(shop.gone, "B00", 2026, 4), QVariant());
        shop.items(2026, 4, {{s("B00"), QString()}});
        generateMonth(db, 2026, 4);
        QCOMPARE(shop.value(shop.gone, "B00", 2026, 4), QVariant());
        QCOMPARE(shop.value(shop.wang, "B00", 2026, 4).toDouble(), 150.0);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datSalary WHERE year=2026 AND month=4")).toInt(), 2);
        // Row recalculation: one worker's formulas only.
        db.run(s("UPDATE datSalary SET B11=10 WHERE year=2026 AND month=3"));
        recalcRow(db, 2026, 3, shop.wang);
        QCOMPARE(shop.value(shop.wang, "B13").toDouble(), 7.4);
        QCOMPARE(shop.value(shop.li, "B13").toDouble(), 48.0);
        markAll(db, 2026, 3, true);
        QCOMPARE(db.scalar(s("SELECT sum(temprintt) FROM datSalary WHERE year=2026 AND month=3")).toInt(), 3);
    }

    // Two users generate one month at once on a server: the second is told that the month is being generated
    // by another and nothing of his changes anything; once the first is done the month generates again.
    void simultaneousGenerations_data() { addServerRows(); }
    void simultaneousGenerations()
    {
        QORVEL_REQUIRE_SERVER();
        const QString name = QStringLiteral("pay%1").arg(++m_serial), otherName = name + QStringLiteral("b");
        Shop shop(createTestDatabase(s("postgres"), m_dir.path(), name));
        shop.items(2026, 3, {{s("B01"), s("5")}});
        shop.scan(shop.wang, QDate(2026, 3, 2));
        {
            Db other = Db::open(testServerSpec(name), otherName);
            // Without the claim the second would wait on the first one's rows; a test must not wait forever.
            other.execDdl(s("SET lock_timeout = '5s'"));
            {
                Transaction first(shop.db);
                generateMonth(shop.db, 2026, 3);
                QString message;
                try {
                    generateMonth(other, 2026, 3);
                } catch (const DbError &e) {
                    message = e.text();
                }
                QCOMPARE(message, monthBusyText().arg(2026).arg(3));
                first.commit();
            }
            QCOMPARE(shop.value(shop.wang, "B00").toDouble(), 20.0);
            shop.scan(shop.wang, QDate(2026, 3, 3));
            generateMonth(other, 2026, 3);
            QCOMPARE(shop.value(shop.wang, "B00").toDouble(), 40.0);
            QCOMPARE(shop.db.scalar(s("SELECT count(*) FROM datSalary WHERE year=2026 AND month=3")).toInt(), 3);
        }
        Db::remove(otherName);
    }

    void generationIsOneTransaction_data() { addBackendRows(); }
    // A bad formula stored behind the form's back is refused before anything is written; a formula the server
    // cannot evaluate (an overflow of the money column) rolls the whole generation back.
    void generationIsOneTransaction()
    {
        Shop shop(fresh());
        const Db &db = shop.db;
        shop.items(2026, 3, {{s("B01"), s("5")}});
        generateMonth(db, 2026, 3);
        shop.scan(shop.wang, QDate(2026, 3, 2));
        shop.items(2026, 3, {{s("B01"), s("7")}, {s("B03"), s("B02*1e")}});
        try {
            generateMonth(db, 2026, 3);
            QFAIL("generated");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains(s("B03")) && e.text().contains(s("1e")), qPrintable(e.text()));
        }
        // As any other writer of the table may leave it: no width check on the way.
        shop.items(2026, 3, {{s("B01"), s("7")}, {s("B04"), s("1")}});
        db.run(s("UPDATE defItem SET expression=? WHERE year=? AND month=? AND ItemCode=?"),
               {QString(120, QLatin1Char('(')) + s("1") + QString(120, QLatin1Char(')')), 2026, 3, s("B04")});
        try {
            generateMonth(db, 2026, 3);
            QFAIL("generated");
        } catch (const DbError &e) {
            QVERIFY2(e.text().startsWith(s("B04")) && e.text().contains(s("嵌套太深")), qPrintable(e.text().left(200)));
        }
        QCOMPARE(shop.value(shop.wang, "B00").toDouble(), 0.0);
        QCOMPARE(shop.value(shop.wang, "B01").toDouble(), 5.0);
        // An amount beyond the money range (the server's numeric(19,4)) is refused alike on both engines,
        // naming the worker and the item, by the generation and by a row's recalculation; nothing changes.
        shop.items(2026, 3, {{s("B01"), s("7")}, {s("A03"), s("0")}, {s("B02"), s("A03*1000000")}});
        db.run(s("UPDATE datSalary SET A03=9999999999, changedd=1 WHERE staffID=? AND year=2026 AND month=3"), {shop.wang});
        for (bool wholeMonth : {true, false}) {
            try {
                if (wholeMonth) {
                    generateMonth(db, 2026, 3);
                } else {
                    Transaction rowSave(db);
                    db.run(s("UPDATE datSalary SET B11=1 WHERE staffID=? AND year=2026 AND month=3"), {shop.wang});
                    recalcRow(db, 2026, 3, shop.wang);
                    rowSave.commit();
                }
                QFAIL("stored");
            } catch (const DbError &e) {
                QVERIFY2(e.text().contains(s("王小明")) && e.text().contains(s("B02名")) && e.text().contains(s("超出金额的范围")) &&
                             e.text().contains(wholeMonth ? s("工资表没有生成") : s("没有保存")),
                         qPrintable(e.text()));
            }
            QCOMPARE(shop.value(shop.wang, "B01").toDouble(), 5.0);
            QCOMPARE(shop.value(shop.wang, "B02").toDouble(), 0.0);
            QCOMPARE(shop.value(shop.wang, "B11").toDouble(), 0.0);
        }
    }

    // Band edges and labels; the bands counted on each engine from the month's rows (left workers too).
    void bands_data() { addBackendRows(); }
    void bands()
    {
        const struct
        {
            double value;
            int band;
        } edges[] = {{0, 100}, {49.99, 100}, {50, 100}, {99.99, 100}, {100, 200}, {4999.99, 5000}, {5000, 0}, {-1, 0}, {-0.01, 0}};
        for (const auto &e : edges)
            QVERIFY2(bandOf(e.value) == e.band, qPrintable(QString::number(e.value)));
        QCOMPARE(bandLabel(100), s("从 0    元   到   100  元"));
        QCOMPARE(bandLabel(5000), s("从 4900 元   到   5000 元"));

        Shop shop(fresh());
        const Db &db = shop.db;
        const double b10[] = {0, 49.99, 99.99, 100, 1050, 4999.99, 5000, -1};
        int extra = 0;
        for (double v : b10) {
            const int staff = extra < 3 ? QList<int>{shop.wang, shop.li, shop.gone}[extra]
                                        : schema::insert(db, s("objStaff"), {{s("StaffCode"), s("工%1").arg(extra)}, {s("DeptID"), 1}}).toInt();
            ++extra;
            db.run(s("INSERT INTO datSalary (year, month, staffID, B10, T01) VALUES (2026, 3, ?, ?, 'x')"), {staff, v});
        }
        shop.leave(shop.gone);
        db.run(s("INSERT INTO datSalary (year, month, staffID, B10) VALUES (2026, 4, ?, 10)"), {shop.wang});
        const ResultTable grades = gradeBands(db, 2026, 3, s("b10"));
        QStringList rows;
        for (int r = 0; r < grades.rowCount(); ++r)
            rows << grades.text(r, 1) + s(":") + grades.text(r, 2);
        QCOMPARE(rows, (QStringList{bandLabel(100) + s(":3"), bandLabel(200) + s(":1"), bandLabel(1100) + s(":1"),
                                    bandLabel(5000) + s(":1")}));
        QVERIFY_THROWS_EXCEPTION(DbError, gradeBands(db, 2026, 3, s("T01")));
        QVERIFY_THROWS_EXCEPTION(DbError, gradeBands(db, 2026, 3, s("B10;drop table datSalary")));

        // Department averages by group: 0 (the five others), 1 (王小明 0), 2 (李四 49.99 and 张三 99.99).
        const ResultTable groups = groupAverages(db, 2026, 3, s("B10"));
        QCOMPARE(groups.rowCount(), 3);
        QCOMPARE(groups.text(0, 0), s("车缝"));
        QCOMPARE(groups.value(0, 1).toInt(), 0);
        QCOMPARE(qRound(groups.value(0, 2).toDouble() * 100), 222980);
        QCOMPARE(groups.value(2, 1).toInt(), 2);
        QCOMPARE(qRound(groups.value(2, 2).toDouble() * 100), 7499);
        // Departments by pinyin, as every other list orders them (code points would put 后整 first).
        for (const char *dept : {"后整车间", "车缝一车间", "车缝二车间"}) {
            const int d = schema::insert(db, s("objDept"), {{s("deptCode"), s(dept)}}).toInt();
            const int staff = schema::insert(db, s("objStaff"), {{s("StaffCode"), s(dept) + s("工")}, {s("DeptID"), d}}).toInt();
            db.run(s("INSERT INTO datSalary (year, month, staffID, B10) VALUES (2026, 5, ?, 1)"), {staff});
        }
        const ResultTable byPinyin = groupAverages(db, 2026, 5, s("B10"));
        QCOMPARE((QStringList{byPinyin.text(0, 0), byPinyin.text(1, 0), byPinyin.text(2, 0)}),
                 (QStringList{s("车缝二车间"), s("车缝一车间"), s("后整车间")}));
        QCOMPARE(namedItems(db, 2004, 1).value(0), (QPair<QString, QString>{s("A01"), s("出勤天数")}));
        QCOMPARE(namedItems(db, 2004, 1).size(), 13);
    }
};

QORVEL_TEST_MAIN(TestPayroll)
#include "tst_payroll.moc"
