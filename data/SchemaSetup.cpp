/*
 * Builds and upgrades the database schema from the table definitions of the schema namespace, for
 * either dialect. create runs the dialect's preamble, each table that exists on that engine, the
 * index and view statements and the postamble, then seeds rows, all in one transaction. upgrade
 * first checks that every step from the stored version to the target exists, then runs the backup
 * once. It applies each migration in its own transaction together with the version bump, so a
 * failed step leaves the database at the last version that completed.
 */
#include "data/SchemaSetup.h"

#include "data/Database.h"
#include "data/DbError.h"
#include "data/Texts.h"

namespace schema {

namespace {

// Builds one CREATE TABLE from a TableDef: each column as its name and dialect type, then NOT NULL
// and DEFAULT when set, followed by the primary key and each unique key. A column "qty" marked not
// null with default "0" becomes "qty <type> NOT NULL DEFAULT 0".
QString createTableSql(const Dialect &dialect, const TableDef &table)
{
    QStringList parts;
    for (const ColumnDef &c : table.columns) {
        QString def = QString::fromLatin1(c.name) + QLatin1Char(' ') + dialect.columnType(c);
        if (c.notNull)
            def += QStringLiteral(" NOT NULL");
        if (c.defaultValue)
            def += QStringLiteral(" DEFAULT ") + QString::fromUtf8(c.defaultValue);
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
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(QString::fromLatin1(table.name), parts.join(QStringLiteral(", ")));
}

// Tables marked embeddedOnly are created and retyped only on the SQLite engine; every other table
// exists on both engines.
bool existsOn(const TableDef &t, const Dialect &dialect)
{
    return !t.embeddedOnly || dialect.engine() == Dialect::Engine::Sqlite;
}

// Version 1 compared codes through a collation that took "123" and "１２３" for one code on a server; its
// text columns become the type that compares as the embedded engine does. A view pins the type of the
// columns it reads, so the views are made again around the change.
void retypeTextColumns(Db &db)
{
    const Dialect &dialect = db.dialect();
    for (const QString &sql : dialect.textTypeSetup())
        db.execDdl(sql);
    // Views are dropped in the reverse of their listed order and made again in the listed order
    // once the columns have changed type.
    const QStringList names = viewNames();
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        db.execDdl(QStringLiteral("DROP VIEW IF EXISTS ") + names[i]);
    for (const TableDef &t : tables())
        if (existsOn(t, dialect))
            for (const QString &sql : dialect.retypeTextColumns(t))
                db.execDdl(sql);
    for (const QString &sql : viewStatements())
        db.execDdl(sql);
    for (const QString &sql : dialect.textTypeCleanup())
        db.execDdl(sql);
    for (const QString &sql : dialect.schemaPostamble())
        db.execDdl(sql);
}

// Logins of the embedded engine get their access to the database as a column (those made before keep
// it); on a server the application role loses its rights to change sysRight and sysVersion.
void guardRightsAndAccess(Db &db)
{
    const Dialect &dialect = db.dialect();
    const bool hasColumn =
        dialect.engine() == Dialect::Engine::Sqlite &&
        db.scalar(QStringLiteral("SELECT count(*) FROM pragma_table_info('sysLogin') WHERE name='dbAccess'")).toInt() > 0;
    if (dialect.engine() == Dialect::Engine::Sqlite && !hasColumn)
        db.execDdl(QStringLiteral("ALTER TABLE sysLogin ADD COLUMN dbAccess ") +
                   dialect.columnType(ColumnDef{"dbAccess", ColType::Bit}) + QStringLiteral(" NOT NULL DEFAULT 1"));
    for (const QString &sql : dialect.schemaPostamble())
        db.execDdl(sql);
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
    for (const QString &sql : dialect.schemaPostamble())
        db.execDdl(sql);

    // Stores currentVersion so a new database needs no migration; wStaffCode gets 20, and each
    // seed item becomes a defItem row for year 2004, month 1.
    db.insert(QStringLiteral("sysVersion"), {{QStringLiteral("version"), currentVersion}});
    db.insert(QStringLiteral("wStaffCode"), {{QStringLiteral("wValue"), 20}});
    for (const SeedItem &s : seedItems())
        db.insert(QStringLiteral("defItem"), {{QStringLiteral("year"), 2004},
                                              {QStringLiteral("month"), 1},
                                              {QStringLiteral("ItemCode"), QString::fromLatin1(s.code)},
                                              {QStringLiteral("ItemName"), QString::fromUtf8(s.name)},
                                              {QStringLiteral("expression"), QString::fromLatin1(s.expression)},
                                              {QStringLiteral("printWidth"), s.width}});
    tx.commit();
}

int version(Db &db)
{
    // max(version) is null when sysVersion has no row; that reads as 0, which checkUpgradable
    // refuses.
    const QVariant v = db.scalar(QStringLiteral("SELECT max(version) FROM sysVersion"));
    return v.isNull() ? 0 : v.toInt();
}

const QList<Migration> &migrations()
{
    // Each later version adds one step here: {2, [](Db &db) { ... }} takes version 2 to 3.
    static const QList<Migration> steps{{1, retypeTextColumns},
                                        // the print id step lands here
                                        {2, [](Db &) {}},
                                        {3, guardRightsAndAccess}};
    return steps;
}

namespace {
// Linear search for the step whose from matches; the first match wins, and null means there is no
// way forward from that version.
const Migration *stepFrom(const QList<Migration> &steps, int from)
{
    for (const Migration &m : steps)
        if (m.from == from)
            return &m;
    return nullptr;
}
} // namespace

// Checks everything before upgrade touches anything: a newer database, one with no version row, or
// a gap in the steps from the stored version up to target each throw DbError. With steps from 1
// and 2 and a stored version 1, target 3 passes, while target 4 throws for version 3.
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
    // An up-to-date database returns false without running the backup.
    if (v == target)
        return false;
    if (backup)
        backup();
    while (v < target) {
        const Migration *step = stepFrom(steps, v);
        if (!step)
            throw DbError(QStringLiteral("无法将数据库从版本%1升级。").arg(v));
        // The step and its version bump share one transaction; the version rises by one per pass,
        // so a database at 1 going to 3 commits version 2, then version 3.
        Transaction tx(db);
        step->apply(db);
        db.exec(QStringLiteral("UPDATE sysVersion SET version=?"), {v + 1});
        tx.commit();
        ++v;
    }
    return true;
}

} // namespace schema
