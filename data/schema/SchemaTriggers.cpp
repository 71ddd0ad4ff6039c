#include "data/schema/Schema.h"

#include <QRegularExpression>

// The schema's triggers: what keeps the values carried on piece work, the steps' running totals and the
// bundles to look at true, on each engine. Apart from the tables' description in Schema.cpp.
namespace schema {

namespace {

// What keeps the carried order, pieces and amount of piece work true, and what keeps piece work from losing
// its bundle or routing step. Amount = pieces × step price × factor, the same expression in the same order
// everywhere, so that a carried amount equals the one worked out from the tables to the last bit.
const char *const bundleInUse = "该票号已有扫描记录，不能删除。";
const char *const stepInUse = "该工序已有计件记录，不能删除或改工序号。";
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
    // right at once, after an insert and after an update alike (@twin: one text, both triggers).
    "@twin{trScanFill|trScanRefill}CREATE TRIGGER @name AFTER @event ON datScan "
    "WHEN NEW.makeID IS NOT (SELECT makeID FROM datBind WHERE bindID = NEW.bindID) "
    "OR NEW.qty IS NOT (SELECT Qty FROM datBind WHERE bindID = NEW.bindID) "
    "OR NEW.money IS NOT (SELECT b.Qty * o.price * NEW.rate FROM datBind b JOIN objMakeOrder o "
    "ON o.MakeID = b.makeID AND o.PorderID = NEW.PorderID WHERE b.bindID = NEW.bindID) "
    "BEGIN UPDATE datScan SET makeID = (SELECT makeID FROM datBind WHERE bindID = NEW.bindID), "
    "qty = (SELECT Qty FROM datBind WHERE bindID = NEW.bindID), "
    "money = (SELECT b.Qty * o.price * NEW.rate FROM datBind b JOIN objMakeOrder o "
    "ON o.MakeID = b.makeID AND o.PorderID = NEW.PorderID WHERE b.bindID = NEW.bindID) "
    "WHERE rowid = NEW.rowid; END",
    "@twin{trHandFill|trHandRefill}CREATE TRIGGER @name AFTER @event ON datHand "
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
    // Each worker's day: every insert, change and delete of piece work moves it, as the steps' totals; a
    // day left without records loses its row. (Made after the records' own triggers, so that these run
    // first: a record put right by its own trigger then moves the day by the change.)
    "@pair{trScanDayAdd|trHandDayAdd}CREATE TRIGGER @name AFTER INSERT ON @table "
    "BEGIN INSERT INTO datStaffDay (staffID, dateD, records, qty, money) "
    "VALUES (NEW.staffID, NEW.dateD, 1, coalesce(NEW.qty, 0), coalesce(NEW.money, 0)) "
    "ON CONFLICT (staffID, dateD) DO UPDATE SET records = records + 1, qty = qty + excluded.qty, "
    "money = money + excluded.money; END",
    "@pair{trScanDayDrop|trHandDayDrop}CREATE TRIGGER @name AFTER DELETE ON @table "
    "BEGIN UPDATE datStaffDay SET records = records - 1, qty = qty - coalesce(OLD.qty, 0), "
    "money = money - coalesce(OLD.money, 0) WHERE staffID = OLD.staffID AND dateD = OLD.dateD; "
    "DELETE FROM datStaffDay WHERE staffID = OLD.staffID AND dateD = OLD.dateD AND records = 0; END",
    "@pair{trScanDayMove|trHandDayMove}CREATE TRIGGER @name AFTER UPDATE ON @table "
    "WHEN NEW.staffID IS NOT OLD.staffID OR NEW.dateD IS NOT OLD.dateD OR NEW.qty IS NOT OLD.qty "
    "OR NEW.money IS NOT OLD.money "
    "BEGIN UPDATE datStaffDay SET records = records - 1, qty = qty - coalesce(OLD.qty, 0), "
    "money = money - coalesce(OLD.money, 0) WHERE staffID = OLD.staffID AND dateD = OLD.dateD; "
    "INSERT INTO datStaffDay (staffID, dateD, records, qty, money) "
    "VALUES (NEW.staffID, NEW.dateD, 1, coalesce(NEW.qty, 0), coalesce(NEW.money, 0)) "
    "ON CONFLICT (staffID, dateD) DO UPDATE SET records = records + 1, qty = qty + excluded.qty, "
    "money = money + excluded.money; "
    "DELETE FROM datStaffDay WHERE staffID = OLD.staffID AND dateD = OLD.dateD AND records = 0; END",
    // Each worker's day by order and step, moved as the worker's day; a record without an order is not kept
    // (it counts once its order is filled in).
    "@pair{trScanStepDayAdd|trHandStepDayAdd}CREATE TRIGGER @name AFTER INSERT ON @table WHEN NEW.makeID IS NOT NULL "
    "BEGIN INSERT INTO datStepDay (dateD, staffID, makeID, PorderID, records, qty, money) "
    "VALUES (NEW.dateD, NEW.staffID, NEW.makeID, NEW.PorderID, 1, coalesce(NEW.qty, 0), coalesce(NEW.money, 0)) "
    "ON CONFLICT (dateD, staffID, makeID, PorderID) DO UPDATE SET records = records + 1, qty = qty + excluded.qty, "
    "money = money + excluded.money; END",
    "@pair{trScanStepDayDrop|trHandStepDayDrop}CREATE TRIGGER @name AFTER DELETE ON @table WHEN OLD.makeID IS NOT NULL "
    "BEGIN UPDATE datStepDay SET records = records - 1, qty = qty - coalesce(OLD.qty, 0), "
    "money = money - coalesce(OLD.money, 0) "
    "WHERE dateD = OLD.dateD AND staffID = OLD.staffID AND makeID = OLD.makeID AND PorderID = OLD.PorderID; "
    "DELETE FROM datStepDay WHERE dateD = OLD.dateD AND staffID = OLD.staffID AND makeID = OLD.makeID "
    "AND PorderID = OLD.PorderID AND records = 0; END",
    "@pair{trScanStepDayMove|trHandStepDayMove}CREATE TRIGGER @name AFTER UPDATE ON @table "
    "WHEN NEW.staffID IS NOT OLD.staffID OR NEW.dateD IS NOT OLD.dateD OR NEW.makeID IS NOT OLD.makeID "
    "OR NEW.PorderID IS NOT OLD.PorderID OR NEW.qty IS NOT OLD.qty OR NEW.money IS NOT OLD.money "
    "BEGIN UPDATE datStepDay SET records = records - 1, qty = qty - coalesce(OLD.qty, 0), "
    "money = money - coalesce(OLD.money, 0) "
    "WHERE dateD = OLD.dateD AND staffID = OLD.staffID AND makeID = OLD.makeID AND PorderID = OLD.PorderID; "
    "INSERT INTO datStepDay (dateD, staffID, makeID, PorderID, records, qty, money) "
    "SELECT NEW.dateD, NEW.staffID, NEW.makeID, NEW.PorderID, 1, coalesce(NEW.qty, 0), coalesce(NEW.money, 0) "
    "WHERE NEW.makeID IS NOT NULL "
    "ON CONFLICT (dateD, staffID, makeID, PorderID) DO UPDATE SET records = records + 1, qty = qty + excluded.qty, "
    "money = money + excluded.money; "
    "DELETE FROM datStepDay WHERE dateD = OLD.dateD AND staffID = OLD.staffID AND makeID = OLD.makeID "
    "AND PorderID = OLD.PorderID AND records = 0; END",
};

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
    // Each worker's day, moved once per statement by the sums of the rows it wrote, in key order as the
    // steps' totals; a day left without records loses its row.
    "CREATE FUNCTION qv_staff_day() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "IF TG_OP = 'INSERT' THEN "
    "INSERT INTO datStaffDay (staffID, dateD, records, qty, money) SELECT staffID, dateD, count(*), "
    "sum(coalesce(qty, 0)), sum(coalesce(money, 0)) FROM added GROUP BY staffID, dateD ORDER BY staffID, dateD "
    "ON CONFLICT (staffID, dateD) DO UPDATE SET records = datStaffDay.records + excluded.records, "
    "qty = datStaffDay.qty + excluded.qty, money = datStaffDay.money + excluded.money; "
    "ELSIF TG_OP = 'DELETE' THEN "
    "UPDATE datStaffDay d SET records = d.records - g.records, qty = d.qty - g.qty, money = d.money - g.money "
    "FROM (SELECT staffID, dateD, count(*) AS records, sum(coalesce(qty, 0)) AS qty, sum(coalesce(money, 0)) AS money "
    "FROM removed GROUP BY staffID, dateD) g WHERE d.staffID = g.staffID AND d.dateD = g.dateD; "
    "ELSE "
    "INSERT INTO datStaffDay (staffID, dateD, records, qty, money) SELECT staffID, dateD, sum(n), sum(q), sum(m) FROM ("
    "SELECT staffID, dateD, 1 AS n, coalesce(qty, 0) AS q, coalesce(money, 0) AS m FROM added UNION ALL "
    "SELECT staffID, dateD, -1, -coalesce(qty, 0), -coalesce(money, 0) FROM removed) w "
    "GROUP BY staffID, dateD HAVING sum(n) <> 0 OR sum(q) <> 0 OR sum(m) <> 0 ORDER BY staffID, dateD "
    "ON CONFLICT (staffID, dateD) DO UPDATE SET records = datStaffDay.records + excluded.records, "
    "qty = datStaffDay.qty + excluded.qty, money = datStaffDay.money + excluded.money; "
    "END IF; "
    "IF TG_OP <> 'INSERT' THEN "
    "DELETE FROM datStaffDay d USING (SELECT DISTINCT staffID, dateD FROM removed) g "
    "WHERE d.staffID = g.staffID AND d.dateD = g.dateD AND d.records = 0; END IF; "
    "RETURN NULL; END$$",
    "@pair{trScanDayAdd|trHandDayAdd}CREATE TRIGGER @name AFTER INSERT ON @table REFERENCING NEW TABLE AS added "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_staff_day()",
    "@pair{trScanDayDrop|trHandDayDrop}CREATE TRIGGER @name AFTER DELETE ON @table REFERENCING OLD TABLE AS removed "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_staff_day()",
    "@pair{trScanDayMove|trHandDayMove}CREATE TRIGGER @name AFTER UPDATE ON @table "
    "REFERENCING OLD TABLE AS removed NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION qv_staff_day()",
    // Each worker's day by order and step, moved as the worker's day; records without an order are not kept.
    "CREATE FUNCTION qv_step_day() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "IF TG_OP = 'INSERT' THEN "
    "INSERT INTO datStepDay (dateD, staffID, makeID, PorderID, records, qty, money) SELECT dateD, staffID, makeID, PorderID, "
    "count(*), sum(coalesce(qty, 0)), sum(coalesce(money, 0)) FROM added WHERE makeID IS NOT NULL "
    "GROUP BY dateD, staffID, makeID, PorderID ORDER BY dateD, staffID, makeID, PorderID "
    "ON CONFLICT (dateD, staffID, makeID, PorderID) DO UPDATE SET records = datStepDay.records + excluded.records, "
    "qty = datStepDay.qty + excluded.qty, money = datStepDay.money + excluded.money; "
    "ELSIF TG_OP = 'DELETE' THEN "
    "UPDATE datStepDay d SET records = d.records - g.records, qty = d.qty - g.qty, money = d.money - g.money "
    "FROM (SELECT dateD, staffID, makeID, PorderID, count(*) AS records, sum(coalesce(qty, 0)) AS qty, "
    "sum(coalesce(money, 0)) AS money FROM removed WHERE makeID IS NOT NULL GROUP BY dateD, staffID, makeID, PorderID) g "
    "WHERE d.dateD = g.dateD AND d.staffID = g.staffID AND d.makeID = g.makeID AND d.PorderID = g.PorderID; "
    "ELSE "
    "INSERT INTO datStepDay (dateD, staffID, makeID, PorderID, records, qty, money) "
    "SELECT dateD, staffID, makeID, PorderID, sum(n), sum(q), sum(m) FROM ("
    "SELECT dateD, staffID, makeID, PorderID, 1 AS n, coalesce(qty, 0) AS q, coalesce(money, 0) AS m FROM added UNION ALL "
    "SELECT dateD, staffID, makeID, PorderID, -1, -coalesce(qty, 0), -coalesce(money, 0) FROM removed) w "
    "WHERE makeID IS NOT NULL GROUP BY dateD, staffID, makeID, PorderID "
    "HAVING sum(n) <> 0 OR sum(q) <> 0 OR sum(m) <> 0 ORDER BY dateD, staffID, makeID, PorderID "
    "ON CONFLICT (dateD, staffID, makeID, PorderID) DO UPDATE SET records = datStepDay.records + excluded.records, "
    "qty = datStepDay.qty + excluded.qty, money = datStepDay.money + excluded.money; "
    "END IF; "
    "IF TG_OP <> 'INSERT' THEN "
    "DELETE FROM datStepDay d USING (SELECT DISTINCT dateD, staffID, makeID, PorderID FROM removed "
    "WHERE makeID IS NOT NULL) g "
    "WHERE d.dateD = g.dateD AND d.staffID = g.staffID AND d.makeID = g.makeID AND d.PorderID = g.PorderID "
    "AND d.records = 0; END IF; "
    "RETURN NULL; END$$",
    "@pair{trScanStepDayAdd|trHandStepDayAdd}CREATE TRIGGER @name AFTER INSERT ON @table REFERENCING NEW TABLE AS added "
    "FOR EACH STATEMENT EXECUTE FUNCTION qv_step_day()",
    "@pair{trScanStepDayDrop|trHandStepDayDrop}CREATE TRIGGER @name AFTER DELETE ON @table "
    "REFERENCING OLD TABLE AS removed FOR EACH STATEMENT EXECUTE FUNCTION qv_step_day()",
    "@pair{trScanStepDayMove|trHandStepDayMove}CREATE TRIGGER @name AFTER UPDATE ON @table "
    "REFERENCING OLD TABLE AS removed NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION qv_step_day()",
};

} // namespace

QStringList recountBundleIssues(const QString &bundles)
{
    // b is the bundle. A ticket recorded more than once; a printed step below the last one scanned that
    // has no scan.
    static const QString issue = QStringLiteral(
        "(EXISTS (SELECT 1 FROM datScan r WHERE r.bindID = b.bindID GROUP BY r.PorderID HAVING count(*) > 1) "
        "OR EXISTS (SELECT 1 FROM objMakeOrder o WHERE o.MakeID = b.makeID AND o.printt = 1 "
        "AND o.PorderID < (SELECT max(r.PorderID) FROM datScan r WHERE r.bindID = b.bindID) "
        "AND NOT EXISTS (SELECT 1 FROM datScan r WHERE r.bindID = b.bindID AND r.PorderID = o.PorderID)))");
    return {QStringLiteral("DELETE FROM datScanIssue WHERE bindID IN (SELECT b.bindID FROM datBind b WHERE %1)").arg(bundles),
            QStringLiteral("INSERT INTO datScanIssue (bindID) SELECT b.bindID FROM datBind b WHERE (%1) AND %2")
                .arg(bundles, issue)};
}

namespace {
// What version 6 added: the steps' running totals and the bundles to look at.
// What the workers' days added.
bool sinceStaffDays(const QString &sql)
{
    static const QRegularExpression named(QStringLiteral("^CREATE (?:TRIGGER|FUNCTION) (\\w+)"));
    const QString name = named.match(sql).captured(1);
    return name.contains(QLatin1String("Day")) || name == QLatin1String("qv_staff_day");
}

// What the workers' days by order and step added.
bool sinceStepDays(const QString &sql)
{
    static const QRegularExpression named(QStringLiteral("^CREATE (?:TRIGGER|FUNCTION) (\\w+)"));
    const QString name = named.match(sql).captured(1);
    return name.contains(QLatin1String("StepDay")) || name == QLatin1String("qv_step_day");
}

bool sinceVersion6(const QString &sql)
{
    static const QRegularExpression named(QStringLiteral("^CREATE (?:TRIGGER|FUNCTION) (\\w+)"));
    const QString name = named.match(sql).captured(1);
    return name.contains(QLatin1String("Done")) || name.contains(QLatin1String("Issue")) || name.contains(QLatin1String("_done")) ||
           name.contains(QLatin1String("_issue"));
}
} // namespace

QStringList allTriggerStatements(DbEngine engine);

// The triggers as `version` had them: an upgrade step makes its own version's, never today's. Version 5
// brought the carried values' triggers, version 6 the running totals and the bundles to look at, version 7
// the server's trigger functions run as their owner (the postamble makes the tables' owner theirs and fixes
// their search path), version 8 none, the version staffDaysSince the workers' days, stepDaysSince the
// workers' days by order and step.
QStringList triggerStatements(DbEngine engine, int version)
{
    QStringList all = allTriggerStatements(engine);
    if (version < stepDaysSince)
        all.removeIf(sinceStepDays);
    if (version < staffDaysSince)
        all.removeIf(sinceStaffDays);
    if (version < 6)
        all.removeIf(sinceVersion6);
    if (version < 7)
        for (QString &sql : all)
            sql.replace(QLatin1String(" SECURITY DEFINER AS $$"), QLatin1String(" AS $$"));
    return all;
}

// Every trigger of today's schema.
QStringList allTriggerStatements(DbEngine engine)
{
    QStringList out;
    static const QRegularExpression recount(QStringLiteral("@recount\\{([^}]*)\\}"));
    static const QRegularExpression twin(QStringLiteral("^@twin\\{(\\w+)\\|(\\w+)\\}"));
    static const QRegularExpression pair(QStringLiteral("^@pair\\{(\\w+)\\|(\\w+)\\}"));
    const auto add = [&](const auto &list) {
        QStringList texts;
        for (const char *sql : list) {
            const QString text = QString::fromUtf8(sql);
            if (const auto m = twin.match(text); m.hasMatch()) {
                const QString body = text.mid(m.capturedLength());
                texts << QString(body).replace(QLatin1String("@name"), m.captured(1)).replace(QLatin1String("@event"), QLatin1String("INSERT"))
                      << QString(body).replace(QLatin1String("@name"), m.captured(2)).replace(QLatin1String("@event"), QLatin1String("UPDATE"));
            } else if (const auto p = pair.match(text); p.hasMatch()) {
                // The same trigger on the scans and on the hand records.
                const QString body = text.mid(p.capturedLength());
                texts << QString(body).replace(QLatin1String("@name"), p.captured(1)).replace(QLatin1String("@table"), QLatin1String("datScan"))
                      << QString(body).replace(QLatin1String("@name"), p.captured(2)).replace(QLatin1String("@table"), QLatin1String("datHand"));
            } else {
                texts << text;
            }
        }
        for (QString text : texts) {
            for (auto m = recount.match(text); m.hasMatch(); m = recount.match(text)) {
                QString recounted = recountBundleIssues(m.captured(1)).join(QStringLiteral("; ")) + QLatin1Char(';');
                // On a server two workers' scans of one bundle may be written at once: each recount waits
                // for the bundle until the other's transaction ends, and then reads its scans too (else both
                // could add the bundle, or each leave it as its own scans alone would have it).
                if (engine == DbEngine::Postgres)
                    recounted = QStringLiteral("PERFORM 1 FROM datBind b WHERE %1 ORDER BY b.bindID FOR NO KEY UPDATE; ")
                                    .arg(m.captured(1)) + recounted;
                text.replace(m.capturedStart(), m.capturedLength(), recounted);
            }
            out << text
                       .replace(QLatin1String("@noBundle"), QString::fromUtf8(noBundle))
                       .replace(QLatin1String("@bundleInUse"), QString::fromUtf8(bundleInUse))
                       .replace(QLatin1String("@stepInUse"), QString::fromUtf8(stepInUse));
        }
    };
    if (engine == DbEngine::Postgres) {
        add(postgresTriggers);
        // Every trigger function runs as its owner, so that the tables only triggers write need no rights of
        // the application role.
        for (QString &sql : out)
            sql.replace(QLatin1String("RETURNS trigger LANGUAGE plpgsql AS $$"),
                        QLatin1String("RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$"));
    }
    else
        add(sqliteTriggers);
    return out;
}

} // namespace schema
