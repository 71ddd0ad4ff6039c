// Every public action that writes, of every domain, checks the login's right itself: one table of actions ×
// the four right types, on both engines. An allowed action does its work; a refused one says so and leaves
// every table exactly as it was.
#include "tests/support/TestMain.h"

#include "admin/Backup.h"
#include "admin/SysInit.h"
#include "admin/Users.h"
#include "data/RowStore.h"
#include "data/engine/DbError.h"
#include "data/rules/TicketNumber.h"
#include "data/schema/Schema.h"
#include "data/session/Rights.h"
#include "data/session/Session.h"
#include "demo/Factory.h"
#include "masterdata/Registers.h"
#include "payroll/PaySlip.h"
#include "payroll/Salary.h"
#include "production/Bundles.h"
#include "production/Orders.h"
#include "production/PieceWork.h"
#include "station/core/Station.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <functional>

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }
// Falls in November 2026, the month whose items and sheet the workshop generates, so scans,
// bundles and pay actions all land in it.
const QDate day(2026, 11, 20);

// A small workshop: one of each register, an order with a quantity row, a printed and a hand step, a
// bundle, November's items and sheet, a user with a right row and a worker's PIN.
struct Workshop
{
    // Each Workshop opens a database of its own, so every right type starts from the same tables.
    Db db;
    int dept = 0, colour = 0, size = 0, make = 0, bundle = 0, worker = 0;
    QString ticket, user;

    // The user name carries the process id and the database name, so runs sharing one server never
    // write the same sysRight row.
    Workshop(const QString &backend, const QString &folder, const QString &name)
        : db(createTestDatabase(backend, folder, name)),
          user(QStringLiteral("rights_%1_%2").arg(QCoreApplication::applicationPid()).arg(name))
    {
        dept = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}, {s("groups"), 2}}).toInt();
        const int process = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
        colour = schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}}).toInt();
        size = schema::insert(db, s("objSize"), {{s("sizeCode"), s("M")}}).toInt();
        make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("qty"), 100}}).toInt();
        schema::insert(db, s("objMakeQty"), {{s("MakeID"), make}, {s("ColorID"), colour}, {s("SizeID"), size}, {s("Qty"), 100}});
        // Two routing steps at 0.5 each, step 1 printed and step 2 not; the hand-entry action
        // below records against step 2.
        for (const int step : {1, 2})
            schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), step}, {s("ProcessID"), process},
                                                   {s("price"), 0.5}, {s("printt"), step == 1 ? 1 : 0}});
        bundle = schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("ColorID"), colour},
                                                   {s("SizeID"), size}, {s("Qty"), 10}, {s("dateD"), day}}).toInt();
        ticket = composeTicketNumber(1, bundle);
        worker = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), dept}, {s("GroupNo"), 1}}).toInt();
        // Setup runs as the administrator, so no right check refuses it; copyLastSettings comes
        // before generateMonth so November has items before its sheet is built.
        const Session admin{db, administratorLogin()};
        payroll::copyLastSettings(admin, 2026, 11);
        payroll::generateMonth(admin, 2026, 11);
        station::setPin(admin, worker, s("4711"));
        // The user starts at right type 0, so the right-type action, which sets 1, makes a real
        // change when allowed.
        schema::insert(db, s("sysRight"), {{s("ldbUser"), user}, {s("rightType"), 0}});
    }

    // Every table's rows as text, sorted: what a refused action must leave as it was.
    QStringList contents() const
    {
        QStringList out;
        for (const TableDef &t : schema::tables()) {
            // Tables marked embeddedOnly are read only on the SQLite engine and skipped on every
            // other.
            if (t.embeddedOnly && db.dialect().engine() != Dialect::Engine::Sqlite)
                continue;
            QSqlQuery q = db.exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(t.name)));
            while (q.next()) {
                QStringList row{QLatin1String(t.name)};
                for (int c = 0; c < q.record().count(); ++c)
                    row << q.value(c).toString();
                out << row.join(QLatin1Char('|'));
            }
        }
        // Sorted, so the comparison depends on the rows alone and not on the order an engine
        // returns them in.
        out.sort();
        return out;
    }
};

// A grid's save: `column` of the first row of `store` set to `value`, or a new row of those values when
// `values` are given.
void saveFirst(RowStore store, const char *column, const QVariant &value)
{
    const QList<RowStore::Row> rows = store.select();
    // An empty grid throws, so an action with nothing to save counts as failed instead of passing
    // unseen.
    if (rows.isEmpty())
        throw DbError(QStringLiteral("the grid has no row"));
    RowStore::Row changed = rows.first();
    changed[store.columnIndex(QLatin1String(column))] = value;
    // Handing over the row as read together with the changed row lets the store see that one
    // column differs.
    store.update(rows.first(), changed);
}

void addRow(const RowStore &store, const QList<QPair<const char *, QVariant>> &values)
{
    // Columns not named in values stay null.
    RowStore::Row row(store.columns().size());
    for (const auto &[column, value] : values)
        row[store.columnIndex(QLatin1String(column))] = value;
    store.insert(row);
}

// An outcome that reports its refusal instead of throwing it.
template <class Outcome> void mustSucceed(const Outcome &out)
{
    // Turns a reported refusal into a DbError, the one failure form the action loop catches.
    if (!out.ok)
        throw DbError(out.message);
}

} // namespace

class TestRights : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Numbers each database and backup folder made in the shared temporary folder; the demo action
    // advances it too, so no name repeats.
    int m_serial = 0;

private slots:
    void everyWriteActionChecksItsRight_data() { addBackendRows(); }
    void everyWriteActionChecksItsRight()
    {
        QFETCH(QString, backend);
        using rights::Act;
        // Type -1 logs in as dbo and the others as clerk.
        for (const int type : {-1, 0, 1, 2}) {
            // A fresh workshop per type, so what one type's allowed actions wrote never reaches
            // the next type.
            Workshop w(backend, m_dir.path(), QStringLiteral("rights%1").arg(++m_serial));
            const Session session{w.db, CurrentLogin{type < 0 ? s("dbo") : s("clerk"), type}};
            // Bumped by the actions that write a value, so each writes one that differs from what
            // is stored and never repeats an earlier one.
            int serial = 0;
            // One backup folder per type, checked after the loop.
            const QString backups = m_dir.path() + QStringLiteral("/backups%1").arg(m_serial);
            const struct
            {
                const char *name;
                Act act;
                std::function<void(const Session &)> run;
            } actions[] = {
                {"a register's row", Act::EditMasterData,
                 [&](const Session &x) { addRow(registers::rows(x, registers::color()), {{"ColorCode", s("蓝%1").arg(++serial)}}); }},
                {"a worker", Act::EditMasterData, [&](const Session &x) { saveFirst(staff::rows(x), "GroupNo", 2); }},
                {"an order", Act::EditMasterData, [&](const Session &x) { saveFirst(orders::orderStore(x), "StyleCode", s("S%1").arg(++serial)); }},
                {"an order's quantity", Act::EditMasterData, [&](const Session &x) { saveFirst(orders::quantityStore(x, w.make), "Qty", 90 + ++serial); }},
                {"a routing step", Act::EditMasterData, [&](const Session &x) { saveFirst(orders::routingStore(x, w.make), "price", 0.25); }},
                {"a bundle", Act::EnterBundles, [&](const Session &x) { saveFirst(bundles::bundleStore(x, w.make), "Qty", 12); }},
                {"a spread", Act::EnterBundles,
                 [&](const Session &x) { bundles::generateSpread(x, w.make, s("2"), {{w.size, 1}}, {{w.colour, 5}}, day); }},
                {"a scan and its deletion", Act::RecordPieceWork,
                 [&](const Session &x) {
                     // Records and then removes, so the whole pair must get through; a refusal may
                     // come from either call.
                     piecework::ScanDesk desk(x);
                     desk.record(w.worker, day, w.ticket, s("1.00"));
                     desk.remove(w.worker, day, w.bundle, 1);
                 }},
                {"a hand entry and its deletion", Act::RecordPieceWork,
                 [&](const Session &x) {
                     piecework::HandDesk desk(x);
                     desk.record(w.worker, day, w.make, 2, s("3"), s("1.00"));
                     desk.remove(w.worker, day, w.make, 2);
                 }},
                {"a factor other than 1", Act::ChangeRate,
                 [&](const Session &x) { piecework::ScanDesk(x).record(w.worker, day, w.ticket, s("1.5")); }},
                {"a month's generation", Act::ChangeSalary, [](const Session &x) { payroll::generateMonth(x, 2026, 11); }},
                {"last month's items", Act::ChangeSalary, [](const Session &x) { payroll::copyLastSettings(x, 2026, 12); }},
                {"the staff-code width", Act::ChangeSalary, [&](const Session &x) { payroll::setStaffCodeWidth(x, 20 + ++serial); }},
                {"slip columns widened", Act::ChangeSalary,
                 [&](const Session &x) {
                     payroll::widenSlipColumns(x, 2026, 11, {{s("B01"), s("奖金"), 0, 30 + ++serial}, {s("staffCode"), s("部门姓名"), 0, 60 + serial}});
                 }},
                {"a salary item", Act::ChangeSalary,
                 [&](const Session &x) {
                     RowStore items = payroll::itemRows(x);
                     items.setScope({{{s("year"), 2026}, {s("month"), 11}, {s("ItemCode"), s("B01")}}, {}});
                     saveFirst(items, "ItemName", s("奖金%1").arg(++serial));
                 }},
                {"a sheet row", Act::ChangeSalary,
                 [&](const Session &x) {
                     RowStore sheet = payroll::sheetRows(x);
                     sheet.setScope({{{s("year"), 2026}, {s("month"), 11}}, {s("staffID")}});
                     saveFirst(sheet, "A01", ++serial);
                 }},
                {"a worker's PIN", Act::Administer, [&](const Session &x) { station::setPin(x, w.worker, s("%1").arg(1000 + ++serial)); }},
                {"a PIN cleared", Act::Administer, [&](const Session &x) { station::clearPin(x, w.worker); }},
                {"a worker unlocked", Act::Administer, [&](const Session &x) { station::unlock(x, w.worker); }},
                {"a department at the station", Act::Administer, [&](const Session &x) { station::setMayRecord(x, w.dept, ++serial % 2); }},
                {"a right type", Act::Administer, [&](const Session &x) { users::setRight(x, w.user, 1); }},
                {"a user added and deleted", Act::Administer,
                 [&](const Session &x) {
                     const QString name = w.user + QStringLiteral("_new");
                     // These calls report a refusal in their outcome instead of throwing it, hence
                     // mustSucceed.
                     mustSucceed(users::addUser(x, name));
                     mustSucceed(users::deleteUser(x, name));
                 }},
                {"a backup", Act::Administer,
                 [&](const Session &x) {
                     backup::Progress progress;
                     mustSucceed(backup::backupDatabase(x, backups, progress));
                 }},
                {"a generated workshop", Act::Administer,
                 [&](const Session &x) {
                     // Into an empty database of its own, as the demo makes one.
                     const QString name = QStringLiteral("rightsdemo%1").arg(++m_serial);
                     const Db empty = createTestDatabase(backend, m_dir.path(), name);
                     factory::Scale tiny = factory::small();
                     tiny.days = 2;
                     tiny.bundles = 40;
                     // Writes into a database of its own under the caller's login, so w.contents()
                     // cannot show its work; for this action the thrown refusal carries the check.
                     factory::generate(Session{empty, x.login}, tiny, day);
                 }},
                {"the system's initialisation (last)", Act::Administer, [](const Session &x) { sysinit::clearWorkData(x); }},
            };
            for (const auto &a : actions) {
                // The expectation comes from rights::allows, so the test proves each action obeys
                // that table, not what the table grants.
                const bool allowed = rights::allows(session.login, a.act);
                // Taken before each action, because the allowed actions earlier in the list have
                // already changed the tables.
                const QStringList before = w.contents();
                QString failure;
                try {
                    a.run(session);
                } catch (const DbError &e) {
                    failure = e.text();
                }
                // Names the action, the type and any failure text for whichever check fails.
                const QString what = QStringLiteral("%1 by right type %2: %3").arg(QLatin1String(a.name)).arg(type).arg(failure);
                if (allowed) {
                    QVERIFY2(failure.isEmpty(), qPrintable(what));
                } else {
                    QVERIFY2(!failure.isEmpty(), qPrintable(what));
                    // A refused action must both have thrown and left every row of every table as
                    // it was.
                    QVERIFY2(w.contents() == before, qPrintable(what));
                }
            }
            // The backup folder exists only after an allowed backup, and only type -1 must have
            // made one.
            QCOMPARE(QDir(backups).exists(), type == -1);
        }
    }
};

QORVEL_TEST_MAIN(TestRights)
#include "tst_rights.moc"
