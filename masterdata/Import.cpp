/*
 * Reads one register's rows from a spreadsheet sheet, matches each data row to the stored row by
 * its key column, parses and compares every known column, and gives each row a verdict: refused,
 * new or changed, or else the verdict's default kind. importRows does this work for both entry
 * points. importStaff adds the department lookups, and importRegister picks the one simple
 * register whose key title is in the file's title row. Rows are written only when the run is not a
 * dry run, the outcome is writable under the options, and some row is new or changed; all of them
 * go in one transaction, with their audit entries flushed before the commit. staffTable and
 * registerTable build the exported tables whose titles an import reads back.
 */
#include "masterdata/Import.h"
#include "data/audit/Audit.h"

#include "data/RowStore.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/session/Rights.h"
#include "data/session/Session.h"
#include "masterdata/Registers.h"

#include <QHash>

#include <cmath>

namespace registerimport {

using namespace importing;

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// How a column's cell is parsed and compared. Int, Money, Flag and Dept count as numeric: they
// compare to four decimals and are stored as 0 when the cell is empty.
enum class Type { Text, Int, Money, Date, Flag, Dept };

// One column of a register as an import reads it: the field's key, the table's column, the titles.
struct FieldRule
{
    // The field key that Columns looks for in the title row.
    const char *key;
    // The table column the parsed value is written to, found by name in the row store.
    const char *column;
    Type type;
    // Passed to importing::text as the limit for this column.
    int width; // GBK bytes of a text
    // Every title accepted for this column; the first is the caption used in messages and in the
    // list of expected titles.
    QStringList titles;
    QString caption() const { return titles.first(); }
};

// Gives Columns each rule's key and accepted titles, in the rules' order.
QList<Field> fieldsOf(const QList<FieldRule> &rules)
{
    QList<Field> fields;
    for (const FieldRule &sp : rules)
        fields.append({sp.key, sp.titles});
    return fields;
}

// The first row that has any cells is the title row, and data rows follow it. A row whose cells
// are all blank still counts as a title row here. A sheet with no such row throws.
int titleRow(const sheets::Sheet &sheet)
{
    for (int r = 0; r < sheet.rows.size(); ++r)
        if (!sheet.rows[r].isEmpty())
            return r;
    throw DbError(s("文件是空的，没有可导入的行。"));
}

bool numeric(Type t) { return t == Type::Int || t == Type::Money || t == Type::Flag || t == Type::Dept; }

// Numbers are equal when they round to the same ten-thousandth: stored 12.34 and incoming
// 12.34000001 both give 123400, so the column is unchanged. Dates compare as QDate, and a text is
// read by its first ten characters as ISO, so a time after the date is ignored. Two values that
// both fail to read as dates are both invalid and compare equal. Text compares trimmed.
bool same(Type type, const QVariant &stored, const QVariant &incoming)
{
    if (numeric(type)) {
        const double a = stored.toDouble(), b = incoming.toDouble();
        return std::llround(a * 10000) == std::llround(b * 10000);
    }
    if (type == Type::Date) {
        const auto asDate = [](const QVariant &v) {
            return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString().left(10), Qt::ISODate);
        };
        return asDate(stored) == asDate(incoming);
    }
    return stored.toString().trimmed() == incoming.toString().trimmed();
}

// Department ids and names both ways: names to turn a cell into DeptID, ids to show a change by
// name.
struct Departments
{
    QHash<QString, int> byName;
    QHash<int, QString> byId;
};

// Names are trimmed before they are stored in either map. Rows are read in deptID order, so when
// two departments share a name, byName keeps the lowest id.
Departments departments(const Db &db)
{
    Departments d;
    QSqlQuery q = db.exec(QStringLiteral("SELECT deptID, deptCode FROM objDept ORDER BY deptID"));
    while (q.next()) {
        const int id = q.value(0).toInt();
        const QString name = q.value(1).toString().trimmed();
        d.byId.insert(id, name);
        if (!d.byName.contains(name))
            d.byName.insert(name, id); // the first of a name, as the staff register's lookup finds it
    }
    return d;
}

// Rows of a register matched by their key (the first rule), checked, compared and written.
Outcome importRows(const Session &session, RowStore store, const sheets::Sheet &sheet, const QList<FieldRule> &rules,
                   const Options &options, const Departments *depts = nullptr)
{
    // What the import writes is logged as the import's.
    const audit::ImportScope importing;
    // The right is required before the sheet is even read, so a login without it gets no verdicts
    // at all.
    rights::require(session.login, rights::Act::EditMasterData);
    const int top = titleRow(sheet);
    // Maps the title row's cells to the rules' keys; a column with none of a rule's titles is
    // absent, and that field is not touched.
    const Columns columns(sheet.rows[top], fieldsOf(rules));
    const FieldRule &keyRule = rules.first();
    // Without the key column no row can be matched, so the whole import is refused with a message
    // that lists every expected caption.
    if (!columns.has(keyRule.key))
        throw DbError(s("文件第%1行（标题行）中找不到“%2”列。标题应为：%3。")
                          .arg(top + 1)
                          .arg(keyRule.caption())
                          .arg([&] {
                              QStringList t;
                              for (const FieldRule &sp : rules)
                                  t << sp.caption();
                              return t.join(s("、"));
                          }()));
    // Stored rows are grouped by their trimmed key. A list is kept per key so that a key held by
    // several stored rows can be told apart from a unique one.
    const int keyAt = store.columnIndex(QLatin1String(keyRule.column));
    QHash<QString, QList<RowStore::Row>> existing;
    for (const RowStore::Row &row : store.select())
        existing[row.value(keyAt).toString().trimmed()].append(row);

    // An empty original marks an insert; otherwise the stored row is updated to values.
    struct Write
    {
        RowStore::Row original, values;
    };
    QList<Write> writes;
    Outcome out;
    // Each key maps to the 1-based sheet line where it first appeared, so a later duplicate can
    // name that line.
    QHash<QString, int> seen;
    for (int r = top + 1; r < sheet.rows.size(); ++r) {
        const sheets::Row &cells = sheet.rows[r];
        // Lines with only blank cells get no verdict and do not count as duplicates.
        if (std::all_of(cells.begin(), cells.end(), [](const QVariant &v) { return sheets::cellText(v).isEmpty(); }))
            continue;
        Verdict v;
        v.line = r + 1;
        const QString key = columns.text(cells, keyRule.key);
        v.item = key;
        QStringList errors;
        // At most one key error is recorded, checked in this order: missing key, repeated in the
        // file, ambiguous in the register. Parsing still goes on below, so every column error of
        // the line is reported with it.
        if (key.isEmpty())
            errors << s("缺少“%1”").arg(keyRule.caption());
        else if (seen.contains(key))
            errors << s("“%1”与第%2行重复").arg(key).arg(seen.value(key));
        else if (existing.value(key).size() > 1)
            errors << s("登记中已有%1个“%2”，无法确定是哪一个").arg(existing.value(key).size()).arg(key);
        // Only the first line with a key is recorded, so every later duplicate points back to that
        // same line.
        if (!key.isEmpty() && !seen.contains(key))
            seen.insert(key, r + 1);
        // The first stored row with this key, or an empty row when there is none (a new row). For
        // an ambiguous key this is only the first of several, but the line is refused anyway.
        const RowStore::Row original = existing.value(key).value(0);
        RowStore::Row values = original;
        // A new row starts with a null for every column of the store, so values[at] can be set by
        // column index.
        if (values.isEmpty())
            for (int c = 0; c < store.columns().size(); ++c)
                values.append(QVariant());
        QStringList changes;
        for (const FieldRule &sp : rules) {
            if (!columns.has(sp.key))
                continue;
            const QVariant cell = columns.cell(cells, sp.key);
            Parsed p;
            switch (sp.type) {
            case Type::Text:
                p = importing::text(cell, sp.caption(), sp.width);
                break;
            case Type::Int:
                p = integer(cell, sp.caption());
                break;
            case Type::Money:
                p = number(cell, sp.caption());
                break;
            case Type::Date:
                p = date(cell, sp.caption());
                break;
            case Type::Flag:
                p = flag(cell, sp.caption());
                break;
            // An empty department cell stores 0, meaning no department. An unknown name is an
            // error. Otherwise the id of the first department with that name is used. depts must
            // be given whenever the rules hold a Dept column; only staffRules has one, and
            // importStaff passes it.
            case Type::Dept: {
                const QString name = sheets::cellText(cell);
                if (name.isEmpty())
                    p.value = 0;
                else if (!depts->byName.contains(name))
                    p.error = s("部门“%1”不存在（请先在部门登记中加入）").arg(name);
                else
                    p.value = depts->byName.value(name);
                break;
            }
            }
            // A parse error leaves this column out of both the comparison and the new values; the
            // line ends up refused.
            if (!p.error.isEmpty()) {
                errors << p.error;
                continue;
            }
            // An empty numeric cell becomes 0. A blank cell over a stored 0 is therefore no
            // change.
            if (p.value.isNull() && numeric(sp.type))
                p.value = 0;
            const int at = store.columnIndex(QLatin1String(sp.column));
            // Changes are listed only against a stored row; a new row has no old values to show.
            if (!original.isEmpty() && !same(sp.type, original.value(at), p.value)) {
                // Old and new values are shown as a person reads them: a department by its name, a
                // flag as y or an empty marker, other numbers as doubles through shown.
                const auto show = [&](const QVariant &x) {
                    return sp.type == Type::Dept ? (x.toInt() ? depts->byId.value(x.toInt()) : s("（空）"))
                           : sp.type == Type::Flag ? (x.toInt() ? s("y") : s("（空）"))
                                                   : shown(numeric(sp.type) ? QVariant(x.toDouble()) : x);
                };
                changes << s("%1: %2 → %3").arg(sp.caption(), show(original.value(at)), show(p.value));
            }
            // The value is set even when it is unchanged; the row is only written when at least
            // one column changed.
            values[at] = p.value;
        }
        // Refusal wins over everything else. A line with no errors and no changes stays at the
        // verdict's default kind and is not written.
        if (!errors.isEmpty()) {
            v.kind = Kind::Refused;
            v.detail = errors.join(s("；"));
        } else if (original.isEmpty()) {
            v.kind = Kind::New;
            writes.append({{}, values});
        } else if (!changes.isEmpty()) {
            v.kind = Kind::Changed;
            v.detail = changes.join(s("；"));
            writes.append({original, values});
        }
        out.verdicts.append(v);
    }
    // Nothing is written on a dry run, when Outcome::writable refuses under these options, or when
    // no line is new or changed. Refused lines never reach writes, so skipping them only lets the
    // others through.
    if (options.dryRun || !out.writable(options) || writes.isEmpty())
        return out;
    Transaction tx(session.db);
    // The rows' entries are written together before the commit: the log's head is held for a moment, not
    // for the whole import.
    audit::Batch entries;
    // Every insert and update runs before the commit, so a throw from any of them leaves before
    // tx.commit() is reached.
    for (const Write &w : writes) {
        if (w.original.isEmpty())
            store.insert(w.values);
        else
            store.update(w.original, w.values);
    }
    entries.flush(session.db);
    tx.commit();
    // Set only after the commit; the form reads it to tell a real write from a refusal.
    out.written = true;
    return out;
}

// The first rule, the worker's name, is the key the import matches rows by. Its first titles are
// the same as the titles staffTable exports.
QList<FieldRule> staffRules()
{
    return {{"name", "StaffCode", Type::Text, 20, {s("姓名"), s("员工姓名"), s("员工"), s("名字"), s("职工")}},
            {"dept", "DeptID", Type::Dept, 0, {s("部门"), s("部门名称"), s("车间")}},
            {"group", "GroupNo", Type::Int, 0, {s("组别"), s("小组"), s("班组"), s("组")}},
            {"sex", "Sex", Type::Text, 2, {s("性别")}},
            {"birthday", "BirthDay", Type::Date, 0, {s("生日"), s("出生日期"), s("出生年月")}},
            {"birthplace", "BirthPlace", Type::Text, 20, {s("籍贯"), s("家乡"), s("出生地")}},
            {"level", "LevelSalary", Type::Money, 0, {s("能力工资"), s("额定工资")}},
            {"left", "Firedd", Type::Flag, 0, {s("辞退"), s("离职"), s("已离职")}},
            {"remark", "Remark", Type::Text, 0, {s("备注"), s("说明")}}};
}

// A simple register's definition together with the rules an import reads it with.
struct RegisterSpecs
{
    const RegisterDef *def;
    QList<FieldRule> rules;
};

// Every register's key rule is named "code"; importRegister uses it to tell which register a file
// belongs to. The department's code titles are the same as the staff rules' department titles, so
// a staff file would also match the department register.
QList<RegisterSpecs> registerSpecs()
{
    return {{&registers::process(),
             {{"code", "ProcessCode", Type::Text, 30, {s("工序名称"), s("工序名"), s("工序")}},
              {"descript", "Descript", Type::Text, 10, {s("具体描述"), s("描述")}}}},
            {&registers::dept(),
             {{"code", "deptCode", Type::Text, 20, {s("部门"), s("部门名称"), s("车间")}},
              {"groups", "groups", Type::Int, 0, {s("小组数"), s("组数")}}}},
            {&registers::color(), {{"code", "ColorCode", Type::Text, 10, {s("颜色"), s("颜色名称"), s("色号"), s("颜色代码")}}}},
            {&registers::size(), {{"code", "sizeCode", Type::Text, 10, {s("尺码"), s("尺寸"), s("码数"), s("规格")}}}}};
}

} // namespace

// The left join keeps a worker with no department (DeptID 0) in the table with an empty
// department. Level salary is shown to four decimals, the same precision the import compares to.
ResultTable staffTable(const Db &db)
{
    return ResultTable::fromQuery(
        db,
        QStringLiteral("SELECT s.StaffCode, d.deptCode, s.GroupNo, s.Sex, s.BirthDay, s.BirthPlace, s.LevelSalary, s.Firedd, "
                       "s.Remark FROM objStaff s LEFT JOIN objDept d ON d.deptID = s.DeptID ORDER BY s.StaffID"),
        {},
        {ResultColumn::text(QStringLiteral("StaffCode"), s("姓名")), ResultColumn::text(QStringLiteral("deptCode"), s("部门")),
         ResultColumn::integer(QStringLiteral("GroupNo"), s("组别")), ResultColumn::text(QStringLiteral("Sex"), s("性别")),
         ResultColumn::date(QStringLiteral("BirthDay"), s("生日")), ResultColumn::text(QStringLiteral("BirthPlace"), s("籍贯")),
         ResultColumn::money(QStringLiteral("LevelSalary"), s("能力工资"), 4), ResultColumn::flag(QStringLiteral("Firedd"), s("辞退")),
         ResultColumn::text(QStringLiteral("Remark"), s("备注"))});
}

// Each column is typed from the store: Int columns as integers, all others as text. The titles
// come from the register definition, so an export reads back through the same titles.
ResultTable registerTable(const Db &db, const RegisterDef &def)
{
    const RowStore store(db, QString::fromLatin1(def.table));
    QStringList names;
    QList<ResultColumn> columns;
    for (const RegisterColumn &c : def.columns) {
        const QString name = QString::fromLatin1(c.field);
        names << name;
        columns << (store.columnType(store.columnIndex(name)) == ColType::Int ? ResultColumn::integer(name, QString::fromUtf8(c.title))
                                                                               : ResultColumn::text(name, QString::fromUtf8(c.title)));
    }
    // Rows are ordered by the table's identity column when the store has one, and otherwise by the
    // first listed column.
    const QString key = store.identityColumn() >= 0 ? store.columns()[store.identityColumn()] : names.first();
    // Names of the program's own register definitions only.
    return ResultTable::fromQuery(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(names.join(QStringLiteral(", ")), store.table(), key),
                                  {}, columns);
}

// Departments are read once, before the rows, and every line of the file is checked against that
// one list.
Outcome importStaff(const Session &session, const sheets::Sheet &sheet, const Options &options)
{
    const Departments depts = departments(session.db);
    return importRows(session, staff::rows(session), sheet, staffRules(), options, &depts);
}

// The title row is checked against every simple register. A register matches when its "code"
// column is found.
Outcome importRegister(const Session &session, const sheets::Sheet &sheet, const Options &options)
{
    const int top = titleRow(sheet);
    QList<const RegisterSpecs *> matches;
    // Built once and kept, so the pointers collected in matches stay valid.
    static const QList<RegisterSpecs> all = registerSpecs();
    for (const RegisterSpecs &r : all) {
        const Columns columns(sheet.rows[top], fieldsOf(r.rules));
        if (columns.has("code"))
            matches << &r;
    }
    // A department's titles hold no process; the staff register's hold a name.
    if (Columns(sheet.rows[top], fieldsOf(staffRules())).has("name"))
        throw DbError(s("这是员工登记的文件（有“姓名”列），请用员工导入。"));
    // Exactly one register must match: a title row with both a process and a colour title matches
    // two, and the import is refused.
    if (matches.size() != 1)
        throw DbError(matches.isEmpty() ? s("看不出文件是哪一个登记：标题行应有“部门”“工序名称”“颜色”或“尺码”列。")
                                        : s("看不出文件是哪一个登记：标题行中“部门”“工序名称”“颜色”“尺码”只能有一个。"));
    // The row store requires the right to edit master data on every change, as well as importRows'
    // own check.
    return importRows(session, registers::rows(session, *matches.first()->def), sheet, matches.first()->rules, options);
}

} // namespace registerimport
