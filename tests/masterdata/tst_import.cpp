/*
 * Tests importing registers, staff, orders and a month's salary values from spreadsheets, each
 * test once per configured backend. Every test builds its own database with makeShop, takes a
 * snapshot of the tables with contents(), runs an importer on a sheet read from CSV text or an
 * .xlsx file, and checks the verdicts through kinds() and their detail texts. Comparing the
 * snapshot afterwards shows whether the import wrote anything. The Importer alias lets a data row
 * pick the staff, register or order importer, since all three take the same session, sheet and
 * options.
 */
#include "data/engine/DbError.h"
#include "data/export/CsvWriter.h"
#include "data/export/XlsxWriter.h"
#include "data/schema/Schema.h"
#include "data/session/Session.h"
#include "masterdata/Import.h"
#include "masterdata/Registers.h"
#include "production/OrderImport.h"
#include "production/Orders.h"
#include "payroll/Salary.h"
#include "payroll/SalaryImport.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestMain.h"

#include <QDate>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese codes, headers and expected messages below
// compare as written.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

using importing::Kind;
using Importer = std::function<importing::Outcome(const Session &, const sheets::Sheet &, const importing::Options &)>;

// Departments 裁床 and 车缝; four workers (a remark with a comma and a line break, a worker without a
// department, one who left); processes, colours and sizes; the order M001 of 红/蓝 × S/M/L with three
// steps, one bundle and a scan on its step 1.
struct Shop
{
    // The database made by createTestDatabase; every query in the tests goes through it.
    Db db;
    // Set only after the database exists, because the session is built from it.
    Session session;
    // MakeID of order M001; stays 0 until makeShop inserts the order.
    int make = 0;
};

// Fills the database in dependency order: departments before the staff that point at them, and
// registers before the order rows that use their ids. The order's quantity rows use colour ids 1–2
// and size ids 1–3, so they rely on the first colours and sizes inserted here (红, 蓝 and S, M, L)
// getting those ids.
Shop makeShop(const QString &backend, const QString &folder, const QString &name)
{
    // The session starts empty inside the aggregate and is set on the next lines, once the
    // database it needs is there.
    Shop shop{createTestDatabase(backend, folder, name), {}, 0};
    const Db &db = shop.db;
    shop.session = Session{db, administratorLogin()};
    const int cut = schema::insert(db, s("objDept"), {{s("deptCode"), s("裁床")}, {s("groups"), 0}}).toInt();
    const int sew = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}, {s("groups"), 3}}).toInt();
    // 王小明's id is kept for the scan inserted at the end. His salary 2350.125 is the old value
    // writes() expects in "2350.125 → 2400", and his remark holds a comma and a line break, which
    // the CSV round trip must quote.
    const int wang = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), sew}, {s("GroupNo"), 2},
                                                         {s("Sex"), s("男")}, {s("BirthDay"), QDate(1990, 5, 17)},
                                                         {s("BirthPlace"), s("湖南")}, {s("LevelSalary"), 2350.125},
                                                         {s("Remark"), s("快手,\n会平车")}})
                         .toInt();
    // Firedd 1 marks 李四 as having left, so the salary month holds three workers, not four.
    schema::insert(db, s("objStaff"), {{s("StaffCode"), s("李四")}, {s("DeptID"), cut}, {s("Firedd"), 1}});
    schema::insert(db, s("objStaff"), {{s("StaffCode"), s("无部门")}});
    // A name with double quotes, which CSV encoding must escape and read back unchanged.
    schema::insert(db, s("objStaff"), {{s("StaffCode"), s("Anna \"A\"")}, {s("DeptID"), sew}, {s("LevelSalary"), 0.5}});
    for (const char *c : {"红", "蓝", "藏青"})
        schema::insert(db, s("objColor"), {{s("ColorCode"), s(c)}});
    for (const char *z : {"S", "M", "L", "XL"})
        schema::insert(db, s("objSize"), {{s("sizeCode"), s(z)}});
    for (const char *p : {"裁片", "合肩", "上领"})
        schema::insert(db, s("objProcess"), {{s("ProcessCode"), s(p)}, {s("Descript"), s("平车")}});
    shop.make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("StyleCode"), s("S9")}, {s("Customer"), s("美特")},
                                                   {s("MakeDate"), QDate(2026, 11, 2)}, {s("qty"), 900}})
                    .toInt();
    // n counts the cells in order 红 S, 红 M, 红 L, 蓝 S, …, giving 100, 110, … 150. So 红 S holds 100,
    // the figure the refusal "现为100" and the change "数量: 100 → 130" expect.
    int n = 0;
    for (int c : {1, 2})
        for (int z : {1, 2, 3})
            schema::insert(db, s("objMakeQty"), {{s("MakeID"), shop.make}, {s("ColorID"), c}, {s("SizeID"), z}, {s("Qty"), 100 + 10 * n++}});
    // Prices of steps 1–3; only steps 1 and 2 get printt 1.
    const double prices[] = {0.12, 0.5, 0.35};
    for (int step = 1; step <= 3; ++step)
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), shop.make}, {s("PorderID"), step}, {s("ProcessID"), step},
                                               {s("price"), prices[step - 1]}, {s("printt"), step < 3 ? 1 : 0}});
    // A bundle on 红 S makes M001 an order with bundles, whose quantities may only grow and whose
    // existing steps and header are refused.
    const int bundle = schema::insert(db, s("datBind"), {{s("makeID"), shop.make}, {s("BedNo"), 1}, {s("ColorID"), 1}, {s("SizeID"), 1},
                                                         {s("Qty"), 20}, {s("dateD"), QDate(2026, 11, 3)}})
                           .toInt();
    // A scan on step 1 by 王小明, so step 1 has one piece-work record and its price cannot be changed
    // by an import.
    schema::insert(db, s("datScan"), {{s("staffID"), wang}, {s("dateD"), QDate(2026, 11, 4)}, {s("bindID"), bundle}, {s("PorderID"), 1}});
    return shop;
}

// What the tables hold, to see that a refused import wrote nothing.
QString contents(const Db &db)
{
    // Each column of each row is followed by '|', and each query ends with a line break, so any
    // row added, removed or changed alters the string. Only the staff, department, colour, size,
    // process and order tables are read.
    QString all;
    for (const char *sql : {"SELECT StaffCode, DeptID, GroupNo, LevelSalary, Firedd FROM objStaff ORDER BY StaffID",
                            "SELECT deptCode, groups FROM objDept ORDER BY deptID", "SELECT ColorCode FROM objColor ORDER BY ColorID",
                            "SELECT sizeCode FROM objSize ORDER BY sizeID", "SELECT ProcessCode, Descript FROM objProcess ORDER BY ProcessID",
                            "SELECT MakeCode, StyleCode, DeliveryDate, qty FROM objMake ORDER BY MakeID",
                            "SELECT MakeID, ColorID, SizeID, Qty FROM objMakeQty ORDER BY MakeID, ColorID, SizeID",
                            "SELECT MakeID, PorderID, ProcessID, price, printt FROM objMakeOrder ORDER BY MakeID, PorderID"}) {
        QSqlQuery q = db.exec(QString::fromUtf8(sql));
        while (q.next())
            for (int c = 0; q.record().count() > c; ++c)
                all += q.value(c).toString() + QLatin1Char('|');
        all += QLatin1Char('\n');
    }
    return all;
}

// Joins the kind text of each verdict with spaces, e.g. "修改 新增 修改 拒绝", so a whole import can be
// checked in one comparison.
QString kinds(const importing::Outcome &o)
{
    QStringList k;
    for (const importing::Verdict &v : o.verdicts)
        k << importing::kindText(v.kind);
    return k.join(QLatin1Char(' '));
}

} // namespace

class TestImport : public QObject
{
    Q_OBJECT
private slots:
    // Each register exported as the program exports it, as .csv and .xlsx, imports back unchanged; so does
    // an order as its export writes it.
    void roundTrip_data() { addBackendRows(); }
    // For each register, the table is written as .xlsx and read back, and it is also encoded as
    // CSV twice, once with ISO dates and once with the flag form of csv::encode. Each of the three
    // sheets must give one Unchanged verdict per row and write nothing.
    void roundTrip()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        const Shop shop = makeShop(backend, dir.path(), s("roundtrip"));
        const QString before = contents(shop.db);
        const struct
        {
            const char *name;
            ResultTable table;
            Importer importer;
            // Rows the register holds in makeShop: 4 staff, 2 departments, 3 processes, 3 colours,
            // 4 sizes.
            int rows;
        } registers[] = {
            {"staff", registerimport::staffTable(shop.db), registerimport::importStaff, 4},
            {"dept", registerimport::registerTable(shop.db, registers::dept()), registerimport::importRegister, 2},
            {"process", registerimport::registerTable(shop.db, registers::process()), registerimport::importRegister, 3},
            {"color", registerimport::registerTable(shop.db, registers::color()), registerimport::importRegister, 3},
            {"size", registerimport::registerTable(shop.db, registers::size()), registerimport::importRegister, 4},
        };
        for (const auto &r : registers) {
            const QString file = dir.filePath(QLatin1String(r.name) + s(".xlsx"));
            QVERIFY(xlsx::write(r.table, xlsx::wholeTable(r.table), file));
            csv::Options iso;
            iso.isoDates = true;
            for (const sheets::Sheet &sheet : {sheets::readFile(file), sheets::readCsv(csv::encode(r.table, iso)),
                                               sheets::readCsv(csv::encode(r.table, true))}) {
                const importing::Outcome o = r.importer(shop.session, sheet, {});
                QCOMPARE(o.count(Kind::Unchanged), r.rows);
                // On failure the message shows the register, the verdict kinds and the first
                // verdict's detail.
                QVERIFY2(o.verdicts.size() == r.rows, qPrintable(QLatin1String(r.name) + s(": ") + kinds(o) + o.verdicts.value(0).detail));
                QVERIFY(!o.written);
            }
        }
        // M001 goes out through orderSheet and csvOf and is imported back.
        const importing::Outcome order =
            orderimport::importOrder(shop.session, sheets::readCsv(orderimport::csvOf(orderimport::orderSheet(shop.db, s("M001")))), {});
        // Ten unchanged verdicts: 1 for the header, 6 for the 2 × 3 quantities and 3 for the
        // steps.
        QCOMPARE(kinds(order), QStringList(10, importing::kindText(Kind::Unchanged)).join(QLatin1Char(' ')));
        // No register or order table changed during any of the imports above.
        QCOMPARE(contents(shop.db), before);
    }

    // Each reason of a refusal once; a refused row writes nothing at all, even beside good rows.
    void refusals_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        // Each refusal row is repeated for every configured backend, named "backend reason".
        for (const QString &backend : configuredBackends()) {
            const auto row = [&](const char *name, const char *what, const char *file, const char *reason) {
                QTest::newRow(qPrintable(backend + QLatin1Char(' ') + QLatin1String(name))) << backend << s(what) << s(file) << s(reason);
            };
            row("unknown colour", "order", "制单号,M002\n\n颜色\\尺码,S,M\n红,1,2\n紫,,1\n", "颜色“紫”不在颜色登记中");
            row("unknown size", "order", "制单号,M002\n\n颜色,尺码,数量\n红,S,5\n红,XXXL,5\n", "尺码“XXXL”不在尺码登记中");
            row("duplicate code", "registers", "颜色\n白\n红\n白\n", "“白”与第2行重复");
            row("duplicate name", "staff", "姓名,部门\n赵六,车缝\n赵六,裁床\n", "“赵六”与第2行重复");
            row("department that does not exist", "staff", "姓名,部门\n赵六,车缝\n钱七,后整\n", "部门“后整”不存在");
            row("negative quantity", "order", "制单号,M002\n\n颜色\\尺码,S,M\n红,5,-3\n", "“数量”不能是负数：-3");
            row("price not a number", "order", "制单号,M002\n\n工序号,工序名,工价\n1,裁片,0.1\n2,合肩,一毛五\n", "“工价”不是数字：一毛五");
            row("step number used twice", "order", "制单号,M002\n\n工序号,工序名,工价\n1,裁片,0.1\n1,合肩,0.2\n", "工序号1已在第4行用过");
            // 红 S holds 100 with a bundle on it, so lowering it to 90 is refused; 200 for 红 M
            // would be an increase.
            row("quantity taken from an order with bundles", "order", "制单号,M001\n\n颜色\\尺码,S,M\n红,90,200\n",
                "制单已有扎，数量只能增加（现为100）");
            // Step 1 carries the scan from makeShop, so its new price 0.2 is refused even though
            // step 4 is new.
            row("price of a step with scans", "order", "制单号,M001\n\n工序号,工序名,工价\n1,裁片,0.2\n4,上领,0.3\n",
                "该工序已有1条计件记录，不能改工价");
            row("step of an order with bundles", "order", "制单号,M001\n\n工序号,工序名,工价,打印\n3,上领,0.35,y\n",
                "制单已有扎，已有的工序不能修改");
            row("header of an order with bundles", "order", "制单号,M001\n款式号,S10\n", "制单已有扎，表头的“款式号”不能修改");
            row("group not a number", "staff", "姓名,组别\n赵六,二\n", "“组别”不是整数：二");
            row("birthday not a date", "staff", "姓名,生日\n赵六,1990-13-01\n", "“生日”不是日期");
            row("text too wide", "registers", "颜色\n非常非常长的颜色名\n", "“颜色”太长");
        }
    }
    void refusals()
    {
        QFETCH(QString, backend);
        QFETCH(QString, what);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Counts the rows run so far, so each row gets a database of its own name.
        static int made = 0;
        const Shop shop = makeShop(backend, dir.path(), s("refusals%1").arg(++made));
        const QString before = contents(shop.db);
        // "staff" and "registers" pick the register importers; any other value imports an order.
        const Importer importer = what == s("staff")       ? Importer(registerimport::importStaff)
                                  : what == s("registers") ? Importer(registerimport::importRegister)
                                                           : Importer(orderimport::importOrder);
        const importing::Outcome o = importer(shop.session, sheets::readCsv(file.toUtf8()), {});
        // Exactly one row is refused. find_if then picks it, and its detail must contain the
        // expected reason.
        QCOMPARE(o.count(Kind::Refused), 1);
        const auto refused = std::find_if(o.verdicts.begin(), o.verdicts.end(), [](const auto &v) { return v.kind == Kind::Refused; });
        QVERIFY2(refused->detail.contains(reason), qPrintable(refused->detail));
        // Even with good rows beside it, the refused row keeps the whole import from writing.
        QVERIFY(!o.written);
        QCOMPARE(contents(shop.db), before);
    }

    // New and changed rows are written in one go, with the changes told old → new; --skip-refused writes
    // the others; --add-missing adds colours, sizes and processes; a dry run and a manager write nothing.
    void writes_data() { addBackendRows(); }
    void writes()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        const Shop shop = makeShop(backend, dir.path(), s("writes"));
        // 王小明 moves to 裁床 with a new salary, 赵六 is new, 李四 moves to 车缝, and 钱七's department 后整
        // does not exist, so that row is refused.
        const sheets::Sheet staff = sheets::readCsv(s("姓名,部门,组别,能力工资,辞退\n王小明,裁床,2,2400,\n赵六,车缝,1,1800.5,\n"
                                                      "李四,车缝,0,0,y\n钱七,后整,1,,\n")
                                                        .toUtf8());
        importing::Options options;
        // A dry run still returns full verdicts and details but changes no table.
        options.dryRun = true;
        QString before = contents(shop.db);
        importing::Outcome o = registerimport::importStaff(shop.session, staff, options);
        QCOMPARE(kinds(o), s("修改 新增 修改 拒绝"));
        QCOMPARE(o.verdicts[0].detail, s("部门: 车缝 → 裁床；能力工资: 2350.125 → 2400"));
        QCOMPARE(o.verdicts[2].detail, s("部门: 裁床 → 车缝"));
        QCOMPARE(contents(shop.db), before);
        // Without skipRefused, the refused row alone stops all four rows from being written.
        options = {};
        QVERIFY(!registerimport::importStaff(shop.session, staff, options).written);
        QCOMPARE(contents(shop.db), before);
        // With skipRefused the three good rows are written.
        options.skipRefused = true;
        QVERIFY(registerimport::importStaff(shop.session, staff, options).written);
        QCOMPARE(shop.db.scalar(s("SELECT LevelSalary FROM objStaff WHERE StaffCode = ?"), {s("赵六")}).toDouble(), 1800.5);
        // The four staff from makeShop plus the new 赵六.
        QCOMPARE(shop.db.scalar(s("SELECT count(*) FROM objStaff")).toInt(), 5);
        // Again: everything now as the file says, but the refused row.
        QCOMPARE(kinds(registerimport::importStaff(shop.session, staff, {})), s("不变 不变 不变 拒绝"));

        // An order of new colours and processes, added to their registers when asked.
        const sheets::Sheet order =
            sheets::readCsv(s("制单号,M002\n交货日,2027/3/1\n\n颜色\\尺码,S,M,合计\n红,10,20,30\n米白,5,,5\n合计,15,20,35\n\n"
                              "工序名,工价,打印\n裁片,0.1,y\n锁边,0.25,\n")
                                .toUtf8());
        before = contents(shop.db);
        QCOMPARE(orderimport::importOrder(shop.session, order, {}).count(Kind::Refused), 2);
        options = {};
        options.addMissing = true;
        // With addMissing both are added, and the import gives six New verdicts: the header, the
        // three filled cells (红 S, 红 M, 米白 S) and the two steps.
        o = orderimport::importOrder(shop.session, order, options);
        QCOMPARE(kinds(o), s("新增 新增 新增 新增 新增 新增"));
        QCOMPARE(o.added, (QStringList{s("颜色 米白"), s("工序 锁边")}));
        QVERIFY(o.written);
        const int m2 = shop.db.scalar(s("SELECT MakeID FROM objMake WHERE MakeCode = ?"), {s("M002")}).toInt();
        // 35 is the grand total of the matrix, 30 + 5.
        QCOMPARE(shop.db.scalar(s("SELECT qty FROM objMake WHERE MakeID = ?"), {m2}).toInt(), 35);
        QCOMPARE(orders::FillQtyGrid(shop.db, m2, orders::MatrixValue::Ordered),
                 (orders::Matrix{{s("颜色\\尺码"), s("S"), s("M"), s("合计")},
                                 {s("红"), s("10"), s("20"), s("30")},
                                 {s("米白"), s("5"), QString(), s("5")},
                                 {s("合计"), s("15"), s("20"), s("35")}}));
        QCOMPARE(shop.db.column(s("SELECT p.ProcessCode FROM objMakeOrder o JOIN objProcess p ON p.ProcessID = o.ProcessID "
                                  "WHERE o.MakeID = ? ORDER BY o.PorderID"),
                                {m2}),
                 (QVariantList{s("裁片"), s("锁边")}));
        // 锁边 left the 打印 column empty, which is stored as printt 0.
        QCOMPARE(shop.db.scalar(s("SELECT printt FROM objMakeOrder WHERE MakeID = ? AND PorderID = 2"), {m2}).toInt(), 0);

        // An order with bundles gains quantities and steps.
        o = orderimport::importOrder(shop.session,
                                     sheets::readCsv(s("制单号,M001\n\n颜色,尺码,数量\n红,S,130\n藏青,XL,40\n\n工序号,工序名,工价\n4,合肩,0.3\n").toUtf8()),
                                     {});
        QCOMPARE(kinds(o), s("不变 修改 新增 新增"));
        QCOMPARE(o.verdicts[1].detail, s("数量: 100 → 130"));
        QVERIFY(o.written);

        // The manager reads the registers only.
        const Session manager{shop.db, {s("boss"), 2}};
        QVERIFY_THROWS_EXCEPTION(DbError, registerimport::importStaff(manager, staff, {}));
    }

    // A month's typed values: the sheet's own export imports back unchanged; a typed value is saved as the
    // grid saves it (the row's formulas worked out again); a worked-out value that differs is refused.
    void salary_data() { addBackendRows(); }
    void salary()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        const Shop shop = makeShop(backend, dir.path(), s("salary"));
        const Db &db = shop.db;
        // Defines the month's items. B04 is worked out as A02*30 and B15 as B00+B01-B04, so typing
        // A02 or B01 changes both.
        for (const auto &[code, name, expression] : {std::tuple{"A01", "出勤天数", "26"}, std::tuple{"A02", "请假天数", "0"},
                                                     std::tuple{"B00", "计件工资", ""}, std::tuple{"B01", "奖金", "0"},
                                                     std::tuple{"B04", "请假扣款", "A02*30"}, std::tuple{"B15", "实发工资", "B00+B01-B04"},
                                                     std::tuple{"T01", "备注", ""}})
            schema::insert(db, s("defItem"), {{s("year"), 2026}, {s("month"), 11}, {s("ItemCode"), s(code)}, {s("ItemName"), s(name)},
                                               {s("expression"), s(expression)}});
        // The remaining item codes of the month, added with no name or expression.
        for (const QString &code : {s("A03"), s("A04"), s("A05"), s("B02"), s("B03"), s("B05"), s("B06"), s("B07"), s("B08"), s("B09"),
                                    s("B10"), s("B11"), s("B12"), s("B13"), s("B14"), s("T02"), s("T03"), s("T04"), s("T05")})
            schema::insert(db, s("defItem"), {{s("year"), 2026}, {s("month"), 11}, {s("ItemCode"), code}});
        // The month must be generated before its salary sheet can be exported or imported.
        payroll::generateMonth(shop.session, 2026, 11);
        const QString before = contents(db);
        csv::Options iso;
        iso.isoDates = true;
        const importing::Outcome same =
            salaryimport::importSalary(shop.session, 2026, 11, sheets::readCsv(csv::encode(payroll::salarySheet(shop.session, 2026, 11), iso)), {});
        // Three verdicts, one per worker in the month: the four staff minus 李四, who left.
        QCOMPARE(same.count(Kind::Unchanged), 3); // the workers who have not left
        QCOMPARE(same.verdicts.size(), 3);
        // Columns may be named by item name (请假天数, 备注) or by item code (B01).
        const sheets::Sheet typed = sheets::readCsv(s("姓名,请假天数,B01,备注\n王小明,2,150.5,病假\n无部门,0,-20,\n").toUtf8());
        importing::Options dry;
        dry.dryRun = true;
        QCOMPARE(kinds(salaryimport::importSalary(shop.session, 2026, 11, typed, dry)), s("修改 修改"));
        QCOMPARE(contents(db), before);
        const importing::Outcome o = salaryimport::importSalary(shop.session, 2026, 11, typed, {});
        QCOMPARE(o.verdicts[0].detail, s("请假天数: 0 → 2；奖金: 0 → 150.5；备注: （空） → 病假"));
        QVERIFY(o.written);
        // For 王小明: A02 = 2 gives B04 = 2 × 30 = 60, and B15 − B00 = B01 − B04 = 150.5 − 60 = 90.5.
        // changedd 1 marks the row as changed.
        const QVariantList row = db.firstRow(s("SELECT d.A02, d.B01, d.B04, d.B15 - d.B00, d.T01, d.changedd FROM datSalary d JOIN objStaff s "
                                              "ON s.StaffID = d.staffID WHERE d.year = 2026 AND d.month = 11 AND s.StaffCode = ?"),
                                            6, {s("王小明")});
        QCOMPARE(row[0].toDouble(), 2.0);
        QCOMPARE(row[1].toDouble(), 150.5);
        QCOMPARE(row[2].toDouble(), 60.0);
        QCOMPARE(row[3].toDouble(), 90.5);
        QCOMPARE(row[4].toString(), s("病假"));
        QCOMPARE(row[5].toInt(), 1);
        // Three refusals from two rows: the unknown column 加班, 李四 missing from the month, and
        // 实发工资, which is worked out by a formula.
        const importing::Outcome refused = salaryimport::importSalary(
            shop.session, 2026, 11, sheets::readCsv(s("姓名,实发工资,计件工资,加班\n李四,1,0,2\n王小明,1,0,\n").toUtf8()), {});
        QCOMPARE(kinds(refused), s("拒绝 拒绝 拒绝"));
        QVERIFY2(refused.verdicts[0].detail.contains(s("“加班”不是2026年11月的工资项目")), qPrintable(refused.verdicts[0].detail));
        QVERIFY2(refused.verdicts[1].detail.contains(s("2026年11月的工资表中没有“李四”")), qPrintable(refused.verdicts[1].detail));
        QVERIFY2(refused.verdicts[2].detail.contains(s("“实发工资”由公式 B00+B01-B04 算出，不能导入")), qPrintable(refused.verdicts[2].detail));
        // Production statistics (right type 0) do not touch salaries.
        QVERIFY_THROWS_EXCEPTION(DbError, salaryimport::importSalary(Session{db, {s("clerk"), 0}}, 2026, 11, typed, {}));
    }

    // An order as a customer sends it: a title, the header as "label: value" rows with dates, the matrix
    // with its totals, the routing. One written by a script (merged title, real date cells, letters for
    // sizes), one typed by hand in LibreOffice Calc and saved as .xlsx there (shared strings, sizes typed as
    // numbers, totals as formulas with their cached values, the usual synonyms for the titles, a colour
    // with a size left empty).
    void customersMatrix_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("file");
        // The stored header fields, compared as text in this order.
        QTest::addColumn<QStringList>("header"); // code, style, customer, order date, delivery date, pieces
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<orders::Matrix>("matrix");
        // One "code price printt" string per step, in step order.
        QTest::addColumn<QStringList>("steps"); // process code, price, printed
        for (const QString &backend : configuredBackends()) {
            // The script-written fixture adds two colours and one process; 酒红 has no S.
            QTest::newRow(qPrintable(backend + s(" script"))) << backend << s("customer_order.xlsx")
                << QStringList{s("HF27-018"), s("T-2027-05"), s("恒丰服饰"), s("2027-01-08"), s("2027-03-20"), s("1350")}
                << QStringList{s("颜色 米白"), s("颜色 酒红"), s("工序 整烫")}
                << orders::Matrix{{s("颜色\\尺码"), s("S"), s("M"), s("L"), s("XL"), s("合计")},
                                  {s("藏青"), s("120"), s("240"), s("240"), s("120"), s("720")},
                                  {s("米白"), s("80"), s("160"), s("160"), s("80"), s("480")},
                                  {s("酒红"), QString(), s("60"), s("60"), s("30"), s("150")},
                                  {s("合计"), s("200"), s("460"), s("460"), s("230"), s("1350")}}
                << QStringList{s("裁片 0.12 1"), s("合肩 0.35 1"), s("上领 0.5 1"), s("整烫 0.2 0")};
            // The Calc fixture adds every size and several colours and processes; 天蓝 has no 140.
            QTest::newRow(qPrintable(backend + s(" libreoffice"))) << backend << s("customer_order_libreoffice.xlsx")
                << QStringList{s("XY-2706"), s("K2706-12"), s("小熊童装"), s("2027-02-15"), s("2027-05-31"), s("490")}
                << QStringList{s("颜色 粉红"), s("尺码 110"), s("尺码 120"), s("尺码 130"), s("尺码 140"), s("颜色 天蓝"),
                               s("工序 上袖"), s("工序 锁眼钉扣"), s("工序 整烫")}
                << orders::Matrix{{s("颜色\\尺码"), s("110"), s("120"), s("130"), s("140"), s("合计")},
                                  {s("粉红"), s("50"), s("80"), s("80"), s("40"), s("250")},
                                  {s("天蓝"), s("60"), s("90"), s("90"), QString(), s("240")},
                                  {s("合计"), s("110"), s("170"), s("170"), s("40"), s("490")}}
                << QStringList{s("裁片 0.1 1"), s("合肩 0.3 1"), s("上袖 0.45 1"), s("锁眼钉扣 0.25 0"), s("整烫 0.2 0")};
        }
    }
    void customersMatrix()
    {
        QFETCH(QString, backend);
        QFETCH(QString, file);
        QFETCH(QStringList, header);
        QFETCH(QStringList, added);
        QFETCH(orders::Matrix, matrix);
        QFETCH(QStringList, steps);
        QTemporaryDir dir;
        // Each fixture gets its own database name.
        const Shop shop = makeShop(backend, dir.path(), file.startsWith(s("customer_order_libreoffice")) ? s("calc") : s("customer"));
        importing::Options options;
        options.addMissing = true;
        const importing::Outcome o = orderimport::importOrder(shop.session, sheets::readFile(s(QORVEL_FIXTURES "/") + file), options);
        QCOMPARE(o.count(Kind::Refused), 0);
        // Skips the title row and column and the totals row and column. The Calc matrix has 4 + 3
        // = 7 filled cells, so 1 + 7 + 5 = 13 New verdicts are expected; the script matrix gives 1
        // + 11 + 4 = 16.
        int quantities = 0; // the matrix's cells inside its titles and totals that hold a quantity
        for (int r = 1; r + 1 < matrix.size(); ++r)
            for (int c = 1; c + 1 < matrix[r].size(); ++c)
                quantities += matrix[r][c].isEmpty() ? 0 : 1;
        QCOMPARE(o.count(Kind::New), 1 + quantities + steps.size());
        QCOMPARE(o.added, added);
        const QVariantList stored = shop.db.firstRow(
            s("SELECT MakeID, MakeCode, StyleCode, Customer, MakeDate, DeliveryDate, qty FROM objMake WHERE MakeCode = ?"), 7, {header[0]});
        // Dates are cut to their first ten characters, so only the day is compared whatever time
        // part the stored value carries.
        QStringList got{stored[1].toString(), stored[2].toString(), stored[3].toString(), stored[4].toString().left(10),
                        stored[5].toString().left(10), QString::number(stored[6].toInt())};
        QCOMPARE(got, header);
        QCOMPARE(orders::FillQtyGrid(shop.db, stored[0].toInt(), orders::MatrixValue::Ordered), matrix);
        QStringList routing;
        QSqlQuery q = shop.db.exec(s("SELECT p.ProcessCode, o.price, o.printt FROM objMakeOrder o JOIN objProcess p ON p.ProcessID = o.ProcessID "
                                     "WHERE o.MakeID = ? ORDER BY o.PorderID"),
                                   {stored[0]});
        while (q.next())
            routing << s("%1 %2 %3").arg(q.value(0).toString()).arg(q.value(1).toDouble()).arg(q.value(2).toInt());
        QCOMPARE(routing, steps);
    }
};

QORVEL_TEST_MAIN(TestImport)
#include "tst_import.moc"
