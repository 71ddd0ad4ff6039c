/*
 * Imports a spreadsheet of typed salary values into a month's existing salary sheet. The first
 * non-empty row is taken as titles, and every other titled column is matched to one of the month's
 * items by code or by name. Each data row is then matched by name to exactly one worker who has a
 * sheet row; its cells are parsed and compared with the stored values. Every row gets a verdict:
 * refused, changed or unchanged. Only when writing is allowed, this is no dry run and some row
 * changed are the changed rows saved through the sheet's row store, in one transaction.
 */
#include "payroll/SalaryImport.h"
#include "data/audit/Audit.h"

#include "data/RowStore.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/session/Rights.h"
#include "data/session/Session.h"
#include "payroll/Formula.h"
#include "payroll/Salary.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace salaryimport {

using namespace importing;

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// The name column is recognised by any of these titles.
const Field nameField{"name", {s("姓名"), s("工号姓名"), s("员工"), s("员工姓名")}};

// A number of the sheet: negative ones too (a deduction), at most 4 decimals.
Parsed sheetNumber(const QVariant &cell, const QString &caption)
{
    // Commas are dropped, so "1,234.5" reads as 1234.5; an empty cell reads as 0.
    const QString t = sheets::cellText(cell).remove(QLatin1Char(','));
    if (t.isEmpty())
        return {0.0, {}};
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !plain.match(t).hasMatch() || std::fabs(v) >= 1e12)
        return {{}, s("“%1”不是数字：%2").arg(caption, t)};
    // Example: 12.34567 rounds to 12.3457, a difference of 3e-5, so it is refused; 12.3456 passes
    // unchanged.
    const double rounded = std::round(v * 10000) / 10000;
    if (std::fabs(rounded - v) > 1e-9)
        return {{}, s("“%1”最多4位小数：%2").arg(caption, t)};
    return {rounded, {}};
}

} // namespace

Outcome importSalary(const Session &session, int year, int month, const sheets::Sheet &sheet, const Options &options)
{
    // What the import writes is logged as the import's.
    const audit::ImportScope importing;
    // The change right is checked before anything is read; the month's items must exist, or
    // nothing can be matched.
    rights::require(session.login, rights::Act::ChangeSalary);
    const QList<payroll::Item> items = payroll::monthItems(session, year, month);
    if (items.isEmpty())
        throw DbError(payroll::noItemsText().arg(year).arg(month));
    // Leading empty rows are skipped; top + 1 is the 1-based row number used in messages.
    int top = 0;
    while (top < sheet.rows.size() && sheet.rows[top].isEmpty())
        ++top;
    if (top == sheet.rows.size())
        throw DbError(s("文件是空的，没有可导入的行。"));
    const sheets::Row &titles = sheet.rows[top];
    const Columns names(titles, {nameField});
    if (!names.has("name"))
        throw DbError(s("文件第%1行（标题行）中找不到“姓名”列。").arg(top + 1));

    Outcome out;
    // The columns: each an item the clerk types, by its code or its name this month.
    struct Column
    {
        int at;
        payroll::Item item;
        QString worked; // why the item cannot be typed (its values must then stay as they are); empty: typed
    };
    QList<Column> columns;
    QStringList refusedColumns;
    for (int c = 0; c < titles.size(); ++c) {
        const QString title = sheets::cellText(titles[c]);
        // The print mark of the sheet's own export is no value of the worker.
        if (c == names.at("name") || title.isEmpty() || normalisedTitle(title) == s("打印"))
            continue;
        // A title that yields a code is matched by code; otherwise it is matched by normalised
        // name, and only among named items.
        const QString code = payroll::itemCode(title);
        const auto item = std::find_if(items.begin(), items.end(), [&](const payroll::Item &i) {
            return code.isEmpty() ? (!i.name.isEmpty() && normalisedTitle(i.name) == normalisedTitle(title)) : i.code == code;
        });
        // The checks run in this order: unknown title, unnamed item, repeated item, B00, formula
        // item. Worked-out columns are still kept, so a cell equal to the stored value passes and
        // only a different one refuses its row.
        if (item == items.end())
            refusedColumns << s("“%1”不是%2年%3月的工资项目").arg(title).arg(year).arg(month);
        else if (item->name.isEmpty())
            refusedColumns << s("“%1”在%2年%3月没有使用（没有名称）").arg(title).arg(year).arg(month);
        else if (std::any_of(columns.begin(), columns.end(), [&](const Column &k) { return k.item.code == item->code; }))
            refusedColumns << s("“%1”（%2）有两列").arg(title, item->code);
        else if (item->code == QLatin1String("B00"))
            columns.append({c, *item, s("是计件工资，由计件记录算出")});
        else if (payroll::isFormula(item->expression))
            columns.append({c, *item, s("由公式 %1 算出").arg(item->expression)});
        else
            columns.append({c, *item, {}});
    }
    // All refused columns are reported together as one verdict on the title row.
    if (!refusedColumns.isEmpty())
        out.verdicts.append({top + 1, s("标题行"), Kind::Refused, refusedColumns.join(s("；"))});

    RowStore store = payroll::sheetRows(session);
    // The store is scoped to the month and keyed by staffID; rows maps each staffID to its current
    // sheet row.
    store.setScope({{{QStringLiteral("year"), year}, {QStringLiteral("month"), month}}, {QStringLiteral("staffID")}});
    const int staffAt = store.columnIndex(QStringLiteral("staffID"));
    QHash<int, RowStore::Row> rows;
    for (const RowStore::Row &row : store.select())
        rows.insert(row.value(staffAt).toInt(), row);
    QHash<QString, QList<int>> workers;
    // The name cell is looked up among the trimmed StaffCode values; a code shared by several
    // workers is kept as a list, so it can be reported as ambiguous.
    QSqlQuery q = session.db.exec(QStringLiteral("SELECT StaffID, StaffCode FROM objStaff ORDER BY StaffID"));
    while (q.next())
        workers[q.value(1).toString().trimmed()].append(q.value(0).toInt());

    struct Write
    {
        RowStore::Row original, values;
    };
    QList<Write> writes;
    QHash<QString, int> seen;
    for (int r = top + 1; r < sheet.rows.size(); ++r) {
        const sheets::Row &cells = sheet.rows[r];
        const QString name = names.text(cells, "name");
        // Fully empty rows are skipped, and so is a 合计 sum row such as the sheet's own export
        // writes.
        if (std::all_of(cells.begin(), cells.end(), [](const QVariant &v) { return sheets::cellText(v).isEmpty(); }) ||
            normalisedTitle(name) == s("合计"))
            continue;
        Verdict v{r + 1, name, Kind::Unchanged, {}};
        QStringList why, changes;
        const QList<int> ids = workers.value(name);
        if (name.isEmpty())
            why << s("缺少姓名");
        else if (seen.contains(name))
            why << s("“%1”与第%2行重复").arg(name).arg(seen.value(name));
        else if (ids.isEmpty())
            why << s("没有名叫“%1”的员工").arg(name);
        else if (ids.size() > 1)
            why << s("有%1名员工叫“%2”，无法确定是哪一个").arg(ids.size()).arg(name);
        else if (!rows.contains(ids.first()))
            why << s("%1年%2月的工资表中没有“%3”（请先初始化该月工资表）").arg(year).arg(month).arg(name);
        // A name's first row is recorded even when that row is refused, so every later repeat
        // points back to it.
        if (!name.isEmpty() && !seen.contains(name))
            seen.insert(name, r + 1);
        // A refused row has no original; its cells are still parsed so that their errors are
        // listed too, but none are compared.
        const RowStore::Row original = why.isEmpty() ? rows.value(ids.first()) : RowStore::Row();
        RowStore::Row values = original;
        for (const Column &c : columns) {
            const QVariant cell = c.at < cells.size() ? cells[c.at] : QVariant();
            const bool text = payroll::itemKind(c.item.code) == payroll::ItemKind::Text;
            // Text cells may hold at most 20 characters.
            Parsed p = text ? importing::text(cell, c.item.name, 20) : sheetNumber(cell, c.item.name);
            if (!p.error.isEmpty()) {
                why << p.error;
                continue;
            }
            if (original.isEmpty())
                continue;
            const int at = store.columnIndex(c.item.code);
            const QVariant old = original.value(at);
            // Text is compared with the stored value trimmed; numbers are compared at 4 decimals,
            // e.g. 12.30001 and 12.3 both give 123000 and count as the same.
            const bool same = text ? old.toString().trimmed() == p.value.toString()
                                   : std::llround(old.toDouble() * 10000) == std::llround(p.value.toDouble() * 10000);
            if (!same && !c.worked.isEmpty()) {
                // A worked-out value as the sheet holds it (the program's own export) is no change.
                why << s("“%1”%2，不能导入（表中为%3，文件中为%4）")
                           .arg(c.item.name, c.worked, shown(text ? old : QVariant(old.toDouble())), shown(text ? p.value : QVariant(p.value.toDouble())));
            } else if (!same) {
                changes << s("%1: %2 → %3")
                               .arg(c.item.name, shown(text ? old : QVariant(old.toDouble())), shown(text ? p.value : QVariant(p.value.toDouble())));
                // Only cells that differ are replaced in the row to write; the others keep their
                // stored values.
                values[at] = text ? QVariant(p.value.toString()) : p.value;
            }
        }
        // A single reason refuses the whole row, even when its other cells changed.
        if (!why.isEmpty()) {
            v.kind = Kind::Refused;
            v.detail = why.join(s("；"));
        } else if (!changes.isEmpty()) {
            v.kind = Kind::Changed;
            v.detail = changes.join(s("；"));
            writes.append({original, values});
        }
        out.verdicts.append(v);
    }
    // A dry run, an outcome that may not be written, or no changed row returns the verdicts
    // without touching the database.
    if (options.dryRun || !out.writable(options) || writes.isEmpty())
        return out;
    Transaction tx(session.db);
    // The rows' entries are written together before the commit (the log's head held for a moment only).
    audit::Batch entries;
    for (const Write &w : writes)
        store.update(w.original, w.values);
    entries.flush(session.db);
    tx.commit();
    // Set only after the commit, so it reports that the rows were actually stored.
    out.written = true;
    return out;
}

} // namespace salaryimport
