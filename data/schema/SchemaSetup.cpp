#include "data/schema/SchemaSetup.h"

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/engine/Texts.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace schema {

namespace {

// On a server the application role reads these and changes none: rights, the version and which departments
// record at the station are the administrator's; the steps' totals, the bundles to look at and the workers'
// days (by order and step too) the triggers'. The workers' PIN hashes it cannot even read (a clerk with a database tool reads none).
QStringList postamble(const Dialect &dialect)
{
    static const QStringList readOnly{QStringLiteral("sysRight"), QStringLiteral("sysVersion"), QStringLiteral("deptStation"),
                                      QStringLiteral("datStepDone"), QStringLiteral("datScanIssue"), QStringLiteral("datStaffDay"),
                                      QStringLiteral("datStepDay"), QStringLiteral("sysAudit"), QStringLiteral("sysAuditWorker"),
                                      QStringLiteral("sysAuditHead")};
    static const QStringList secret{QStringLiteral("staffPin")};
    return dialect.schemaPostamble(readOnly, secret);
}

QString createTableSql(const Dialect &dialect, const TableDef &table, bool ifNotExists = false, const QString &name = {})
{
    QStringList parts;
    for (const ColumnDef &c : table.columns) {
        QString def = QString::fromLatin1(c.name) + QLatin1Char(' ') + dialect.columnType(c);
        if (c.notNull)
            def += QStringLiteral(" NOT NULL");
        if (c.defaultValue)
            def += QStringLiteral(" DEFAULT ") + QString::fromUtf8(c.defaultValue);
        if (c.widthChecked)
            def += QStringLiteral(" CHECK (length(%1) <= %2)").arg(QLatin1String(c.name)).arg(c.width);
        parts << def;
    }
    auto joinNames = [](const std::vector<const char *> &names) {
        QStringList l;
        for (const char *n : names)
            l << QString::fromLatin1(n);
        return l.join(QLatin1Char(','));
    };
    if (!table.primaryKey.empty())
        parts << QStringLiteral("PRIMARY KEY (%1)").arg(joinNames(table.primaryKey));
    for (const auto &u : table.uniques)
        parts << QStringLiteral("UNIQUE (%1)").arg(joinNames(u));
    return QStringLiteral("CREATE TABLE %1%2 (%3)")
        .arg(ifNotExists ? QStringLiteral("IF NOT EXISTS ") : QString(), name.isEmpty() ? QString::fromLatin1(table.name) : name,
             parts.join(QStringLiteral(", ")));
}

bool existsOn(const TableDef &t, const Dialect &dialect)
{
    return !t.embeddedOnly || dialect.engine() == Dialect::Engine::Sqlite;
}

// Version 1 compared codes through a collation that took "123" and "１２３" for one code on a server; its
// text columns become the type that compares as the embedded engine does. A view pins the type of the
// columns it reads, so the views go before the change; the step to version 5 makes them again, as that
// version reads them.
bool hasColumn(Db &db, const QString &table, const QString &column);

void retypeTextColumns(Db &db)
{
    const Dialect &dialect = db.dialect();
    for (const QString &sql : dialect.textTypeSetup())
        db.execDdl(sql);
    const QStringList names = viewNames();
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        db.execDdl(QStringLiteral("DROP VIEW IF EXISTS ") + names[i]);
    for (const TableDef &t : tables()) {
        if (!existsOn(t, dialect))
            continue;
        // A column of a later version is made by its own step, already in the new type.
        TableDef present = t;
        std::erase_if(present.columns, [&](const ColumnDef &c) {
            return (c.type == ColType::Varchar || c.type == ColType::NVarchar || c.type == ColType::Text) &&
                   !hasColumn(db, QString::fromLatin1(t.name), QString::fromLatin1(c.name));
        });
        const QStringList retype = dialect.retypeTextColumns(present);
        // A table of a later version is made by its own step, already in the new type.
        if (retype.isEmpty() || db.scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_name = ?"),
                                          {dialect.catalogName(QString::fromLatin1(t.name))})
                                        .toInt() == 0)
            continue;
        for (const QString &sql : retype)
            db.execDdl(sql);
    }
    for (const QString &sql : dialect.textTypeCleanup())
        db.execDdl(sql);
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

bool hasColumn(Db &db, const QString &table, const QString &column)
{
    if (db.dialect().engine() == Dialect::Engine::Sqlite)
        return db.scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"),
                         {table, column})
                   .toInt() > 0;
    return db.scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                                    "AND table_name = ? AND column_name = ?"),
                     {table.toLower(), column.toLower()})
               .toInt() > 0;
}

bool hasTable(Db &db, const QString &table)
{
    if (db.dialect().engine() == Dialect::Engine::Sqlite)
        return db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"), {table})
                   .toInt() > 0;
    return db.scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                                    "AND table_name = ?"),
                     {table.toLower()})
               .toInt() > 0;
}

// The triggers of the catalogue (on the server with their functions), gone if they were there.
void dropTriggers(Db &db)
{
    const bool server = db.dialect().engine() == Dialect::Engine::Postgres;
    static const QRegularExpression named(QStringLiteral("^CREATE (TRIGGER|FUNCTION) (\\w+)"));
    for (const QString &sql : triggerStatements(db.dialect().engine())) {
        const auto m = named.match(sql);
        if (server && m.captured(1) == QLatin1String("FUNCTION"))
            db.execDdl(QStringLiteral("DROP FUNCTION IF EXISTS %1() CASCADE").arg(m.captured(2)));
        else if (!server && m.captured(1) == QLatin1String("TRIGGER"))
            db.execDdl(QStringLiteral("DROP TRIGGER IF EXISTS ") + m.captured(2));
    }
}

// Piece work carries its order, pieces and amount, kept true by triggers, so that the month's sums read
// one table; the views read the carried values. Records made before get them here.
void carryPieceWork(Db &db)
{
    const Dialect &dialect = db.dialect();
    const QStringList views = viewNames();
    for (qsizetype i = views.size() - 1; i >= 0; --i)
        db.execDdl(QStringLiteral("DROP VIEW IF EXISTS ") + views[i]);
    for (const char *table : {"datScan", "datHand"}) {
        const TableDef *t = findTable(QLatin1String(table));
        for (const char *column : {"makeID", "qty", "money"}) {
            const ColumnDef *c = findColumn(*t, QLatin1String(column));
            // datHand had its order and pieces from the start.
            if (!c || hasColumn(db, QLatin1String(table), QLatin1String(column)))
                continue;
            db.execDdl(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                           .arg(QLatin1String(table), QLatin1String(c->name), dialect.columnType(*c)));
        }
    }
    // These indexes now carry the amount as well.
    for (const char *index : {"ixScanStaff", "ixHandStaff", "ixHandMake"})
        db.execDdl(QStringLiteral("DROP INDEX IF EXISTS ") + QLatin1String(index));
    for (QString sql : indexStatements()) {
        // An index of a table a later version brings is made by that version's step.
        static const QRegularExpression onTable(QStringLiteral(" ON (\\w+) "));
        if (!hasTable(db, onTable.match(sql).captured(1)))
            continue;
        db.execDdl(sql.replace(QLatin1String("CREATE INDEX "), QLatin1String("CREATE INDEX IF NOT EXISTS ")));
    }
    for (const QString &sql : viewStatements())
        db.execDdl(sql);
    dropTriggers(db);
    db.run(QStringLiteral(
        "UPDATE datScan SET makeID = (SELECT b.makeID FROM datBind b WHERE b.bindID = datScan.bindID), "
        "qty = (SELECT b.Qty FROM datBind b WHERE b.bindID = datScan.bindID), "
        "money = (SELECT b.Qty * o.price * datScan.rate FROM datBind b JOIN objMakeOrder o "
        "ON o.MakeID = b.makeID AND o.PorderID = datScan.PorderID WHERE b.bindID = datScan.bindID)"));
    db.run(QStringLiteral("UPDATE datHand SET money = (SELECT datHand.qty * o.price * datHand.rate FROM objMakeOrder o "
                          "WHERE o.MakeID = datHand.MakeID AND o.PorderID = datHand.PorderID)"));
    for (const QString &sql : triggerStatements(dialect.engine(), 5))
        db.execDdl(sql);
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// Version 2 staged every print in one shared set of rows, emptied by the next print of anyone. Each print
// now has its own id. Written so that it also completes a database on which it was half applied.
void stagePrintsApart(Db &db)
{
    const Dialect &dialect = db.dialect();
    db.execDdl(createTableSql(dialect, *findTable(QStringLiteral("datPrintJob")), true));
    if (!hasColumn(db, QStringLiteral("temprint"), QStringLiteral("printID")))
        db.execDdl(QStringLiteral("ALTER TABLE temprint ADD COLUMN printID ") +
                   dialect.columnType(*findColumn(*findTable(QStringLiteral("temprint")), QStringLiteral("printID"))));
    // The rows of version 2 belong to no print; nobody can print them again.
    db.execDdl(QStringLiteral("DELETE FROM temprint WHERE printID IS NULL"));
    db.execDdl(QStringLiteral("CREATE INDEX IF NOT EXISTS ixTemprintPrint ON temprint (printID, BindID1, ProcessID1)"));
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// Logins of the embedded engine get their access to the database as a column (those made before keep
// it); on a server the application role loses its rights to change sysRight and sysVersion.
void guardRightsAndAccess(Db &db)
{
    const Dialect &dialect = db.dialect();
    if (dialect.engine() == Dialect::Engine::Sqlite && !hasColumn(db, QStringLiteral("sysLogin"), QStringLiteral("dbAccess")))
        db.execDdl(QStringLiteral("ALTER TABLE sysLogin ADD COLUMN dbAccess ") +
                   dialect.columnType(ColumnDef{"dbAccess", ColType::Bit}) + QStringLiteral(" NOT NULL DEFAULT 1"));
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// Each routing step gets its running total of pieces, and the bundles whose scans want a look are listed
// apart: both worked out here from the records made before and kept from now on by triggers.
void keepStepTotals(Db &db)
{
    const Dialect &dialect = db.dialect();
    db.execDdl(createTableSql(dialect, *findTable(QStringLiteral("datStepDone")), true));
    dropTriggers(db);
    db.run(QStringLiteral("DELETE FROM datStepDone"));
    db.run(QStringLiteral("INSERT INTO datStepDone (makeID, PorderID, qty) SELECT makeID, PorderID, sum(qty) FROM ("
                          "SELECT makeID, PorderID, coalesce(qty, 0) AS qty FROM datScan WHERE makeID IS NOT NULL "
                          "UNION ALL SELECT MakeID, PorderID, coalesce(qty, 0) FROM datHand) w GROUP BY makeID, PorderID"));
    db.execDdl(createTableSql(dialect, *findTable(QStringLiteral("datScanIssue")), true));
    for (const QString &sql : recountBundleIssues(QStringLiteral("EXISTS (SELECT 1 FROM datScan s WHERE s.bindID = b.bindID)")))
        db.run(sql);
    for (const QString &sql : triggerStatements(dialect.engine(), 6))
        db.execDdl(sql);
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// On a server the steps' running totals and the bundles to look at are written by the triggers alone: their
// functions run as the tables' owner with a search path of their own, and the application role only reads
// those two tables (the postamble). A salary formula longer than the items form takes is refused by the
// database, on both engines; one written before by another program stops the upgrade, named, with nothing
// changed, rather than being cut or dropped.
void guardDerivedTables(Db &db)
{
    const Dialect &dialect = db.dialect();
    const TableDef &items = *findTable(QStringLiteral("defItem"));
    const ColumnDef &formula = *findColumn(items, QStringLiteral("expression"));
    QStringList tooLong;
    QSqlQuery q = db.exec(QStringLiteral("SELECT year, month, ItemCode FROM defItem WHERE length(expression) > ? "
                                         "ORDER BY year, month, ItemCode"),
                          {formula.width});
    while (q.next())
        tooLong << QStringLiteral("%1年%2月%3").arg(q.value(0).toInt()).arg(q.value(1).toInt()).arg(q.value(2).toString());
    if (!tooLong.isEmpty())
        throw DbError(QStringLiteral("以下工资项目的公式超过%1个字符，数据库无法升级，没有任何改动：%2。请先用数据库工具把它们改短。")
                          .arg(formula.width)
                          .arg(tooLong.join(QStringLiteral("、"))));
    if (dialect.engine() == Dialect::Engine::Postgres) {
        db.execDdl(QStringLiteral("ALTER TABLE defItem DROP CONSTRAINT IF EXISTS defitem_expression_check"));
        db.execDdl(QStringLiteral("ALTER TABLE defItem ADD CHECK (length(expression) <= %1)").arg(formula.width));
        dropTriggers(db);
        for (const QString &sql : triggerStatements(dialect.engine(), 7))
            db.execDdl(sql);
    } else {
        // The embedded engine adds a rule to a column only by making its table again. No view, index or
        // trigger reads the salary items, so the new table takes the old one's name and nothing else moves.
        QStringList columns;
        for (const ColumnDef &c : items.columns)
            columns << QString::fromLatin1(c.name);
        db.execDdl(createTableSql(dialect, items, false, QStringLiteral("defItem_v7")));
        db.run(QStringLiteral("INSERT INTO defItem_v7 (%1) SELECT %1 FROM defItem").arg(columns.join(QLatin1Char(','))));
        db.execDdl(QStringLiteral("DROP TABLE defItem"));
        db.execDdl(QStringLiteral("ALTER TABLE defItem_v7 RENAME TO defItem"));
    }
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// The shop-floor station's statements beside the tables: on a server, a statement that changes piece work
// (or an order, a bundle or a routing step) tells those who listen on "qorvel_work" (the station's work
// channel) once its transaction commits, so that the workshop board follows the desks within a second;
// the embedded engine's readers ask the file whether it changed.
QStringList stationStatements(const Dialect &dialect)
{
    if (dialect.engine() != Dialect::Engine::Postgres)
        return {};
    QStringList out{QStringLiteral("CREATE OR REPLACE FUNCTION qv_work_changed() RETURNS trigger LANGUAGE plpgsql AS $$"
                                   "BEGIN PERFORM pg_notify('qorvel_work', ''); RETURN NULL; END$$")};
    for (const char *table : {"datScan", "datHand", "objMake", "objMakeOrder", "datBind"})
        out << QStringLiteral("DROP TRIGGER IF EXISTS trWorkChanged ON %1").arg(QLatin1String(table))
            << QStringLiteral("CREATE TRIGGER trWorkChanged AFTER INSERT OR UPDATE OR DELETE ON %1 "
                              "FOR EACH STATEMENT EXECUTE FUNCTION qv_work_changed()")
                   .arg(QLatin1String(table));
    return out;
}

// Workers log in at the shop-floor station with a PIN, and each department may record there or only look.
void openStation(Db &db)
{
    const Dialect &dialect = db.dialect();
    for (const char *table : {"staffPin", "deptStation"})
        db.execDdl(createTableSql(dialect, *findTable(QLatin1String(table)), true));
    for (const QString &sql : stationStatements(dialect))
        db.execDdl(sql);
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// On a server the application role reads which departments record at the station and no longer changes
// it: that is the administrator's (the postamble grants the tables again, the read-only ones read-only).
void guardStationDepartments(Db &db)
{
    for (const QString &sql : postamble(db.dialect()))
        db.execDdl(sql);
}

// Each worker's pieces and amount per day are kept in a table of their own by triggers beside the steps'
// running totals (on a server written by the triggers alone, as those), worked out here from the records
// made before, so that sums over months by worker read a row per worker and day.
void keepStaffDays(Db &db)
{
    const Dialect &dialect = db.dialect();
    db.execDdl(createTableSql(dialect, *findTable(QStringLiteral("datStaffDay")), true));
    for (QString sql : indexStatements())
        if (sql.contains(QLatin1String(" ON datStaffDay ")))
            db.execDdl(sql.replace(QLatin1String("CREATE INDEX "), QLatin1String("CREATE INDEX IF NOT EXISTS ")));
    dropTriggers(db);
    db.run(QStringLiteral("DELETE FROM datStaffDay"));
    db.run(QStringLiteral("INSERT INTO datStaffDay (staffID, dateD, records, qty, money) "
                          "SELECT staffID, dateD, count(*), sum(qty), sum(money) FROM ("
                          "SELECT staffID, dateD, coalesce(qty, 0) AS qty, coalesce(money, 0) AS money FROM datScan "
                          "UNION ALL SELECT staffID, dateD, coalesce(qty, 0), coalesce(money, 0) FROM datHand) w "
                          "GROUP BY staffID, dateD"));
    for (const QString &sql : triggerStatements(dialect.engine(), staffDaysSince))
        db.execDdl(sql);
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// Each worker's pieces and amount per day, order and step are kept beside the workers' days by triggers (on a
// server written by the triggers alone), worked out here from the records made before, so that a range's sums
// by order or process read a row per worker, day, order and step.
void keepStepDays(Db &db)
{
    const Dialect &dialect = db.dialect();
    db.execDdl(createTableSql(dialect, *findTable(QStringLiteral("datStepDay")), true));
    dropTriggers(db);
    db.execDdl(QStringLiteral("DROP INDEX IF EXISTS ixStepDayMake"));
    db.run(QStringLiteral("DELETE FROM datStepDay"));
    db.run(QStringLiteral("INSERT INTO datStepDay (dateD, staffID, makeID, PorderID, records, qty, money) "
                          "SELECT dateD, staffID, makeID, PorderID, count(*), sum(qty), sum(money) FROM ("
                          "SELECT dateD, staffID, makeID, PorderID, coalesce(qty, 0) AS qty, coalesce(money, 0) AS money "
                          "FROM datScan WHERE makeID IS NOT NULL "
                          "UNION ALL SELECT dateD, staffID, MakeID, PorderID, coalesce(qty, 0), coalesce(money, 0) FROM datHand) w "
                          "GROUP BY dateD, staffID, makeID, PorderID"));
    // The index after the rows: one sort rather than five million insertions.
    for (const QString &sql : indexStatements())
        if (sql.contains(QLatin1String(" ON datStepDay ")))
            db.execDdl(sql);
    for (const QString &sql : triggerStatements(dialect.engine(), stepDaysSince))
        db.execDdl(sql);
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// Commit marks: made empty, written by the program's transactions from then on. On a server the bundles to
// look at are recounted one transaction after another for each bundle (the triggers wait for it).
void keepCommitMarks(Db &db)
{
    const Dialect &dialect = db.dialect();
    db.execDdl(createTableSql(dialect, *findTable(QStringLiteral("sysCommitMark")), true));
    if (dialect.engine() == Dialect::Engine::Postgres) {
        dropTriggers(db);
        for (const QString &sql : triggerStatements(dialect.engine(), 12))
            db.execDdl(sql);
    }
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// The change log's writer on a server: the one way entries get in. It runs as the tables' owner (the
// application role only reads the log), finds the tables of its own schema only, numbers the entry after
// the last one, which it holds until the transaction ends (entries are chained in the order they commit),
// and works out the entry's hash as the program does (audit::entryHash): its columns as text, joined by
// U+001F, SHA-256 in hex. Who made the change is the server's login of the session, never what the caller
// says (the administrator, a superuser or the database's owner, is "dbo" as the program calls him), and only
// a user of the program (the administrator, or a member of the application role) may write: a login cannot
// put an entry in the log under another's name, nor an archiving's entry unless he is the administrator. The
// workers an entry is found by are worked out here from the entry itself (its worker and those whose pay its
// detail says it moved), as verify() expects them.
QStringList auditStatements(const Dialect &dialect)
{
    if (dialect.engine() != Dialect::Engine::Postgres)
        return {};
    const QString signature = QStringLiteral("qv_audit_append(text, text, text, integer, integer, integer, integer, text)");
    return {QStringLiteral("DROP FUNCTION IF EXISTS qv_audit_append(text, text, text, text, integer, integer, integer, integer, "
                           "text, integer[])"),
            QStringLiteral("DROP FUNCTION IF EXISTS qv_audit_append(text, text, text, integer, integer, integer, integer, "
                           "text, integer[])"),
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION qv_audit_append(p_via text, p_kind text, p_target text, "
                "p_make integer, p_bind integer, p_staff integer, p_period integer, p_detail text) "
                "RETURNS integer LANGUAGE plpgsql SECURITY DEFINER AS $$"
                "DECLARE v_id integer; v_prev text; v_hash text; v_user text; v_admin boolean; v_member boolean; "
                "v_at text := to_char(LOCALTIMESTAMP(0), 'YYYY-MM-DD HH24:MI:SS'); "
                "BEGIN "
                "SELECT r.rolsuper OR d.datdba = r.oid, pg_has_role(r.oid, 'approle', 'MEMBER'), left(CAST(r.rolname AS text), 60) "
                "INTO v_admin, v_member, v_user FROM pg_roles r, pg_database d "
                "WHERE r.rolname = session_user AND d.datname = current_database(); "
                "IF v_user IS NULL OR NOT (v_admin OR v_member) THEN "
                "RAISE EXCEPTION '只有本系统的用户才能写入操作记录。' USING ERRCODE = '42501'; END IF; "
                "IF v_admin THEN v_user := 'dbo'; "
                "ELSIF p_kind = 'log.archive' THEN "
                "RAISE EXCEPTION '只有系统管理员才能归档操作记录。' USING ERRCODE = '42501'; END IF; "
                "SELECT lastID + 1, CAST(lastHash AS text) INTO v_id, v_prev FROM sysAuditHead FOR UPDATE; "
                "IF v_id IS NULL THEN RAISE EXCEPTION '操作记录的起点（sysAuditHead）不见了，数据库已损坏。'; END IF; "
                "v_hash := encode(sha256(convert_to(concat_ws(chr(31), CAST(v_id AS text), v_at, v_user, "
                "coalesce(p_via, ''), coalesce(p_kind, ''), coalesce(p_target, ''), CAST(coalesce(p_make, 0) AS text), "
                "CAST(coalesce(p_bind, 0) AS text), CAST(coalesce(p_staff, 0) AS text), CAST(coalesce(p_period, 0) AS text), "
                "coalesce(p_detail, ''), v_prev), 'UTF8')), 'hex'); "
                "INSERT INTO sysAudit (auditID, loggedAt, userName, via, kind, target, makeID, bindID, staffID, period, detail, "
                "prevHash, hash) VALUES (v_id, v_at, v_user, coalesce(p_via, ''), coalesce(p_kind, ''), "
                "coalesce(p_target, ''), coalesce(p_make, 0), coalesce(p_bind, 0), coalesce(p_staff, 0), coalesce(p_period, 0), "
                "coalesce(p_detail, ''), v_prev, v_hash); "
                "INSERT INTO sysAuditWorker (auditID, staffID) SELECT DISTINCT v_id, w FROM ("
                "SELECT p_staff AS w UNION ALL SELECT CAST(x->>'staffID' AS integer) FROM jsonb_array_elements("
                "coalesce(CASE WHEN coalesce(p_detail, '') = '' THEN NULL ELSE CAST(p_detail AS jsonb) END->'pay'->'workers', "
                "'[]'::jsonb)) x) ws WHERE w > 0; "
                "UPDATE sysAuditHead SET lastID = v_id, lastHash = v_hash; "
                "RETURN v_id; END$$"),
            QStringLiteral("DO $$DECLARE s text := current_schema(); BEGIN "
                           "EXECUTE format('ALTER FUNCTION %I.%1 OWNER TO qvsc_owner', s); "
                           "EXECUTE format('ALTER FUNCTION %I.%1 SET search_path = %I, pg_temp', s, s); END$$")
                .arg(signature)};
}

// On a server, what a write on an asynchronous primary needs to wait for its standby (Transaction::commit):
// whether a standby streams from this server that the server itself does not wait for (asked with the
// commit mark), and, right after a COMMIT, a wait until a standby has received everything committed so far.
// A standby counts when it streams (a standby still catching up after its start does not yet) and reports
// what it replayed: the log's other receivers (pg_basebackup making a new standby, pg_receivewal) report
// none, and answer only every ten seconds. Received is written to the standby's files (write_lsn; why not
// flushed: Transaction::awaitStandby). The position waited for is the log flushed when the wait starts,
// the commit's own end or past it (for a session that does not flush its commits, the log inserted: the
// server's log writer flushes it within a fifth of a second).
// Both read pg_stat_replication's positions, which only members of pg_read_all_stats see: they run as the
// tables' owner (who is one), with the system catalogue's search path; every login may run them (they tell
// nothing but whether a standby has the log: the administrator who owns the database without being a
// superuser works without the application role, and his writes ask too).
QStringList standbyStatements(const Dialect &dialect)
{
    if (dialect.engine() != Dialect::Engine::Postgres)
        return {};
    return {QStringLiteral(
                "CREATE OR REPLACE FUNCTION qv_standby_follows() RETURNS boolean LANGUAGE sql VOLATILE SECURITY DEFINER "
                "SET search_path = pg_catalog, pg_temp AS $$"
                "SELECT (current_setting('synchronous_standby_names') = '' "
                "OR current_setting('synchronous_commit') IN ('off', 'local')) "
                "AND EXISTS (SELECT FROM pg_stat_get_wal_senders() w WHERE w.state = 'streaming' AND w.replay_lsn IS NOT NULL)$$"),
            QStringLiteral(
                "CREATE OR REPLACE FUNCTION qv_standby_receipt(p_wait_ms integer) RETURNS text LANGUAGE plpgsql VOLATILE "
                "SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$"
                "DECLARE v_target pg_lsn := CASE WHEN current_setting('synchronous_commit') = 'off' "
                "THEN pg_current_wal_insert_lsn() ELSE pg_current_wal_flush_lsn() END; "
                "v_until timestamptz := clock_timestamp() + p_wait_ms * interval '1 millisecond'; "
                "v_standbys bigint; v_received boolean; "
                "BEGIN LOOP "
                "SELECT count(*), coalesce(bool_or(w.write_lsn >= v_target), false) INTO v_standbys, v_received "
                "FROM pg_stat_get_wal_senders() w WHERE w.state = 'streaming' AND w.replay_lsn IS NOT NULL; "
                "IF v_received THEN RETURN 'received'; END IF; "
                "IF v_standbys = 0 THEN RETURN 'no standby'; END IF; "
                "IF clock_timestamp() >= v_until THEN RETURN 'not received'; END IF; "
                "PERFORM pg_sleep(0.001); "
                "END LOOP; END$$"),
            QStringLiteral("DO $$DECLARE s text := current_schema(); BEGIN "
                           "EXECUTE format('ALTER FUNCTION %I.qv_standby_follows() OWNER TO qvsc_owner', s); "
                           "EXECUTE format('ALTER FUNCTION %I.qv_standby_receipt(integer) OWNER TO qvsc_owner', s); END$$")};
}

// A standby's receipt of a commit, told by two functions of the tables' owner, who is given the right to
// read the standbys' positions (where the administrator may give it).
void watchStandbys(Db &db)
{
    const Dialect &dialect = db.dialect();
    if (dialect.engine() != Dialect::Engine::Postgres)
        return;
    db.execDdl(dialect.schemaPreamble().constFirst());
    for (const QString &sql : standbyStatements(dialect))
        db.execDdl(sql);
}

void startAuditHead(Db &db)
{
    if (db.scalar(QStringLiteral("SELECT count(*) FROM sysAuditHead")).toInt() == 0)
        schema::insert(db, QStringLiteral("sysAuditHead"), {{QStringLiteral("lastID"), 0},
                                                            {QStringLiteral("lastHash"), QString(64, QLatin1Char('0'))},
                                                            {QStringLiteral("baseID"), 0},
                                                            {QStringLiteral("baseHash"), QString(64, QLatin1Char('0'))}});
}

// Piece work keeps who recorded it, when and from where (records made before keep none), and the change log
// starts empty, with its writer on a server.
void keepAuditLog(Db &db)
{
    const Dialect &dialect = db.dialect();
    for (const char *table : {"datScan", "datHand"}) {
        const TableDef *t = findTable(QLatin1String(table));
        for (const char *column : {"enteredBy", "enteredAt", "enteredVia"}) {
            if (hasColumn(db, QLatin1String(table), QLatin1String(column)))
                continue;
            const ColumnDef *c = findColumn(*t, QLatin1String(column));
            db.execDdl(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                           .arg(QLatin1String(table), QLatin1String(c->name), dialect.columnType(*c)));
        }
    }
    for (const char *table : {"sysAudit", "sysAuditWorker", "sysAuditHead"})
        db.execDdl(createTableSql(dialect, *findTable(QLatin1String(table)), true));
    for (QString sql : indexStatements())
        if (sql.contains(QLatin1String(" ON sysAudit ")) || sql.contains(QLatin1String(" ON sysAuditWorker ")))
            db.execDdl(sql.replace(QLatin1String("CREATE INDEX "), QLatin1String("CREATE INDEX IF NOT EXISTS ")));
    startAuditHead(db);
    for (const QString &sql : auditStatements(dialect))
        db.execDdl(sql);
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);
}

// The change log's writer on a server names the session's login itself and only users of the program may
// call it (the writer of version 13 wrote whatever name and workers its caller gave, and any login could call
// it); an entry's workers are found by the entry.
void guardAuditWriter(Db &db)
{
    for (const QString &sql : auditStatements(db.dialect()))
        db.execDdl(sql);
    for (const QString &sql : indexStatements())
        if (sql.contains(QLatin1String(" ON sysAuditWorker ")))
            db.execDdl(QString(sql).replace(QLatin1String("CREATE INDEX "), QLatin1String("CREATE INDEX IF NOT EXISTS ")));
}

} // namespace

void create(Db &db)
{
    const Dialect &dialect = db.dialect();
    Transaction tx(db);
    for (const QString &sql : dialect.schemaPreamble())
        db.execDdl(sql);
    for (const TableDef &t : tables())
        if (existsOn(t, dialect))
            db.execDdl(createTableSql(dialect, t));
    for (const QString &sql : indexStatements())
        db.execDdl(sql);
    for (const QString &sql : viewStatements())
        db.execDdl(sql);
    for (const QString &sql : triggerStatements(dialect.engine()))
        db.execDdl(sql);
    for (const QString &sql : stationStatements(dialect))
        db.execDdl(sql);
    for (const QString &sql : auditStatements(dialect))
        db.execDdl(sql);
    for (const QString &sql : standbyStatements(dialect))
        db.execDdl(sql);
    for (const QString &sql : postamble(dialect))
        db.execDdl(sql);

    startAuditHead(db);
    schema::insert(db, QStringLiteral("sysVersion"), {{QStringLiteral("version"), currentVersion}});
    schema::insert(db, QStringLiteral("wStaffCode"), {{QStringLiteral("wValue"), 20}});
    for (const SeedItem &s : seedItems())
        schema::insert(db, QStringLiteral("defItem"), {{QStringLiteral("year"), 2004},
                                              {QStringLiteral("month"), 1},
                                              {QStringLiteral("ItemCode"), QString::fromLatin1(s.code)},
                                              {QStringLiteral("ItemName"), QString::fromUtf8(s.name)},
                                              {QStringLiteral("expression"), QString::fromLatin1(s.expression)},
                                              {QStringLiteral("printWidth"), s.width}});
    tx.commit();
}

void emptyTables(Db &db, const QStringList &tables)
{
    const bool embedded = db.dialect().engine() == Dialect::Engine::Sqlite;
    if (embedded)
        dropTriggers(db);
    for (const QString &table : tables)
        db.run(QStringLiteral("DELETE FROM ") + table);
    if (embedded)
        for (const QString &sql : triggerStatements(db.dialect().engine()))
            db.execDdl(sql);
}

int version(Db &db)
{
    const QVariant v = db.scalar(QStringLiteral("SELECT max(version) FROM sysVersion"));
    return v.isNull() ? 0 : v.toInt();
}

const QList<Migration> &migrations()
{
    // Each later version adds one step here: {5, [](Db &db) { ... }} takes version 5 to 6.
    static const QList<Migration> steps{
        {1, retypeTextColumns},
        {2, stagePrintsApart},
        {3, guardRightsAndAccess},
        {4, carryPieceWork},
        {5, keepStepTotals},
        {6, guardDerivedTables},
        {7, openStation},
        {staffDaysSince - 1, keepStaffDays},
        {9, guardStationDepartments},
        {stepDaysSince - 1, keepStepDays},
        {11, keepCommitMarks},
        {auditSince - 1, keepAuditLog},
        {13, guardAuditWriter},
        {standbyReceiptSince - 1, watchStandbys},
    };
    return steps;
}

namespace {
const Migration *stepFrom(const QList<Migration> &steps, int from)
{
    for (const Migration &m : steps)
        if (m.from == from)
            return &m;
    return nullptr;
}
} // namespace

void checkUpgradable(Db &db, const QList<Migration> &steps, int target)
{
    const int v = version(db);
    if (v > target)
        throw DbError(QStringLiteral("数据库的版本（%1）比本程序（%2）新，请先升级本程序。").arg(v).arg(target));
    if (v <= 0)
        throw DbError(QString::fromUtf8(texts::noVersionRow));
    for (int from = v; from < target; ++from)
        if (!stepFrom(steps, from))
            throw DbError(QStringLiteral("无法将数据库从版本%1升级。").arg(from));
}

bool upgrade(Db &db, const std::function<void()> &backup, const QList<Migration> &steps, int target)
{
    checkUpgradable(db, steps, target);
    int v = version(db);
    if (v == target)
        return false;
    if (backup)
        backup();
    // All steps in one transaction: an upgrade cut off anywhere leaves the database at the version the
    // copy was made of, so a repeated attempt replaces that copy instead of adding one of a version between.
    Transaction tx(db);
    while (v < target) {
        const Migration *step = stepFrom(steps, v);
        if (!step)
            throw DbError(QStringLiteral("无法将数据库从版本%1升级。").arg(v));
        step->apply(db);
        db.exec(QStringLiteral("UPDATE sysVersion SET version=?"), {v + 1});
        ++v;
    }
    tx.commit();
    return true;
}

} // namespace schema
