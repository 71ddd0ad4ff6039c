/*
 * Declares the database layout in one place and turns it into SQL. makeTables builds the table
 * list once, and tables() shares it. Alongside it sit the index and view statements and separate
 * trigger text for SQLite and PostgreSQL. The triggers keep the order, pieces and amount carried
 * on each piece-work record in step with its bundle and routing step, keep per-step running totals
 * in datStepDone, and keep the bundle exception list in datScanIssue. triggerStatements expands
 * the @recount{condition} markers through recountBundleIssues and fills in the message
 * placeholders before handing the statements out. findTable, findColumn, identityColumn and
 * checkTextWidths all read the same table list, so a column added in makeTables is at once seen by
 * the lookups and by the width checks.
 */
#include "data/Schema.h"

#include <QRegularExpression>

#include "data/DbError.h"
#include "data/Gbk.h"

namespace schema {

namespace {

using C = ColumnDef;
using T = ColType;

// Builds the table list that tables() keeps for the life of the program; the order of the
// push_back calls is the order in which tables(), findTable and identityColumn walk the tables.
std::vector<TableDef> makeTables()
{
    std::vector<TableDef> t;

    // Registers
    t.push_back({"objDept",
                 {C{"deptID", T::Identity}, C{"deptCode", T::Varchar, 20, nullptr, false, "部门"},
                  C{"groups", T::Int, 0, "0", false, "小组数"}},
                 {},
                 {}});
    // DeptID is matched against objDept.deptID in vwFree, and ixStaffDept pairs it with StaffID so
    // that a department's workers can be read from the index.
    t.push_back({"objStaff",
                 {C{"StaffID", T::Identity}, C{"StaffCode", T::Varchar, 20, nullptr, false, "姓名"},
                  C{"DeptID", T::Int, 0, "0", false, "部门"}, C{"GroupNo", T::Int, 0, "0", false, "组别"},
                  C{"Sex", T::Varchar, 2, nullptr, false, "性别"}, C{"BirthDay", T::Date, 0, nullptr, false, "生日"},
                  C{"BirthPlace", T::Varchar, 20, nullptr, false, "籍贯"},
                  C{"LevelSalary", T::SmallMoney, 0, "0", false, "能力工资"},
                  C{"Firedd", T::Bit, 0, "0", true, "辞退"}, C{"Remark", T::Text, 0, nullptr, false, "备注"}},
                 {},
                 {}});
    // ProcessID is what objMakeOrder.ProcessID refers to; the views reach ProcessCode through a
    // LEFT JOIN, so a step whose process row is missing still lists, with an empty process code.
    t.push_back({"objProcess",
                 {C{"ProcessID", T::Identity}, C{"ProcessCode", T::Varchar, 30, nullptr, false, "工序名称"},
                  C{"Descript", T::Varchar, 10, nullptr, false, "具体描述"}},
                 {},
                 {}});
    // ColorID here and sizeID in the next table are what datBind's ColorID and SizeID name; the
    // views join them with LEFT JOIN, so a bundle left at its default colour or size of 0 still
    // shows.
    t.push_back({"objColor", {C{"ColorID", T::Identity}, C{"ColorCode", T::Varchar, 10, nullptr, false, "颜色"}}, {}, {}});
    t.push_back({"objSize", {C{"sizeID", T::Identity}, C{"sizeCode", T::Varchar, 10, nullptr, false, "尺码"}}, {}, {}});

    // Production
    t.push_back({"objMake",
                 {C{"MakeID", T::Identity}, C{"MakeCode", T::Varchar, 20, nullptr, true, "制单号"},
                  C{"StyleCode", T::Varchar, 20, nullptr, false, "款式号"},
                  C{"MakeDate", T::Date, 0, nullptr, false, "接单日"},
                  C{"DeliveryDate", T::Date, 0, nullptr, false, "交货日"},
                  C{"Customer", T::Varchar, 30, nullptr, false, "客户"}, C{"qty", T::Int, 0, "0", false, "制单数"},
                  C{"sendQty", T::Int, 0, "0", false, "已交数"}, C{"stopp", T::Bit, 0, "0", true, "结束"},
                  C{"Remark", T::Text, 0, nullptr, false, "备注"}},
                 {},
                 {{"MakeCode"}}});
    t.push_back({"objMakeQty",
                 {C{"MakeID", T::Int, 0, nullptr, true}, C{"ColorID", T::Int, 0, "0", true, "颜色"},
                  C{"SizeID", T::Int, 0, "0", true, "尺码"}, C{"Qty", T::Int, 0, "0", false, "制单数"},
                  C{"sendQty", T::Int, 0, "0", false, "已交货"}},
                 {},
                 {{"MakeID", "ColorID", "SizeID"}}});
    // The routing of an order: one row per order and step number, PorderID being the step number.
    // The step's price feeds every carried amount. printt decides which steps get a ticket in
    // vwTicket and take part in the missing-scan test of recountBundleIssues, and its default of 1
    // puts a new step on the tickets.
    t.push_back({"objMakeOrder",
                 {C{"MakeID", T::Int, 0, nullptr, true}, C{"PorderID", T::Int, 0, nullptr, true, "工序号"},
                  C{"ProcessID", T::Int, 0, "0", false, "工序"}, C{"price", T::SmallMoney, 0, "0", false, "工价"},
                  C{"printt", T::Bit, 0, "1", true, "打印"}},
                 {"MakeID", "PorderID"},
                 {}});
    // A cut bundle of an order; its makeID and Qty are copied onto every scan of it, the triggers
    // move those copies when either changes, and a bundle that has scans cannot be deleted.
    t.push_back({"datBind",
                 {C{"bindID", T::Identity}, C{"makeID", T::Int, 0, "0", true}, C{"BedNo", T::Int, 0, "0", false, "床次"},
                  C{"ColorID", T::Int, 0, "0", false, "颜色"}, C{"SizeID", T::Int, 0, "0", false, "尺码"},
                  C{"Qty", T::Int, 0, "0", false, "数量"}, C{"dateD", T::Date, 0, nullptr, false, "日期"}},
                 {},
                 {}});

    // Piece work
    t.push_back({"datScan",
                 {C{"staffID", T::Int, 0, nullptr, true}, C{"dateD", T::Date, 0, nullptr, true},
                  C{"bindID", T::Int, 0, nullptr, true}, C{"PorderID", T::Int, 0, nullptr, true},
                  C{"rate", T::Float, 0, "1", true, "工价系数"},
                  // Carried from the bundle and its routing step so that month sums read one table; kept
                  // true by the triggers below whatever writes the bundle, the step or the scan.
                  C{"makeID", T::Int}, C{"qty", T::Int}, C{"money", T::Float}},
                 {},
                 {{"dateD", "staffID", "bindID", "PorderID"}}});
    // Piece work entered by hand and keyed by order and step directly: unlike a scan it carries
    // its own qty, and only money is worked out, as qty × step price × rate. Example: qty 40,
    // price 0.25 and rate 1 give money 10.
    t.push_back({"datHand",
                 {C{"staffID", T::Int, 0, nullptr, true}, C{"dateD", T::Date, 0, nullptr, true},
                  C{"MakeID", T::Int, 0, nullptr, true}, C{"PorderID", T::Int, 0, nullptr, true},
                  C{"qty", T::Int, 0, "0", true, "数量"}, C{"rate", T::Float, 0, "1", true, "工价系数"},
                  C{"money", T::Float}}, // kept true by triggers, as on datScan
                 {},
                 {{"dateD", "staffID", "MakeID", "PorderID"}}});
    // The bundles whose scans want a look: a ticket recorded more than once, or a printed step without a
    // scan below the last step scanned. Kept by triggers, so that the exception list reads a handful of
    // bundles and not the scans of a month.
    t.push_back({"datScanIssue", {C{"bindID", T::Int, 0, nullptr, true}}, {"bindID"}, {}});
    // The pieces done so far on each routing step, scanned and by hand together: kept by triggers on the
    // piece-work tables, so that a step's running total is one row and not every record of its order.
    t.push_back({"datStepDone",
                 {C{"makeID", T::Int, 0, nullptr, true}, C{"PorderID", T::Int, 0, nullptr, true},
                  C{"qty", T::Int, 0, "0", true}},
                 {"makeID", "PorderID"},
                 {}});

    // Payroll
    t.push_back({"defItem",
                 {C{"year", T::Int, 0, nullptr, true}, C{"month", T::Int, 0, nullptr, true},
                  C{"ItemCode", T::NVarchar, 3, nullptr, true, "项目代码"},
                  C{"ItemName", T::NVarchar, 20, "''", false, "项目名称"},
                  C{"expression", T::NVarchar, 255, "''", false, "公式或默认值"},
                  C{"printWidth", T::Int, 0, "0", false, "打印宽度"}},
                 {"year", "month", "ItemCode"},
                 {}});
    {
        // The payroll sheet: one row per year, month and worker, followed by one column per item
        // code built below, so that each ItemCode in defItem names a column here.
        TableDef salary{"datSalary",
                        {C{"year", T::Int, 0, nullptr, true}, C{"month", T::Int, 0, nullptr, true},
                         C{"staffID", T::Int, 0, nullptr, true}},
                        {"year", "month", "staffID"},
                        {}};
        // These code lists line up one for one with the seeds array further down (5 A codes, 16 B
        // codes, 5 T codes, 26 in all), so every seeded item has a column of the same name.
        static const char *const aCodes[] = {"A01", "A02", "A03", "A04", "A05"};
        static const char *const bCodes[] = {"B00", "B01", "B02", "B03", "B04", "B05", "B06", "B07",
                                             "B08", "B09", "B10", "B11", "B12", "B13", "B14", "B15"};
        static const char *const tCodes[] = {"T01", "T02", "T03", "T04", "T05"};
        // A codes are Float, B codes Money and T codes Varchar of width 20, each with a default of
        // 0 or the empty string '', so a new sheet row starts filled rather than empty.
        for (const char *c : aCodes)
            salary.columns.push_back(C{c, T::Float, 0, "0", true});
        for (const char *c : bCodes)
            salary.columns.push_back(C{c, T::Money, 0, "0", true});
        for (const char *c : tCodes)
            salary.columns.push_back(C{c, T::Varchar, 20, "''", true});
        // temprintt and changedd close the sheet after the item columns, giving 3 key columns, 26
        // item columns and these 2, 31 in all.
        salary.columns.push_back(C{"temprintt", T::Bit, 0, "0", true});
        salary.columns.push_back(C{"changedd", T::Bit, 0, "0", true});
        t.push_back(salary);
    }
    t.push_back({"wStaffCode", {C{"wValue", T::Int, 0, "0", false, "工号宽度"}}, {}, {}});

    // System
    t.push_back({"sysRight",
                 {C{"ldbUser", T::Varchar, 128, nullptr, true, "用户名"}, C{"rightType", T::Int, 0, "0", true}},
                 {"ldbUser"},
                 {}});
    {
        // The ticket staging table: each row holds four numbered slots side by side, one group of
        // eight columns per slot, followed by a colour code and the print the row belongs to.
        TableDef staging{"temprint", {}, {}, {}};
        // Indexed [slot][field]; the type and width of each field come from its position in the
        // loop below, not from its name.
        static const char *const names[][8] = {
            {"BindID1", "ProcessID1", "barcode1", "makeCode1", "SizeCode1", "BedNo1", "Qty1", "ProcessCode1"},
            {"BindID2", "ProcessID2", "barcode2", "makeCode2", "SizeCode2", "BedNo2", "Qty2", "ProcessCode2"},
            {"BindID3", "ProcessID3", "barcode3", "makeCode3", "SizeCode3", "BedNo3", "Qty3", "ProcessCode3"},
            {"BindID4", "ProcessID4", "barcode4", "makeCode4", "SizeCode4", "BedNo4", "Qty4", "ProcessCode4"}};
        // Each pass adds one slot's eight columns in the order of its names row, so slot k fills
        // positions 8(k−1) to 8k−1. Four passes give 32 columns; ColorCode and printID then make
        // 34.
        for (const auto &n : names) {
            staging.columns.push_back(C{n[0], T::Int});
            staging.columns.push_back(C{n[1], T::Int});
            staging.columns.push_back(C{n[2], T::Varchar, 10});
            staging.columns.push_back(C{n[3], T::Varchar, 20});
            staging.columns.push_back(C{n[4], T::Varchar, 10});
            staging.columns.push_back(C{n[5], T::Int});
            staging.columns.push_back(C{n[6], T::Int});
            staging.columns.push_back(C{n[7], T::Varchar, 30});
        }
        staging.columns.push_back(C{"ColorCode", T::Varchar, 10});
        // The print whose ticket rows these are: two users printing at once never touch each other's rows.
        staging.columns.push_back(C{"printID", T::Int});
        t.push_back(staging);
    }
    // One row per staged print: who staged it and when, so that rows left by an interrupted print are
    // cleared by a later one.
    t.push_back({"datPrintJob",
                 {C{"printID", T::Identity}, C{"ldbUser", T::Varchar, 128, nullptr, true},
                  C{"stagedAt", T::Varchar, 19, nullptr, true}},
                 {},
                 {}});
    t.push_back({"sysVersion", {C{"version", T::Int, 0, nullptr, true}}, {}, {}});
    // Database logins of the embedded engine; a server keeps its own.
    t.push_back({"sysLogin",
                 {C{"loginName", T::Varchar, 128, nullptr, true, "用户名"}, C{"pwHash", T::Varchar, 255, nullptr, true},
                  // 1 while the login is a user of the database (it may log in), as a server grants access
                  C{"dbAccess", T::Bit, 0, "1", true}},
                 {"loginName"},
                 {},
                 true});
    return t;
}

// Lookups by key and the aggregates of the analyses; the second column of a pair is the summed one, so that
// the engine reads the index alone.
const char *const indexes[] = {
    "CREATE INDEX ixStaffDept ON objStaff (DeptID, StaffID)",
    "CREATE INDEX ixStaffCode ON objStaff (StaffCode)",
    "CREATE INDEX ixMakeOpen ON objMake (stopp, MakeCode)",
    "CREATE INDEX ixBindMake ON datBind (makeID, Qty)",
    // A worker's days and a period's sums by worker read this index alone (the sums skip through its
    // workers); a period's sums by order and step read the next; the ticket index finds a bundle's scans.
    "CREATE INDEX ixScanStaff ON datScan (staffID, dateD, makeID, PorderID, qty, money)",
    "CREATE INDEX ixScanTicket ON datScan (bindID, PorderID)",
    "CREATE INDEX ixScanMake ON datScan (makeID, PorderID, dateD, qty, money)",
    "CREATE INDEX ixHandStaff ON datHand (staffID, dateD, MakeID, PorderID, qty, money)",
    "CREATE INDEX ixHandMake ON datHand (MakeID, PorderID, dateD, qty, money)",
    "CREATE INDEX ixTemprintPrint ON temprint (printID, BindID1, ProcessID1)",
};

// The piece-work views read the order, pieces and amount carried on each record (kept true by the
// triggers); they still join the bundle, order and step, so a record without them shows nowhere.
const char *const views[] = {
    "CREATE VIEW vwList AS "
    "SELECT m.MakeCode, m.StyleCode, s.PorderID, p.ProcessCode, b.BedNo, s.bindID, c.ColorCode, z.sizeCode, "
    "s.qty AS Qty, o.price, s.rate, s.money, s.staffID, s.dateD, s.makeID "
    "FROM datScan s "
    "JOIN datBind b ON b.bindID = s.bindID "
    "JOIN objMake m ON m.MakeID = s.makeID "
    "JOIN objMakeOrder o ON o.MakeID = s.makeID AND o.PorderID = s.PorderID "
    "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID "
    "LEFT JOIN objColor c ON c.ColorID = b.ColorID "
    "LEFT JOIN objSize z ON z.sizeID = b.SizeID",

    "CREATE VIEW vwListHand AS "
    "SELECT m.MakeCode, m.StyleCode, h.PorderID, p.ProcessCode, h.qty, o.price, h.rate, "
    "h.money, h.staffID, h.dateD, h.MakeID AS makeID "
    "FROM datHand h "
    "JOIN objMake m ON m.MakeID = h.MakeID "
    "JOIN objMakeOrder o ON o.MakeID = h.MakeID AND o.PorderID = h.PorderID "
    "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID",

    "CREATE VIEW vwUnionList AS "
    "SELECT s.makeID, m.MakeCode, s.PorderID, p.ProcessCode, s.qty, o.price, "
    "s.money, m.qty AS makeQty, s.staffID, s.dateD "
    "FROM datScan s "
    "JOIN objMake m ON m.MakeID = s.makeID "
    "JOIN objMakeOrder o ON o.MakeID = s.makeID AND o.PorderID = s.PorderID "
    "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID "
    "UNION ALL "
    "SELECT h.MakeID, m.MakeCode, h.PorderID, p.ProcessCode, h.qty, o.price, "
    "h.money, m.qty, h.staffID, h.dateD "
    "FROM datHand h "
    "JOIN objMake m ON m.MakeID = h.MakeID "
    "JOIN objMakeOrder o ON o.MakeID = h.MakeID AND o.PorderID = h.PorderID "
    "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID",

    "CREATE VIEW vwTicket AS "
    "SELECT b.bindID, o.PorderID, m.MakeCode AS makeCode, m.StyleCode AS styleCode, b.BedNo, b.Qty AS qty, "
    "p.ProcessCode, c.ColorCode AS colorCode, z.sizeCode, m.stopp, b.makeID "
    "FROM datBind b "
    "JOIN objMake m ON m.MakeID = b.makeID "
    "JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.printt = 1 "
    "LEFT JOIN objProcess p ON p.ProcessID = o.ProcessID "
    "LEFT JOIN objColor c ON c.ColorID = b.ColorID "
    "LEFT JOIN objSize z ON z.sizeID = b.SizeID",

    "CREATE VIEW vwFree AS "
    "SELECT u.dateD, u.MakeCode AS makeCode, u.ProcessCode AS processCode, d.deptCode AS DeptCode, "
    "st.GroupNo AS groupNo, st.StaffCode AS staffCode, u.qty, u.money "
    "FROM vwUnionList u "
    "LEFT JOIN objStaff st ON st.StaffID = u.staffID "
    "LEFT JOIN objDept d ON d.deptID = st.DeptID",
};

// What keeps the carried order, pieces and amount of piece work true, and what keeps piece work from losing
// its bundle or routing step. Amount = pieces × step price × factor, the same expression in the same order
// everywhere, so that a carried amount equals the one worked out from the tables to the last bit.
const char *const bundleInUse = "该票号已有扫描记录，不能删除。";
// Raised when a step is deleted, or has its order or step number changed, while scans or hand
// records still point at it. bundleInUse works the same way for a bundle delete. triggerStatements
// puts each text in place of its @name in the trigger SQL.
const char *const stepInUse = "该工序已有计件记录，不能删除或改工序号。";
// Raised for a scan that is inserted, or moved to another bundle, whose bindID is absent from
// datBind. In the PostgreSQL trigger it is raised only when no bundle row is found for an insert
// or for a changed bindID.
const char *const noBundle = "无此票号，不能录入。";

const char *const sqliteTriggers[] = {
    // A scan needs its bundle.
    "CREATE TRIGGER trScanBundle BEFORE INSERT ON datScan "
    "WHEN NOT EXISTS (SELECT 1 FROM datBind WHERE bindID = NEW.bindID) "
    "BEGIN SELECT RAISE(ABORT, '@noBundle'); END",
    "CREATE TRIGGER trScanBundleMove BEFORE UPDATE OF bindID ON datScan "
    "WHEN NEW.bindID IS NOT OLD.bindID AND NOT EXISTS (SELECT 1 FROM datBind WHERE bindID = NEW.bindID) "
    "BEGIN SELECT RAISE(ABORT, '@noBundle'); END",
    // A record that comes with the right values (the scan path gives them) is left alone; any other is put
    // right at once.
    "CREATE TRIGGER trScanFill AFTER INSERT ON datScan "
    "WHEN NEW.makeID IS NOT (SELECT makeID FROM datBind WHERE bindID = NEW.bindID) "
    "OR NEW.qty IS NOT (SELECT Qty FROM datBind WHERE bindID = NEW.bindID) "
    "OR NEW.money IS NOT (SELECT b.Qty * o.price * NEW.rate FROM datBind b JOIN objMakeOrder o "
    "ON o.MakeID = b.makeID AND o.PorderID = NEW.PorderID WHERE b.bindID = NEW.bindID) "
    "BEGIN UPDATE datScan SET makeID = (SELECT makeID FROM datBind WHERE bindID = NEW.bindID), "
    "qty = (SELECT Qty FROM datBind WHERE bindID = NEW.bindID), "
    "money = (SELECT b.Qty * o.price * NEW.rate FROM datBind b JOIN objMakeOrder o "
    "ON o.MakeID = b.makeID AND o.PorderID = NEW.PorderID WHERE b.bindID = NEW.bindID) "
    "WHERE rowid = NEW.rowid; END",
    "CREATE TRIGGER trScanRefill AFTER UPDATE ON datScan "
    "WHEN NEW.makeID IS NOT (SELECT makeID FROM datBind WHERE bindID = NEW.bindID) "
    "OR NEW.qty IS NOT (SELECT Qty FROM datBind WHERE bindID = NEW.bindID) "
    "OR NEW.money IS NOT (SELECT b.Qty * o.price * NEW.rate FROM datBind b JOIN objMakeOrder o "
    "ON o.MakeID = b.makeID AND o.PorderID = NEW.PorderID WHERE b.bindID = NEW.bindID) "
    "BEGIN UPDATE datScan SET makeID = (SELECT makeID FROM datBind WHERE bindID = NEW.bindID), "
    "qty = (SELECT Qty FROM datBind WHERE bindID = NEW.bindID), "
    "money = (SELECT b.Qty * o.price * NEW.rate FROM datBind b JOIN objMakeOrder o "
    "ON o.MakeID = b.makeID AND o.PorderID = NEW.PorderID WHERE b.bindID = NEW.bindID) "
    "WHERE rowid = NEW.rowid; END",
    "CREATE TRIGGER trHandFill AFTER INSERT ON datHand "
    "WHEN NEW.money IS NOT (SELECT NEW.qty * o.price * NEW.rate FROM objMakeOrder o "
    "WHERE o.MakeID = NEW.MakeID AND o.PorderID = NEW.PorderID) "
    "BEGIN UPDATE datHand SET money = (SELECT NEW.qty * o.price * NEW.rate FROM objMakeOrder o "
    "WHERE o.MakeID = NEW.MakeID AND o.PorderID = NEW.PorderID) WHERE rowid = NEW.rowid; END",
    "CREATE TRIGGER trHandRefill AFTER UPDATE ON datHand "
    "WHEN NEW.money IS NOT (SELECT NEW.qty * o.price * NEW.rate FROM objMakeOrder o "
    "WHERE o.MakeID = NEW.MakeID AND o.PorderID = NEW.PorderID) "
    "BEGIN UPDATE datHand SET money = (SELECT NEW.qty * o.price * NEW.rate FROM objMakeOrder o "
    "WHERE o.MakeID = NEW.MakeID AND o.PorderID = NEW.PorderID) WHERE rowid = NEW.rowid; END",
    // A corrected bundle: its scans follow its order and pieces.
    "CREATE TRIGGER trBindFollow AFTER UPDATE OF makeID, Qty ON datBind "
    "WHEN NEW.makeID IS NOT OLD.makeID OR NEW.Qty IS NOT OLD.Qty "
    "BEGIN UPDATE datScan SET makeID = NEW.makeID, qty = NEW.Qty, money = NEW.Qty * (SELECT o.price FROM "
    "objMakeOrder o WHERE o.MakeID = NEW.makeID AND o.PorderID = datScan.PorderID) * rate "
    "WHERE bindID = NEW.bindID; END",
    "CREATE TRIGGER trBindKeep BEFORE DELETE ON datBind "
    "WHEN EXISTS (SELECT 1 FROM datScan WHERE bindID = OLD.bindID) "
    "BEGIN SELECT RAISE(ABORT, '@bundleInUse'); END",
    // A corrected price (or a step added or renumbered): the amounts of its records follow.
    "CREATE TRIGGER trStepFollow AFTER UPDATE OF MakeID, PorderID, price ON objMakeOrder "
    "BEGIN "
    "UPDATE datScan SET money = qty * (SELECT o.price FROM objMakeOrder o WHERE o.MakeID = datScan.makeID "
    "AND o.PorderID = datScan.PorderID) * rate WHERE (makeID = NEW.MakeID AND PorderID = NEW.PorderID) "
    "OR (makeID = OLD.MakeID AND PorderID = OLD.PorderID); "
    "UPDATE datHand SET money = qty * (SELECT o.price FROM objMakeOrder o WHERE o.MakeID = datHand.MakeID "
    "AND o.PorderID = datHand.PorderID) * rate WHERE (MakeID = NEW.MakeID AND PorderID = NEW.PorderID) "
    "OR (MakeID = OLD.MakeID AND PorderID = OLD.PorderID); END",
    "CREATE TRIGGER trStepAdd AFTER INSERT ON objMakeOrder "
    "BEGIN "
    "UPDATE datScan SET money = qty * NEW.price * rate WHERE makeID = NEW.MakeID AND PorderID = NEW.PorderID; "
    "UPDATE datHand SET money = qty * NEW.price * rate WHERE MakeID = NEW.MakeID AND PorderID = NEW.PorderID; "
    "END",
    "CREATE TRIGGER trStepKeep BEFORE DELETE ON objMakeOrder "
    "WHEN EXISTS (SELECT 1 FROM datScan WHERE makeID = OLD.MakeID AND PorderID = OLD.PorderID) "
    "OR EXISTS (SELECT 1 FROM datHand WHERE MakeID = OLD.MakeID AND PorderID = OLD.PorderID) "
    "BEGIN SELECT RAISE(ABORT, '@stepInUse'); END",
    // The running totals of the steps: every insert, change and delete of piece work moves them. A record
    // whose order is not known yet counts when its order is filled in.
    "CREATE TRIGGER trScanDoneAdd AFTER INSERT ON datScan WHEN NEW.makeID IS NOT NULL "
    "BEGIN INSERT INTO datStepDone (makeID, PorderID, qty) VALUES (NEW.makeID, NEW.PorderID, coalesce(NEW.qty, 0)) "
    "ON CONFLICT (makeID, PorderID) DO UPDATE SET qty = qty + excluded.qty; END",
    "CREATE TRIGGER trScanDoneDrop AFTER DELETE ON datScan WHEN OLD.makeID IS NOT NULL "
    "BEGIN UPDATE datStepDone SET qty = qty - coalesce(OLD.qty, 0) WHERE makeID = OLD.makeID AND PorderID = OLD.PorderID; END",
    "CREATE TRIGGER trScanDoneMove AFTER UPDATE ON datScan "
    "WHEN NEW.makeID IS NOT OLD.makeID OR NEW.PorderID IS NOT OLD.PorderID OR NEW.qty IS NOT OLD.qty "
    "BEGIN UPDATE datStepDone SET qty = qty - coalesce(OLD.qty, 0) WHERE makeID = OLD.makeID AND PorderID = OLD.PorderID; "
    "INSERT INTO datStepDone (makeID, PorderID, qty) SELECT NEW.makeID, NEW.PorderID, coalesce(NEW.qty, 0) "
    "WHERE NEW.makeID IS NOT NULL ON CONFLICT (makeID, PorderID) DO UPDATE SET qty = qty + excluded.qty; END",
    "CREATE TRIGGER trHandDoneAdd AFTER INSERT ON datHand "
    "BEGIN INSERT INTO datStepDone (makeID, PorderID, qty) VALUES (NEW.MakeID, NEW.PorderID, coalesce(NEW.qty, 0)) "
    "ON CONFLICT (makeID, PorderID) DO UPDATE SET qty = qty + excluded.qty; END",
    "CREATE TRIGGER trHandDoneDrop AFTER DELETE ON datHand "
    "BEGIN UPDATE datStepDone SET qty = qty - coalesce(OLD.qty, 0) WHERE makeID = OLD.MakeID AND PorderID = OLD.PorderID; END",
    "CREATE TRIGGER trHandDoneMove AFTER UPDATE ON datHand "
    "WHEN NEW.MakeID IS NOT OLD.MakeID OR NEW.PorderID IS NOT OLD.PorderID OR NEW.qty IS NOT OLD.qty "
    "BEGIN UPDATE datStepDone SET qty = qty - coalesce(OLD.qty, 0) WHERE makeID = OLD.MakeID AND PorderID = OLD.PorderID; "
    "INSERT INTO datStepDone (makeID, PorderID, qty) SELECT NEW.MakeID, NEW.PorderID, coalesce(NEW.qty, 0) "
    "WHERE true ON CONFLICT (makeID, PorderID) DO UPDATE SET qty = qty + excluded.qty; END",
    // The bundles to look at, worked out again for every bundle a change of scans, bundle or routing touches.
    "CREATE TRIGGER trScanIssueAdd AFTER INSERT ON datScan BEGIN @recount{b.bindID = NEW.bindID} END",
    "CREATE TRIGGER trScanIssueDrop AFTER DELETE ON datScan BEGIN @recount{b.bindID = OLD.bindID} END",
    "CREATE TRIGGER trScanIssueMove AFTER UPDATE OF bindID, PorderID ON datScan "
    "WHEN NEW.bindID IS NOT OLD.bindID OR NEW.PorderID IS NOT OLD.PorderID "
    "BEGIN @recount{b.bindID IN (OLD.bindID, NEW.bindID)} END",
    "CREATE TRIGGER trBindIssue AFTER UPDATE OF makeID ON datBind WHEN NEW.makeID IS NOT OLD.makeID "
    "BEGIN @recount{b.bindID = NEW.bindID} END",
    "CREATE TRIGGER trStepIssueAdd AFTER INSERT ON objMakeOrder BEGIN @recount{b.makeID = NEW.MakeID} END",
    "CREATE TRIGGER trStepIssueDrop AFTER DELETE ON objMakeOrder BEGIN @recount{b.makeID = OLD.MakeID} END",
    "CREATE TRIGGER trStepIssueMove AFTER UPDATE OF MakeID, PorderID, printt ON objMakeOrder "
    "BEGIN @recount{b.makeID IN (OLD.MakeID, NEW.MakeID)} END",
    "CREATE TRIGGER trStepKeepKey BEFORE UPDATE OF MakeID, PorderID ON objMakeOrder "
    "WHEN (NEW.MakeID IS NOT OLD.MakeID OR NEW.PorderID IS NOT OLD.PorderID) AND ("
    "EXISTS (SELECT 1 FROM datScan WHERE makeID = OLD.MakeID AND PorderID = OLD.PorderID) "
    "OR EXISTS (SELECT 1 FROM datHand WHERE MakeID = OLD.MakeID AND PorderID = OLD.PorderID)) "
    "BEGIN SELECT RAISE(ABORT, '@stepInUse'); END",
};

// PostgreSQL versions: row-level BEFORE triggers write makeID, qty and money into NEW, so a row is
// stored right the first time with no second UPDATE. Each function is created before the triggers
// that call it, so the array order must stay. qv_bind_issue compares TG_TABLE_NAME with 'datbind'
// in lower case because unquoted names are folded to lower case. In qv_step_done's UPDATE branch,
// a scan of 20 pieces moved from step 3 to step 4 nets −20 and +20; keys that net 0 are dropped by
// HAVING.
const char *const postgresTriggers[] = {
    "CREATE FUNCTION qv_scan_fill() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "SELECT b.makeID, b.Qty, b.Qty * o.price * NEW.rate INTO NEW.makeID, NEW.qty, NEW.money "
    "FROM datBind b LEFT JOIN objMakeOrder o ON o.MakeID = b.makeID AND o.PorderID = NEW.PorderID "
    "WHERE b.bindID = NEW.bindID; "
    "IF NOT FOUND AND (TG_OP = 'INSERT' OR NEW.bindID IS DISTINCT FROM OLD.bindID) THEN "
    "RAISE EXCEPTION '@noBundle'; END IF; "
    "RETURN NEW; END$$",
    "CREATE TRIGGER trScanFill BEFORE INSERT OR UPDATE ON datScan FOR EACH ROW EXECUTE FUNCTION qv_scan_fill()",
    "CREATE FUNCTION qv_hand_fill() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "NEW.money := (SELECT NEW.qty * o.price * NEW.rate FROM objMakeOrder o "
    "WHERE o.MakeID = NEW.MakeID AND o.PorderID = NEW.PorderID); RETURN NEW; END$$",
    "CREATE TRIGGER trHandFill BEFORE INSERT OR UPDATE ON datHand FOR EACH ROW EXECUTE FUNCTION qv_hand_fill()",
    // Touching the records lets their own trigger work the values out again.
    "CREATE FUNCTION qv_bind_follow() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "UPDATE datScan SET qty = NEW.Qty WHERE bindID = NEW.bindID; RETURN NULL; END$$",
    "CREATE TRIGGER trBindFollow AFTER UPDATE OF makeID, Qty ON datBind FOR EACH ROW "
    "WHEN (NEW.makeID IS DISTINCT FROM OLD.makeID OR NEW.Qty IS DISTINCT FROM OLD.Qty) "
    "EXECUTE FUNCTION qv_bind_follow()",
    "CREATE FUNCTION qv_bind_keep() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "IF EXISTS (SELECT 1 FROM datScan WHERE bindID = OLD.bindID) THEN RAISE EXCEPTION '@bundleInUse'; END IF; "
    "RETURN OLD; END$$",
    "CREATE TRIGGER trBindKeep BEFORE DELETE ON datBind FOR EACH ROW EXECUTE FUNCTION qv_bind_keep()",
    "CREATE FUNCTION qv_step_follow() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "UPDATE datScan SET rate = rate WHERE makeID = NEW.MakeID AND PorderID = NEW.PorderID; "
    "UPDATE datHand SET rate = rate WHERE MakeID = NEW.MakeID AND PorderID = NEW.PorderID; "
    "IF TG_OP = 'UPDATE' AND (NEW.MakeID IS DISTINCT FROM OLD.MakeID OR NEW.PorderID IS DISTINCT FROM OLD.PorderID) "
    "THEN UPDATE datScan SET rate = rate WHERE makeID = OLD.MakeID AND PorderID = OLD.PorderID; "
    "UPDATE datHand SET rate = rate WHERE MakeID = OLD.MakeID AND PorderID = OLD.PorderID; END IF; "
    "RETURN NULL; END$$",
    "CREATE TRIGGER trStepAdd AFTER INSERT ON objMakeOrder FOR EACH ROW EXECUTE FUNCTION qv_step_follow()",
    "CREATE TRIGGER trStepFollow AFTER UPDATE OF MakeID, PorderID, price ON objMakeOrder FOR EACH ROW "
    "WHEN (NEW.MakeID IS DISTINCT FROM OLD.MakeID OR NEW.PorderID IS DISTINCT FROM OLD.PorderID "
    "OR NEW.price IS DISTINCT FROM OLD.price) EXECUTE FUNCTION qv_step_follow()",
    "CREATE FUNCTION qv_step_keep() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "IF (TG_OP = 'DELETE' OR NEW.MakeID IS DISTINCT FROM OLD.MakeID OR NEW.PorderID IS DISTINCT FROM OLD.PorderID) "
    "AND (EXISTS (SELECT 1 FROM datScan WHERE makeID = OLD.MakeID AND PorderID = OLD.PorderID) "
    "OR EXISTS (SELECT 1 FROM datHand WHERE MakeID = OLD.MakeID AND PorderID = OLD.PorderID)) THEN "
    "RAISE EXCEPTION '@stepInUse'; END IF; "
    "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END$$",
    "CREATE TRIGGER trStepKeep BEFORE DELETE OR UPDATE OF MakeID, PorderID ON objMakeOrder FOR EACH ROW "
    "EXECUTE FUNCTION qv_step_keep()",
    // The running totals of the steps, moved once per statement by the sums of the rows it wrote: a
    // generated year of scans costs one grouped upsert, not one per record. The rows are taken in key
    // order, so that two statements moving several steps of one order wait for each other, never in a ring.
    "CREATE FUNCTION qv_step_done() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "IF TG_OP = 'INSERT' THEN "
    "INSERT INTO datStepDone (makeID, PorderID, qty) SELECT makeID, PorderID, sum(coalesce(qty, 0)) FROM added "
    "WHERE makeID IS NOT NULL GROUP BY makeID, PorderID ORDER BY makeID, PorderID "
    "ON CONFLICT (makeID, PorderID) DO UPDATE SET qty = datStepDone.qty + excluded.qty; "
    "ELSIF TG_OP = 'DELETE' THEN "
    "UPDATE datStepDone d SET qty = d.qty - g.qty FROM (SELECT makeID, PorderID, sum(coalesce(qty, 0)) AS qty "
    "FROM removed WHERE makeID IS NOT NULL GROUP BY makeID, PorderID) g "
    "WHERE d.makeID = g.makeID AND d.PorderID = g.PorderID; "
    "ELSE "
    "INSERT INTO datStepDone (makeID, PorderID, qty) SELECT makeID, PorderID, sum(q) FROM ("
    "SELECT makeID, PorderID, coalesce(qty, 0) AS q FROM added UNION ALL "
    "SELECT makeID, PorderID, -coalesce(qty, 0) FROM removed) m "
    "WHERE makeID IS NOT NULL GROUP BY makeID, PorderID HAVING sum(q) <> 0 ORDER BY makeID, PorderID "
    "ON CONFLICT (makeID, PorderID) DO UPDATE SET qty = datStepDone.qty + excluded.qty; "
    "END IF; RETURN NULL; END$$",
    "CREATE TRIGGER trScanDoneAdd AFTER INSERT ON datScan REFERENCING NEW TABLE AS added "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_step_done()",
    "CREATE TRIGGER trScanDoneDrop AFTER DELETE ON datScan REFERENCING OLD TABLE AS removed "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_step_done()",
    "CREATE TRIGGER trScanDoneMove AFTER UPDATE ON datScan REFERENCING OLD TABLE AS removed NEW TABLE AS added "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_step_done()",
    "CREATE TRIGGER trHandDoneAdd AFTER INSERT ON datHand REFERENCING NEW TABLE AS added "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_step_done()",
    "CREATE TRIGGER trHandDoneDrop AFTER DELETE ON datHand REFERENCING OLD TABLE AS removed "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_step_done()",
    "CREATE TRIGGER trHandDoneMove AFTER UPDATE ON datHand REFERENCING OLD TABLE AS removed NEW TABLE AS added "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_step_done()",
    // The bundles to look at: once per statement for the bundles whose scans it wrote, once per row for a
    // moved bundle or a changed routing.
    "CREATE FUNCTION qv_scan_issue() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "IF TG_OP = 'INSERT' THEN @recount{b.bindID IN (SELECT bindID FROM added)} "
    "ELSIF TG_OP = 'DELETE' THEN @recount{b.bindID IN (SELECT bindID FROM removed)} "
    "ELSE @recount{b.bindID IN (SELECT bindID FROM added UNION SELECT bindID FROM removed)} "
    "END IF; RETURN NULL; END$$",
    "CREATE TRIGGER trScanIssueAdd AFTER INSERT ON datScan REFERENCING NEW TABLE AS added "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_scan_issue()",
    "CREATE TRIGGER trScanIssueDrop AFTER DELETE ON datScan REFERENCING OLD TABLE AS removed "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_scan_issue()",
    "CREATE TRIGGER trScanIssueMove AFTER UPDATE ON datScan REFERENCING OLD TABLE AS removed NEW TABLE AS added "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_scan_issue()",
    "CREATE FUNCTION qv_bind_issue() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "IF TG_TABLE_NAME = 'datbind' THEN @recount{b.bindID = NEW.bindID} "
    "ELSIF TG_OP = 'INSERT' THEN @recount{b.makeID = NEW.MakeID} "
    "ELSIF TG_OP = 'DELETE' THEN @recount{b.makeID = OLD.MakeID} "
    "ELSE @recount{b.makeID IN (OLD.MakeID, NEW.MakeID)} END IF; RETURN NULL; END$$",
    "CREATE TRIGGER trBindIssue AFTER UPDATE OF makeID ON datBind FOR EACH ROW "
    "WHEN (NEW.makeID IS DISTINCT FROM OLD.makeID) EXECUTE FUNCTION qv_bind_issue()",
    "CREATE TRIGGER trStepIssue AFTER INSERT OR DELETE OR UPDATE OF MakeID, PorderID, printt ON objMakeOrder "
    "FOR EACH ROW EXECUTE FUNCTION qv_bind_issue()",
};

// January 2004, the base month from which every later month's settings are copied: a small working
// example so that a new user sees how defaults and formulas work.
const SeedItem seeds[] = {
    {"A01", "出勤天数", "26", 14},
    {"A02", "请假天数", "0", 14},
    {"A03", "加班小时", "0", 14},
    {"A04", "", "", 0},
    {"A05", "", "", 0},
    {"B00", "计件工资", "", 18},
    {"B01", "加班工资", "round(A03*8,2)", 16},
    {"B02", "全勤奖", "iif(A02=0,50,0)", 14},
    {"B03", "补贴", "0", 14},
    {"B04", "扣款", "0", 14},
    {"B05", "", "", 0},
    {"B06", "", "", 0},
    {"B07", "", "", 0},
    {"B08", "", "", 0},
    {"B09", "", "", 0},
    {"B10", "应发工资", "B00+B01+B02+B03", 18},
    {"B11", "代扣社保", "0", 14},
    {"B12", "个人所得税", "0", 16},
    {"B13", "", "", 0},
    {"B14", "", "", 0},
    {"B15", "实发工资", "B10-B04-B11-B12", 18},
    {"T01", "备注", "", 30},
    {"T02", "", "", 0},
    {"T03", "", "", 0},
    {"T04", "", "", 0},
    {"T05", "", "", 0},
};

} // namespace

// Built on the first call and kept for the program's life. C++ initialises a function-local static
// once even when the first calls come from several threads, so the pointers returned by findTable
// and findColumn stay valid.
const std::vector<TableDef> &tables()
{
    static const std::vector<TableDef> all = makeTables();
    return all;
}

// Linear, case-insensitive search of tables(); returns a pointer into that static list, or nullptr
// for an unknown name. Example: "OBJSTAFF" finds objStaff.
const TableDef *findTable(const QString &name)
{
    for (const TableDef &t : tables())
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// The same case-insensitive search over one table's columns in declared order; returns nullptr
// when the column is absent.
const ColumnDef *findColumn(const TableDef &table, const QString &name)
{
    for (const ColumnDef &c : table.columns)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Returns the name of the table's first Identity column; an empty string when the table is unknown
// or has none, as with datScan, datHand or datSalary.
QString identityColumn(const QString &table)
{
    if (const TableDef *t = findTable(table))
        for (const ColumnDef &c : t->columns)
            if (c.type == ColType::Identity)
                return QString::fromLatin1(c.name);
    return {};
}

// Checks each value about to be written against its column's width and throws DbError at the first
// failure; an unknown table or column throws as well, naming what was not found.
void checkTextWidths(const QString &table, const QVariantMap &values)
{
    const TableDef *t = findTable(table);
    if (!t)
        throw DbError(QStringLiteral("未知的数据表：%1").arg(table));
    // values is a QVariantMap, so keys are visited in sorted order, and the first failing key in
    // that order is the one reported.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const ColumnDef *c = findColumn(*t, it.key());
        if (!c)
            throw DbError(QStringLiteral("数据表%1没有列%2").arg(table, it.key()));
        // Columns with no width (numbers, dates, Text) and NULL values pass unchecked; only
        // Varchar and NVarchar are measured below.
        if (c->width <= 0 || it.value().isNull())
            continue;
        const QString text = it.value().toString();
        // Columns declared without a caption, such as the datSalary item codes, are named in the
        // message by their column name instead.
        const QString caption = QString::fromUtf8(c->caption ? c->caption : c->name);
        if (c->type == ColType::Varchar) {
            // Varchar is measured with gbk::width, in the unit the error message reports, and not
            // by QString length.
            const int w = gbk::width(text);
            if (w > c->width)
                throw DbError(QStringLiteral("“%1”太长：最多%2个字节（一个汉字占两个字节），现有%3个字节。")
                                  .arg(caption)
                                  .arg(c->width)
                                  .arg(w));
        } else if (c->type == ColType::NVarchar) {
            // NVarchar counts Unicode code points: toUcs4 turns a surrogate pair into one unit, so
            // a character outside the Basic Multilingual Plane counts 1 where QString::size would
            // count 2. Example: ItemCode has width 3, so "B10" passes and "B100" (4) throws.
            const auto n = text.toUcs4().size();
            if (n > c->width)
                throw DbError(QStringLiteral("“%1”太长：最多%2个字符，现有%3个字符。").arg(caption).arg(c->width).arg(n));
        }
    }
}

// Returns the index statements in array order, converted as Latin-1 because they are ASCII only.
QStringList indexStatements()
{
    QStringList out;
    for (const char *sql : indexes)
        out << QString::fromLatin1(sql);
    return out;
}

// Returns the views in array order. vwFree reads vwUnionList, so it must stay after it for the
// statements to run as listed.
QStringList viewStatements()
{
    QStringList out;
    for (const char *sql : views)
        out << QString::fromLatin1(sql);
    return out;
}

// Takes the third space-separated word of each view statement, so "CREATE VIEW vwList AS ..."
// gives vwList; this relies on single spaces between CREATE, VIEW and the name.
QStringList viewNames()
{
    QStringList out;
    for (const QString &sql : viewStatements())
        out << sql.section(QLatin1Char(' '), 2, 2);
    return out;
}

// Returns two statements that rebuild datScanIssue for the bundles matching bundles, an SQL
// condition on datBind aliased b. First every matching bundle is removed, then those that still
// qualify are inserted again, so a bundle whose problem has gone drops off the list. Example: a
// bundle whose printed steps are 1, 2 and 3, with scans on 1 and 3 only, qualifies because step 2
// lies below the last scanned step and has no scan. Two scans of step 1 would also qualify it.
QStringList recountBundleIssues(const QString &bundles)
{
    // b is the bundle. A ticket recorded more than once; a printed step below the last one scanned that
    // has no scan.
    static const QString issue = QStringLiteral(
        "(EXISTS (SELECT 1 FROM datScan r WHERE r.bindID = b.bindID GROUP BY r.PorderID HAVING count(*) > 1) "
        "OR EXISTS (SELECT 1 FROM objMakeOrder o WHERE o.MakeID = b.makeID AND o.printt = 1 "
        "AND o.PorderID < (SELECT max(r.PorderID) FROM datScan r WHERE r.bindID = b.bindID) "
        "AND NOT EXISTS (SELECT 1 FROM datScan r WHERE r.bindID = b.bindID AND r.PorderID = o.PorderID)))");
    // The insert wraps the condition in parentheses because it is joined to the issue test with
    // AND, and a caller's condition may contain OR.
    return {QStringLiteral("DELETE FROM datScanIssue WHERE bindID IN (SELECT b.bindID FROM datBind b WHERE %1)").arg(bundles),
            QStringLiteral("INSERT INTO datScanIssue (bindID) SELECT b.bindID FROM datBind b WHERE (%1) AND %2")
                .arg(bundles, issue)};
}

// Builds the trigger SQL for the engine; any engine other than Postgres gets the SQLite list. Each
// @recount{condition} becomes the two statements of recountBundleIssues, joined by "; " and closed
// with ';', so they run as ordinary statements of the trigger body. The three message placeholders
// are filled in afterwards.
QStringList triggerStatements(DbEngine engine)
{
    QStringList out;
    // The captured condition ends at the first '}', so a condition must not itself contain a
    // closing brace.
    static const QRegularExpression recount(QStringLiteral("@recount\\{([^}]*)\\}"));
    const auto add = [&](const auto &list) {
        for (const char *sql : list) {
            // Read as UTF-8 because the message texts substituted below are Chinese; the indexes
            // and views are ASCII and use Latin-1.
            QString text = QString::fromUtf8(sql);
            // Searches again from the start after each replacement; the inserted text holds no
            // @recount, so the loop runs once per marker. Example: "@recount{b.bindID =
            // OLD.bindID}" becomes "DELETE FROM datScanIssue WHERE bindID IN (SELECT b.bindID FROM
            // datBind b WHERE b.bindID = OLD.bindID); INSERT INTO datScanIssue (bindID) SELECT ...
            // WHERE (b.bindID = OLD.bindID) AND (...);".
            for (auto m = recount.match(text); m.hasMatch(); m = recount.match(text))
                text.replace(m.capturedStart(), m.capturedLength(), recountBundleIssues(m.captured(1)).join(QStringLiteral("; ")) + QLatin1Char(';'));
            // The message texts contain no single quote, so they sit inside the quoted RAISE
            // literals as they are.
            out << text
                       .replace(QLatin1String("@noBundle"), QString::fromUtf8(noBundle))
                       .replace(QLatin1String("@bundleInUse"), QString::fromUtf8(bundleInUse))
                       .replace(QLatin1String("@stepInUse"), QString::fromUtf8(stepInUse));
        }
    };
    if (engine == DbEngine::Postgres)
        add(postgresTriggers);
    else
        add(sqliteTriggers);
    return out;
}

// Copies the base month's items from seeds into a static vector once. The 26 entries match the
// datSalary item columns in code and order, and the formulas refer to other codes; B15, for
// example, is B10-B04-B11-B12.
const std::vector<SeedItem> &seedItems()
{
    static const std::vector<SeedItem> all(std::begin(seeds), std::end(seeds));
    return all;
}

} // namespace schema
