#include "data/schema/Schema.h"

#include <QRegularExpression>

#include "data/engine/DbError.h"
#include "data/engine/ErrorText.h"
#include "data/rules/Gbk.h"

namespace schema {

namespace {

using C = ColumnDef;
using T = ColType;

std::vector<TableDef> makeTables()
{
    std::vector<TableDef> t;

    // Registers
    t.push_back({"objDept",
                 {C{"deptID", T::Identity}, C{"deptCode", T::Varchar, 20, nullptr, false, "部门"},
                  C{"groups", T::Int, 0, "0", false, "小组数"}},
                 {},
                 {}});
    t.push_back({"objStaff",
                 {C{"StaffID", T::Identity}, C{"StaffCode", T::Varchar, 20, nullptr, false, "姓名"},
                  C{"DeptID", T::Int, 0, "0", false, "部门"}, C{"GroupNo", T::Int, 0, "0", false, "组别"},
                  C{"Sex", T::Varchar, 2, nullptr, false, "性别"}, C{"BirthDay", T::Date, 0, nullptr, false, "生日"},
                  C{"BirthPlace", T::Varchar, 20, nullptr, false, "籍贯"},
                  C{"LevelSalary", T::SmallMoney, 0, "0", false, "能力工资"},
                  C{"Firedd", T::Bit, 0, "0", true, "辞退"}, C{"Remark", T::Text, 0, nullptr, false, "备注"}},
                 {},
                 {}});
    t.push_back({"objProcess",
                 {C{"ProcessID", T::Identity}, C{"ProcessCode", T::Varchar, 30, nullptr, false, "工序名称"},
                  C{"Descript", T::Varchar, 10, nullptr, false, "具体描述"}},
                 {},
                 {}});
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
    t.push_back({"objMakeOrder",
                 {C{"MakeID", T::Int, 0, nullptr, true}, C{"PorderID", T::Int, 0, nullptr, true, "工序号"},
                  C{"ProcessID", T::Int, 0, "0", false, "工序"}, C{"price", T::SmallMoney, 0, "0", false, "工价"},
                  C{"printt", T::Bit, 0, "1", true, "打印"}},
                 {"MakeID", "PorderID"},
                 {}});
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
                  C{"makeID", T::Int}, C{"qty", T::Int}, C{"money", T::Float},
                  // Who recorded it (the login, or the worker at the station and the station's name), when
                  // (the server's clock, or the machine's on the embedded file) and from which front end
                  // (desk, station, cli, import); empty on records made before the log was kept.
                  C{"enteredBy", T::Varchar, 60, nullptr, false, "录入人"}, C{"enteredAt", T::Varchar, 19, nullptr, false, "录入时间"},
                  C{"enteredVia", T::Varchar, 8, nullptr, false, "录入来源"}},
                 {},
                 {{"dateD", "staffID", "bindID", "PorderID"}}});
    t.push_back({"datHand",
                 {C{"staffID", T::Int, 0, nullptr, true}, C{"dateD", T::Date, 0, nullptr, true},
                  C{"MakeID", T::Int, 0, nullptr, true}, C{"PorderID", T::Int, 0, nullptr, true},
                  C{"qty", T::Int, 0, "0", true, "数量"}, C{"rate", T::Float, 0, "1", true, "工价系数"},
                  C{"money", T::Float}, // kept true by triggers, as on datScan
                  C{"enteredBy", T::Varchar, 60, nullptr, false, "录入人"}, C{"enteredAt", T::Varchar, 19, nullptr, false, "录入时间"},
                  C{"enteredVia", T::Varchar, 8, nullptr, false, "录入来源"}},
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
    // Each worker's pieces and amount of each day, scanned and by hand together, and how many records make
    // them up: kept by triggers on the piece-work tables, so that a year's sums by worker read a row per
    // worker and day instead of every record. A day whose last record goes loses its row.
    t.push_back({"datStaffDay",
                 {C{"staffID", T::Int, 0, nullptr, true}, C{"dateD", T::Date, 0, nullptr, true},
                  C{"records", T::Int, 0, "0", true}, C{"qty", T::Int, 0, "0", true}, C{"money", T::Float, 0, "0", true}},
                 {"staffID", "dateD"},
                 {}});
    // The same, by order and step as well (records without an order are not kept here): a range's sums by
    // order or process with any of date, department, group and worker read a row per worker, day, order and
    // step. Keyed by the day first, so that a range is read by its days and today's rows are written at the
    // end of the key.
    t.push_back({"datStepDay",
                 {C{"dateD", T::Date, 0, nullptr, true}, C{"staffID", T::Int, 0, nullptr, true},
                  C{"makeID", T::Int, 0, nullptr, true}, C{"PorderID", T::Int, 0, nullptr, true},
                  C{"records", T::Int, 0, "0", true}, C{"qty", T::Int, 0, "0", true}, C{"money", T::Float, 0, "0", true}},
                 {"dateD", "staffID", "makeID", "PorderID"},
                 {}});

    // The shop-floor station: a worker's PIN (its Argon2id hash), the wrong tries since the last right one
    // and whether the station has locked it until the office unlocks it; which departments' workers may
    // record at the station (the others only look at their own records).
    t.push_back({"staffPin",
                 {C{"StaffID", T::Int, 0, nullptr, true}, C{"pinHash", T::Varchar, 255, nullptr, true},
                  C{"fails", T::Int, 0, "0", true}, C{"locked", T::Bit, 0, "0", true}, C{"lockedOn", T::Date}},
                 {"StaffID"},
                 {}});
    t.push_back({"deptStation",
                 {C{"deptID", T::Int, 0, nullptr, true}, C{"mayRecord", T::Bit, 0, "0", true}},
                 {"deptID"},
                 {}});

    // Payroll
    t.push_back({"defItem",
                 {C{"year", T::Int, 0, nullptr, true}, C{"month", T::Int, 0, nullptr, true},
                  C{"ItemCode", T::NVarchar, 3, nullptr, true, "项目代码"},
                  C{"ItemName", T::NVarchar, 20, "''", false, "项目名称"},
                  C{"expression", T::NVarchar, 255, "''", false, "公式或默认值", true},
                  C{"printWidth", T::Int, 0, "0", false, "打印宽度"}},
                 {"year", "month", "ItemCode"},
                 {}});
    {
        TableDef salary{"datSalary",
                        {C{"year", T::Int, 0, nullptr, true}, C{"month", T::Int, 0, nullptr, true},
                         C{"staffID", T::Int, 0, nullptr, true}},
                        {"year", "month", "staffID"},
                        {}};
        static const char *const aCodes[] = {"A01", "A02", "A03", "A04", "A05"};
        static const char *const bCodes[] = {"B00", "B01", "B02", "B03", "B04", "B05", "B06", "B07",
                                             "B08", "B09", "B10", "B11", "B12", "B13", "B14", "B15"};
        static const char *const tCodes[] = {"T01", "T02", "T03", "T04", "T05"};
        for (const char *c : aCodes)
            salary.columns.push_back(C{c, T::Float, 0, "0", true});
        for (const char *c : bCodes)
            salary.columns.push_back(C{c, T::Money, 0, "0", true});
        for (const char *c : tCodes)
            salary.columns.push_back(C{c, T::Varchar, 20, "''", true});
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
        TableDef staging{"temprint", {}, {}, {}};
        static const char *const names[][8] = {
            {"BindID1", "ProcessID1", "barcode1", "makeCode1", "SizeCode1", "BedNo1", "Qty1", "ProcessCode1"},
            {"BindID2", "ProcessID2", "barcode2", "makeCode2", "SizeCode2", "BedNo2", "Qty2", "ProcessCode2"},
            {"BindID3", "ProcessID3", "barcode3", "makeCode3", "SizeCode3", "BedNo3", "Qty3", "ProcessCode3"},
            {"BindID4", "ProcessID4", "barcode4", "makeCode4", "SizeCode4", "BedNo4", "Qty4", "ProcessCode4"}};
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
    // A mark left by each write transaction on a server, in that transaction: after a failover the new
    // primary holds the mark exactly when it holds the transaction. Kept two days (a lost reply is looked
    // up within seconds); empty on the embedded engine, whose commits cannot lose their reply.
    t.push_back({"sysCommitMark",
                 {C{"mark", T::Varchar, 40, nullptr, true}, C{"madeOn", T::Date, 0, "CURRENT_DATE", true}},
                 {"mark"},
                 {}});
    // The change log: one entry per change made through the program's actions, numbered without gaps,
    // each carrying the hash of the one before and its own (over every column but `hash`), so that an entry
    // changed or taken out afterwards breaks the chain. On a server only the log's own function (run as
    // the tables' owner) writes it; the application role reads it. `detail` holds the values before and
    // after, a deleted row, and the pay a change moved, as JSON. `period` is year * 100 + month.
    t.push_back({"sysAudit",
                 {C{"auditID", T::Int, 0, nullptr, true}, C{"loggedAt", T::Varchar, 19, nullptr, true, "时间"},
                  C{"userName", T::Varchar, 128, nullptr, true, "用户"}, C{"via", T::Varchar, 8, nullptr, true},
                  C{"kind", T::Varchar, 30, nullptr, true}, C{"target", T::Varchar, 200, "''", true, "对象"},
                  C{"makeID", T::Int, 0, "0", true}, C{"bindID", T::Int, 0, "0", true}, C{"staffID", T::Int, 0, "0", true},
                  C{"period", T::Int, 0, "0", true}, C{"detail", T::Text, 0, "''", true},
                  C{"prevHash", T::Varchar, 64, nullptr, true}, C{"hash", T::Varchar, 64, nullptr, true}},
                 {"auditID"},
                 {}});
    // The workers whose pay an entry moved, so that a worker's history is found by him; written with the
    // entry, from the entry's own figures.
    t.push_back({"sysAuditWorker",
                 {C{"auditID", T::Int, 0, nullptr, true}, C{"staffID", T::Int, 0, nullptr, true}},
                 {"staffID", "auditID"},
                 {}});
    // The log's one row: the last entry (its number and hash) and the last entry archived to a file and
    // taken out (the chain of what is left starts from its hash).
    t.push_back({"sysAuditHead",
                 {C{"lastID", T::Int, 0, "0", true}, C{"lastHash", T::Varchar, 64, nullptr, true},
                  C{"baseID", T::Int, 0, "0", true}, C{"baseHash", T::Varchar, 64, nullptr, true}},
                 {},
                 {}});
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
    // A range's sums by worker read this index alone.
    "CREATE INDEX ixStaffDay ON datStaffDay (staffID, dateD, qty, money)",
    // Most of the days kept, summed by order (and step, and worker), read this index alone, in the order they
    // are grouped by.
    "CREATE INDEX ixStepDayMake ON datStepDay (makeID, PorderID, staffID, dateD, qty, money)",
    // The change log read by a range of days, and by order or bundle.
    "CREATE INDEX ixAuditAt ON sysAudit (loggedAt)",
    "CREATE INDEX ixAuditMake ON sysAudit (makeID, bindID)",
    // An entry's workers by the entry (verify and the archiving read them so).
    "CREATE INDEX ixAuditWorkerEntry ON sysAuditWorker (auditID)",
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

const std::vector<TableDef> &tables()
{
    static const std::vector<TableDef> all = makeTables();
    return all;
}

const TableDef *findTable(const QString &name)
{
    for (const TableDef &t : tables())
        if (name.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const ColumnDef *findColumn(const TableDef &table, const QString &name)
{
    for (const ColumnDef &c : table.columns)
        if (name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QString identityColumn(const QString &table)
{
    if (const TableDef *t = findTable(table))
        for (const ColumnDef &c : t->columns)
            if (c.type == ColType::Identity)
                return QString::fromLatin1(c.name);
    return {};
}

void checkTextWidths(const QString &table, const QVariantMap &values)
{
    const TableDef *t = findTable(table);
    if (!t)
        throw DbError(QStringLiteral("未知的数据表：%1").arg(table));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const ColumnDef *c = findColumn(*t, it.key());
        if (!c)
            throw DbError(QStringLiteral("数据表%1没有列%2").arg(table, it.key()));
        if (c->width <= 0 || it.value().isNull())
            continue;
        const QString text = it.value().toString();
        const QString caption = QString::fromUtf8(c->caption ? c->caption : c->name);
        if (c->type == ColType::Varchar) {
            const int w = gbk::width(text);
            if (w > c->width)
                throw DbError(QStringLiteral("“%1”太长：最多%2个字节（一个汉字占两个字节），现有%3个字节。")
                                  .arg(caption)
                                  .arg(c->width)
                                  .arg(w));
        } else if (c->type == ColType::NVarchar) {
            const auto n = text.toUcs4().size();
            if (n > c->width)
                throw DbError(QStringLiteral("“%1”太长：最多%2个字符，现有%3个字符。").arg(caption).arg(c->width).arg(n));
        }
    }
}

namespace {

QVariant boundValue(const Db &db, const TableDef &t, const QString &column, const QVariant &v)
{
    if (const ColumnDef *c = findColumn(t, column))
        if (c->type == ColType::Money || c->type == ColType::SmallMoney)
            return db.dialect().moneyValue(v);
    return v;
}

// Refuses the names it does not know, checks the widths and rounds the money: the values as they are bound.
Db::Values checked(const Db &db, const QString &table, const Db::Values &values)
{
    QVariantMap map;
    for (const auto &[k, v] : values)
        map.insert(k, v);
    checkTextWidths(table, map);
    const TableDef &t = *findTable(table);
    Db::Values out;
    for (const auto &[k, v] : values)
        out.append({k, boundValue(db, t, k, v)});
    return out;
}

// The table a server-made name starts with ("objmakeqty_makeid_colorid_sizeid_key"): the longest match.
const TableDef *tableOf(const QString &name)
{
    const TableDef *found = findTable(name);
    if (found)
        return found;
    for (const TableDef &t : tables()) {
        const QString table = QString::fromLatin1(t.name);
        if (name.startsWith(table + QLatin1Char('_'), Qt::CaseInsensitive) &&
            (!found || qstrlen(found->name) < qstrlen(t.name)))
            found = &t;
    }
    return found;
}

QString fieldCaption(const QString &tableOrConstraint, const QString &column)
{
    const TableDef *t = tableOf(tableOrConstraint);
    const ColumnDef *c = t ? findColumn(*t, column) : nullptr;
    return c && c->caption ? QString::fromUtf8(c->caption) : QString();
}

// The engine's messages name a refused column as a user calls it: the captions are the catalogue's.
[[maybe_unused]] const bool captionsGiven = (errortext::setFieldCaptions(&fieldCaption), true);

} // namespace

QVariant insert(const Db &db, const QString &table, const Db::Values &values)
{
    return db.insertValues(table, checked(db, table, values), identityColumn(table));
}

int update(const Db &db, const QString &table, const Db::Values &values, const Db::Values &where)
{
    return db.updateValues(table, checked(db, table, values), where);
}

QStringList indexStatements()
{
    QStringList out;
    for (const char *sql : indexes)
        out << QString::fromLatin1(sql);
    return out;
}

QStringList viewStatements()
{
    QStringList out;
    for (const char *sql : views)
        out << QString::fromLatin1(sql);
    return out;
}

QStringList viewNames()
{
    QStringList out;
    for (const QString &sql : viewStatements())
        out << sql.section(QLatin1Char(' '), 2, 2);
    return out;
}

const std::vector<SeedItem> &seedItems()
{
    static const std::vector<SeedItem> all(std::begin(seeds), std::end(seeds));
    return all;
}

} // namespace schema
