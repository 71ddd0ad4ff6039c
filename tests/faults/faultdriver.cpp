// Runs one write action of the program through its core, as its windows run it, for the fault runners:
// on the embedded database file or on the server's qvsc, logged in as the administrator. It prints what the
// window would say: the action's message or the refusal's text.
//
// Usage: faultdriver (--db FILE | --server HOSTS PORTS) ACTION ...   (HOSTS and PORTS as Revudov.ini's Data
//        Source and Port: a primary and its standbys, comma-separated)
//   spread ORDER DATE          one spread of the order on its next bed: every size by every colour,
//                              layouts 2 and 1, layers 10 and 5
//   scans WORKER DATE COUNT    the first COUNT tickets of open orders not scanned yet (by bundle, then printed step),
//                              scanned one by one at the worker's desk
//   scan-stream WORKER DATE    the tickets read from the standard input, a line each, scanned at the worker's
//                              desk as a clerk does through a failover: told "not done", he scans the ticket
//                              again (after 0.2 s, for up to a minute); each answer is a line on the standard
//                              output: TICKET recorded|notdone|unknown|refused|error [TEXT] MILLISECONDS-SINCE-EPOCH
//   scan-delete WORKER DATE BUNDLE STEP    the scan's deletion at the worker's desk
//   hand WORKER DATE ORDER STEP QTY        a hand entry at the hand-entry desk
//   hand-delete WORKER DATE ORDER STEP     its deletion there
//   grid TABLE add FIELD=VALUE...          a new row of a grid (orders, quantity rows, routing steps,
//   grid TABLE edit KEY=VALUE... -- FIELD=VALUE...   bundles, the registers, the salary sheet, the salary
//   grid TABLE delete KEY=VALUE...         items), with what the grid's window does before and within its
//                                          save; the row edited or deleted is the one whose KEYs match
//   items-copy YEAR MONTH      the salary items of the nearest earlier month copied over the month's
//   code-width WIDTH           the staff code's print width
//   mark YEAR MONTH 0|1        every slip of the month marked (1) or unmarked for printing
//   user-add NAME | user-delete NAME | user-right NAME TYPE   the users form
//   password USER OLD NEW      the user's change of his own password
//   prove USER PASSWORD        whether the password opens the user's login (exit 0) or not (1)
//   stage USER FIRST LAST      the tickets of bundles FIRST..LAST staged for printing by USER
//   clear                      the system's initialisation: every order, bundle, piece of work and sheet
//   pin WORKER PIN | pin-clear WORKER | pin-unlock WORKER     the worker's station PIN set in 工位登录
//   station-dept DEPT 0|1      whether the department's workers record at the station
//   station-login WORKER PIN   a worker's login at the station (a wrong PIN counted, the fifth locks him);
//                              a refusal is its outcome: exit 0 with its text
//   check                      the steps' running totals and the bundles to look at equal what the
//                              records give (worked out again in a transaction that is rolled back)
// Exit 0 when the action went through (check: when they are equal); 1 with the message on stderr.
#include "admin/Password.h"
#include "station/core/Station.h"
#include "admin/SysInit.h"
#include "admin/Users.h"
#include "data/RowStore.h"
#include "data/store/Connections.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/store/EngineOps.h"
#include "data/rules/TicketNumber.h"
#include "data/schema/Schema.h"
#include "data/session/Session.h"
#include "masterdata/Import.h"
#include "data/session/Startup.h"
#include "masterdata/Registers.h"
#include "production/OrderImport.h"
#include "payroll/Salary.h"
#include "payroll/internal/SalaryDb.h"
#include "production/internal/BundlesDb.h"
#include "production/Orders.h"
#include "production/PieceWork.h"
#include "production/internal/TicketPrintDb.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QTextStream>
#include <QThread>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstdio>
#include <functional>

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

int idOf(const Db &db, const QString &sql, const QVariantList &binds)
{
    const QVariant v = db.scalar(sql, binds);
    if (v.isNull())
        throw DbError(s("not found: ") + binds.value(0).toString());
    return v.toInt();
}

QStringList rows(const Db &db, const QString &sql)
{
    QStringList out;
    QSqlQuery q = db.exec(sql);
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

void spread(const Db &db, const QString &order, const QDate &day)
{
    const int make = idOf(db, s("SELECT MakeID FROM objMake WHERE MakeCode = ?"), {order});
    QList<bundles::SizeRow> sizes;
    QList<bundles::ColorRun> colors;
    for (const QString &id : rows(db, s("SELECT SizeID FROM objSize ORDER BY SizeID")))
        sizes << bundles::SizeRow{id.toInt(), sizes.isEmpty() ? 2 : 1};
    for (const QString &id : rows(db, s("SELECT ColorID FROM objColor ORDER BY ColorID")))
        colors << bundles::ColorRun{id.toInt(), colors.isEmpty() ? 10 : 5};
    const int bed = db.scalar(s("SELECT coalesce(max(BedNo), 0) + 1 FROM datBind WHERE makeID = ?"), {make}).toInt();
    bundles::generateSpread(db, make, QString::number(bed), sizes, colors, day);
}

void scans(const Session &session, const QString &worker, const QDate &day, int count)
{
    const Db &db = session.db;
    const int staff = idOf(db, s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {worker});
    QStringList tickets;
    for (const QString &row : rows(db, s("SELECT b.bindID, o.PorderID FROM datBind b JOIN objMakeOrder o ON o.MakeID = b.makeID "
                                         "JOIN objMake m ON m.MakeID = b.makeID AND m.stopp = 0 WHERE o.printt = 1 AND NOT EXISTS (SELECT 1 FROM datScan r WHERE r.bindID = b.bindID "
                                         "AND r.PorderID = o.PorderID) ORDER BY b.bindID, o.PorderID")))
        if (tickets.size() < count)
            tickets << composeTicketNumber(row.section(QLatin1Char('|'), 1, 1).toInt(), row.section(QLatin1Char('|'), 0, 0).toInt());
    piecework::ScanDesk desk(session);
    for (const QString &ticket : tickets)
        desk.record(staff, day, ticket, s("1"));
}

void scanStream(const Session &session, const QString &worker, const QDate &day)
{
    const int staff = idOf(session.db, s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {worker});
    piecework::ScanDesk desk(session);
    QTextStream in(stdin);
    const auto say = [](const QString &ticket, const char *what, const QString &text = {}) {
        std::printf("%s %s %s %lld\n", qPrintable(ticket), what, qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char(' '), QLatin1Char('_'))),
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
    };
    for (QString ticket = in.readLine(); !ticket.isNull(); ticket = in.readLine()) {
        const QDeadlineTimer patience(60000);
        for (;;) {
            try {
                desk.record(staff, day, ticket, s("1"));
                say(ticket, "recorded");
            } catch (const piecework::Refusal &e) {
                say(ticket, "refused", e.text());
            } catch (const DbError &e) {
                if (e.kind() == DbError::Kind::OutcomeUnknown) {
                    say(ticket, "unknown");
                } else if (e.kind() == DbError::Kind::ConnectionLost) {
                    say(ticket, "notdone");
                    if (!patience.hasExpired()) {
                        QThread::msleep(200);
                        continue;
                    }
                } else {
                    say(ticket, "error", e.text());
                }
            }
            break;
        }
    }
}


// --- the grids: what each window sets up around its grid's save, the same core functions in the same order

QVariant typed(ColType type, const QString &text)
{
    if (text.isEmpty())
        return {};
    switch (type) {
    case ColType::Int:
    case ColType::Identity:
    case ColType::Bit:
        return text.toLongLong();
    case ColType::Float:
    case ColType::SmallMoney:
    case ColType::Money:
        return text.toDouble();
    case ColType::Date:
        return QDate::fromString(text, Qt::ISODate);
    default:
        return text;
    }
}

QSqlRecord recordOf(const RowStore &store, const RowStore::Row &values)
{
    QSqlRecord rec;
    for (int c = 0; c < store.columns().size(); ++c) {
        QSqlField f(store.columns()[c], QMetaType(QMetaType::QVariant), store.table());
        f.setValue(values.value(c));
        rec.append(f);
    }
    return rec;
}

RowStore::Row rowOf(const QSqlRecord &rec)
{
    RowStore::Row out;
    for (int c = 0; c < rec.count(); ++c)
        out << rec.value(c);
    return out;
}

// FIELD=VALUE terms, typed by their columns.
QList<QPair<int, QVariant>> terms(const RowStore &store, const QStringList &args)
{
    QList<QPair<int, QVariant>> out;
    for (const QString &arg : args) {
        const int c = store.columnIndex(arg.section(QLatin1Char('='), 0, 0));
        if (c < 0 || !arg.contains(QLatin1Char('=')))
            throw DbError(s("bad term: ") + arg);
        out.append({c, typed(store.columnType(c), arg.section(QLatin1Char('='), 1))});
    }
    return out;
}

struct GridRules
{
    rights::Act right = rights::Act::EditMasterData;
    bool insertAllowed = true;
    QString neverDeleted;                      // the grid says this instead of deleting
    std::function<void(QSqlRecord &)> primeNewRow;
    std::function<void(QSqlRecord &)> beforePostNew;
    std::function<void(QSqlRecord &, const QSqlRecord &original)> beforePost; // original empty for a new row
    std::function<void(const QSqlRecord &)> withinUpdate;
    std::function<void(const QSqlRecord &)> canDelete; // throws the refusal
};

GridRules rulesOf(const Db &db, RowStore &store, const QVariant &makeId)
{
    GridRules r;
    const QString table = store.table();
    if (table == s("objMakeQty")) {
        store.setScope(orders::quantityRows(makeId.toInt()));
        r.primeNewRow = [makeId](QSqlRecord &rec) { orders::primeQuantityRow(rec, makeId.toInt(), 0); };
        r.beforePost = [&db](QSqlRecord &rec, const QSqlRecord &original) { orders::checkQuantityTotals(db, rec, original); };
    } else if (table == s("objMakeOrder")) {
        store.setScope(orders::routingSteps(makeId.toInt()));
        const int loaded = int(store.select().size());
        r.primeNewRow = [makeId, loaded](QSqlRecord &rec) { orders::primeRoutingStep(rec, makeId.toInt(), loaded); };
        r.neverDeleted = s("工序不能删除");
    } else if (table == s("objMake")) {
        r.neverDeleted = s("制单不能删除");
    } else if (table == s("datBind")) {
        store.setScope(bundles::bundleRows(makeId.toInt()));
        r.right = rights::Act::EnterBundles;
        r.beforePost = [makeId](QSqlRecord &rec, const QSqlRecord &) {
            rec.setValue(s("dateD"), QDate::currentDate());
            rec.setValue(s("makeID"), makeId);
        };
        r.canDelete = [&db](const QSqlRecord &rec) { piecework::checkBundleDeletable(db, rec.value(s("bindID")).toInt()); };
    } else if (table == s("objStaff")) {
        r.primeNewRow = staff::primeNewRow;
        r.beforePostNew = staff::beforePostNew;
    } else if (table == s("datSalary")) {
        // What saving a sheet row means comes with the core's store (payroll::sheetRows).
        r.right = rights::Act::ChangeSalary;
        r.insertAllowed = false;
        r.neverDeleted = s("工资表的行不能删除");
    } else if (table == s("defItem")) {
        // What saving an item means comes with the core's store (payroll::itemRows).
        r.right = rights::Act::ChangeSalary;
        r.insertAllowed = false;
        r.neverDeleted = s("工资项目不能删除");
    } else if (table != s("objDept") && table != s("objProcess") && table != s("objColor") && table != s("objSize")) {
        throw DbError(s("no grid writes ") + table);
    }
    return r;
}

// One grid's save or deletion: ARGS are `add FIELD=VALUE...`, `edit KEY=VALUE... -- FIELD=VALUE...` or
// `delete KEY=VALUE...`.
void grid(const Session &session, const QString &table, const QStringList &args)
{
    const Db &db = session.db;
    RowStore store = table == s("datSalary") ? payroll::sheetRows(session)
                     : table == s("defItem") ? payroll::itemRows(session)
                                             : RowStore(db, table);
    const QString how = args.value(0);
    const int split = int(args.indexOf(s("--")));
    const auto keys = terms(store, args.mid(1, split < 0 ? -1 : split - 1));
    const auto values = split < 0 ? QList<QPair<int, QVariant>>() : terms(store, args.mid(split + 1));
    // The order the grid belongs to, for the grids of one order.
    QVariant makeId;
    for (const auto &[c, v] : keys)
        if (store.columns()[c].compare(s("MakeID"), Qt::CaseInsensitive) == 0)
            makeId = v;
    GridRules rules = rulesOf(db, store, makeId);
    store.requireRight(session.login, rules.right);
    const auto post = [&](QSqlRecord rec, const RowStore::Row &original, bool isNew) {
        if (isNew && rules.beforePostNew)
            rules.beforePostNew(rec);
        if (rules.beforePost)
            rules.beforePost(rec, isNew ? QSqlRecord() : recordOf(store, original));
        if (isNew) {
            store.insert(rowOf(rec));
            return;
        }
        std::function<void(const RowStore::Row &)> within;
        if (rules.withinUpdate)
            within = [&](const RowStore::Row &written) { rules.withinUpdate(recordOf(store, written)); };
        store.update(original, rowOf(rec), within);
    };
    if (how == s("add")) {
        if (!rules.insertAllowed)
            throw DbError(s("this grid takes no new rows"));
        RowStore::Row blank;
        for (int c = 0; c < store.columns().size(); ++c)
            blank << QVariant();
        QSqlRecord rec = recordOf(store, blank);
        if (rules.primeNewRow)
            rules.primeNewRow(rec);
        for (const auto &[c, v] : keys)
            rec.setValue(c, v);
        post(rec, {}, true);
        return;
    }
    // The row is found among those the grid shows.
    RowStore::Row found;
    for (const RowStore::Row &row : store.select()) {
        bool match = true;
        for (const auto &[c, v] : keys)
            match = match && RowStore::sameValue(row.value(c), v);
        if (match) {
            found = row;
            break;
        }
    }
    if (found.isEmpty())
        throw DbError(s("no such row in ") + table);
    if (how == s("edit")) {
        QSqlRecord rec = recordOf(store, found);
        for (const auto &[c, v] : values)
            rec.setValue(c, v);
        post(rec, found, false);
    } else if (how == s("delete")) {
        if (!rules.neverDeleted.isEmpty())
            throw DbError(rules.neverDeleted);
        if (rules.canDelete)
            rules.canDelete(recordOf(store, found));
        store.remove(found);
    } else {
        throw DbError(s("grid: add, edit or delete"));
    }
}

int staffOf(const Db &db, const QString &worker)
{
    return idOf(db, s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {worker});
}

int orderOf(const Db &db, const QString &order)
{
    return idOf(db, s("SELECT MakeID FROM objMake WHERE MakeCode = ?"), {order});
}

// The users form's outcome: its message, and whether it went through.
int told(const users::Outcome &out)
{
    std::fprintf(out.ok ? stdout : stderr, "%s\n", qPrintable(out.message));
    return out.ok ? 0 : 1;
}

int changePassword(const Db &db, const QString &user, const QString &oldPassword, const QString &newPassword)
{
    Connections dc;
    dc.mainDb = db;
    const password::Outcome out = password::change(dc, user, oldPassword, newPassword, newPassword);
    // Told changed (the program may end after that: its main connection is gone).
    const bool changed = out.kind == password::Outcome::Changed || out.kind == password::Outcome::ChangedButLost;
    std::fprintf(changed ? stdout : stderr, "%s\n", qPrintable(out.message));
    return changed ? 0 : 1;
}

int prove(const Db &db, const QString &user, const QString &password)
{
    try {
        EngineOps::forEngine(db.dialect().engine()).proveLogin(db.params(), user, password);
        return 0;
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
}

int stationLogin(const Db &db, const QString &worker, const QString &pin)
{
    try {
        station::login(db, worker, pin, QDate::currentDate());
        std::printf("logged in\n");
    } catch (const station::Refusal &e) {
        std::printf("%s\n", qPrintable(e.text()));
    }
    return 0;
}

bool check(const Db &db)
{
    bool ok = true;
    const auto same = [&ok](const char *what, const QStringList &kept, const QStringList &fromRecords) {
        if (kept == fromRecords)
            return;
        std::fprintf(stderr, "%s kept: %s\nfrom the records: %s\n", what, qPrintable(kept.join(QLatin1Char(' '))),
                     qPrintable(fromRecords.join(QLatin1Char(' '))));
        ok = false;
    };
    same("step totals", rows(db, s("SELECT makeID, PorderID, qty FROM datStepDone WHERE qty <> 0 ORDER BY 1, 2")),
         rows(db, s("SELECT makeID, PorderID, sum(q) FROM (SELECT makeID, PorderID, coalesce(qty, 0) AS q "
                    "FROM datScan WHERE makeID IS NOT NULL UNION ALL SELECT MakeID, PorderID, "
                    "coalesce(qty, 0) FROM datHand) w GROUP BY makeID, PorderID HAVING sum(q) <> 0 "
                    "ORDER BY 1, 2")));
    // Each worker's days (amounts to the 4 decimals money is kept to: the two sides add in other orders).
    same("workers' days", rows(db, s("SELECT staffID, dateD, records, qty, round(CAST(money AS numeric), 4) FROM datStaffDay ORDER BY 1, 2")),
         rows(db, s("SELECT staffID, dateD, count(*), sum(q), round(CAST(sum(m) AS numeric), 4) FROM ("
                    "SELECT staffID, dateD, coalesce(qty, 0) AS q, coalesce(money, 0) AS m FROM datScan "
                    "UNION ALL SELECT staffID, dateD, qty, coalesce(money, 0) FROM datHand) w "
                    "GROUP BY staffID, dateD ORDER BY 1, 2")));
    // And by order and step (records without an order are not kept there).
    same("workers' days by order and step",
         rows(db, s("SELECT dateD, staffID, makeID, PorderID, records, qty, round(CAST(money AS numeric), 4) FROM datStepDay "
                    "ORDER BY 1, 2, 3, 4")),
         rows(db, s("SELECT dateD, staffID, makeID, PorderID, count(*), sum(q), round(CAST(sum(m) AS numeric), 4) FROM ("
                    "SELECT dateD, staffID, makeID, PorderID, coalesce(qty, 0) AS q, coalesce(money, 0) AS m FROM datScan "
                    "WHERE makeID IS NOT NULL UNION ALL SELECT dateD, staffID, MakeID, PorderID, qty, coalesce(money, 0) "
                    "FROM datHand) w GROUP BY dateD, staffID, makeID, PorderID ORDER BY 1, 2, 3, 4")));
    const QString issues = s("SELECT bindID FROM datScanIssue ORDER BY 1");
    const QStringList listed = rows(db, issues);
    Transaction tx(db); // never committed
    for (const QString &sql : schema::recountBundleIssues(s("1 = 1")))
        db.run(sql);
    same("bundles to look at", listed, rows(db, issues));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    ConnectionSpec where;
    if (args.size() >= 2 && args[0] == s("--db")) {
        where.database = args[1];
        args = args.mid(2);
    } else if (args.size() >= 3 && args[0] == s("--server")) {
        try {
            where = startup::serverLocation(args[1], args[2]);
        } catch (const DbError &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.text()));
            return 2;
        }
        args = args.mid(3);
    } else {
        std::fprintf(stderr, "usage: faultdriver (--db FILE | --server SOCKET-FOLDER PORT) ACTION ...\n");
        return 2;
    }
    const auto date = [](const QString &text) { return QDate::fromString(text, Qt::ISODate); };
    try {
        Session session{Db::open(where, s("fault-driver")), administratorLogin()};
        const Db &db = session.db;
        const QString action = args.value(0);
        const int n = int(args.size());
        if (action == s("spread") && n == 3)
            spread(db, args[1], date(args[2]));
        else if (action == s("scans") && n == 4)
            scans(session, args[1], date(args[2]), args[3].toInt());
        else if (action == s("scan-stream") && n == 3)
            scanStream(session, args[1], date(args[2]));
        else if (action == s("scan-delete") && n == 5)
            piecework::ScanDesk(session).remove(staffOf(db, args[1]), date(args[2]), args[3].toInt(), args[4].toInt());
        else if (action == s("hand") && n == 6)
            piecework::HandDesk(session).record(staffOf(db, args[1]), date(args[2]), orderOf(db, args[3]), args[4].toInt(), args[5],
                                                s("1"));
        else if (action == s("hand-delete") && n == 5)
            piecework::HandDesk(session).remove(staffOf(db, args[1]), date(args[2]), orderOf(db, args[3]), args[4].toInt());
        else if (action == s("grid") && n >= 4)
            grid(session, args[1], args.mid(2));
        else if (action == s("import-order") && n == 1) {
            // New quantities of a new colour and a step of a new process on an order that has bundles.
            importing::Options options;
            options.addMissing = true;
            const importing::Outcome o = orderimport::importOrder(
                session, sheets::readCsv(s("制单号,M001\n\n颜色\\尺码,L,XL\n黄,50,60\n\n工序号,工序名,工价,打印\n4,锁边,0.3,\n").toUtf8()), options);
            if (!o.written)
                return 1;
        } else if (action == s("import-staff") && n == 1) {
            const importing::Outcome o = registerimport::importStaff(
                session, sheets::readCsv(s("姓名,部门,组别,能力工资\n张三,车缝,3,2100\n赵六,车缝,1,1800\n钱七,车缝,2,\n").toUtf8()), {});
            if (!o.written)
                return 1;
        } else if (action == s("items-copy") && n == 3)
            payroll::copyLastSettings(session, args[1].toInt(), args[2].toInt());
        else if (action == s("code-width") && n == 2)
            payroll::setStaffCodeWidth(session, args[1].toInt());
        else if (action == s("mark") && n == 4)
            payroll::markAll(session, args[1].toInt(), args[2].toInt(), args[3] == s("1"));
        else if (action == s("user-add") && n == 2)
            return told(users::addUser(session, args[1]));
        else if (action == s("user-delete") && n == 2)
            return told(users::deleteUser(session, args[1]));
        else if (action == s("user-right") && n == 3)
            users::setRight(session, args[1], args[2].toInt());
        else if (action == s("password") && n == 4)
            return changePassword(db, args[1], args[2], args[3]);
        else if (action == s("prove") && n == 3)
            return prove(db, args[1], args[2]);
        else if (action == s("stage") && n == 4)
            tickets::stage(db, args[1], args[2].toLongLong(), args[3].toLongLong());
        else if (action == s("clear") && n == 1)
            sysinit::clearWorkData(session);
        else if (action == s("pin") && n == 3)
            station::setPin(session, staffOf(db, args[1]), args[2]);
        else if (action == s("pin-clear") && n == 2)
            station::clearPin(session, staffOf(db, args[1]));
        else if (action == s("pin-unlock") && n == 2)
            station::unlock(session, staffOf(db, args[1]));
        else if (action == s("station-dept") && n == 3)
            station::setMayRecord(session, station::deptByName(db, args[1]), args[2] == s("1"));
        else if (action == s("station-login") && n == 3)
            return stationLogin(db, args[1], args[2]);
        else if (action == s("check") && n == 1)
            return check(db) ? 0 : 1;
        else {
            std::fprintf(stderr, "unknown action\n");
            return 2;
        }
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
