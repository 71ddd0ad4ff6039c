/*
 * Imports one order from a spreadsheet and exports a stored order back into the same layout. parse
 * reads the rows as sections: header lines while no section is open, a colour-by-size matrix after
 * a corner title, and a colour/size/quantity list or a routing after their title rows; an empty
 * row closes a section. importOrder judges each header field, quantity and routing step against
 * the stored order as new, unchanged, changed or refused, and collects missing register codes
 * without writing anything. Only when the import is not a dry run and has something to write does
 * it insert the register codes, the header, the quantities and the steps in one transaction.
 * orderSheet produces the layout that parse reads, and csvOf serialises any sheet as CSV.
 */
#include "production/OrderImport.h"
#include "data/audit/Audit.h"

#include "data/RowStore.h"
#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/session/Rights.h"
#include "data/schema/Schema.h"
#include "data/session/Session.h"
#include "data/store/Connections.h"
#include "masterdata/Registers.h"
#include "production/Orders.h"

#include <QHash>
#include <QMap>

#include <cmath>
#include <optional>

namespace orderimport {

using namespace importing;

namespace {

// Shorthand for the UTF-8 literals used as titles and messages.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// The header's fields: key, column of objMake, titles.
struct HeaderField
{
    // key names the field in Parsed::header; column is the objMake column it fills; the first
    // title is also the caption used in messages.
    const char *key;
    const char *column;
    QStringList titles;
};

const QList<HeaderField> &headerFields()
{
    // Function-local statics are built once, on first use.
    static const QList<HeaderField> f{
        {"code", "MakeCode", {s("制单号"), s("制单"), s("订单号"), s("单号")}},
        {"style", "StyleCode", {s("款式号"), s("款式"), s("款号")}},
        {"customer", "Customer", {s("客户"), s("客户名称")}},
        {"makeDate", "MakeDate", {s("接单日"), s("接单日期"), s("下单日期")}},
        {"delivery", "DeliveryDate", {s("交货日"), s("交货日期"), s("交期")}},
        {"qty", "qty", {s("制单数"), s("订单数量"), s("总数量")}},
        {"sendQty", "sendQty", {s("已交数")}},
        {"stopp", "stopp", {s("结束")}},
        {"remark", "Remark", {s("备注")}},
    };
    return f;
}

const QList<Field> &listFields()
{
    // A list title row needs all three keys to open a list section.
    static const QList<Field> f{{"colour", {s("颜色"), s("色号"), s("颜色名称")}},
                                {"size", {s("尺码"), s("尺寸"), s("码数"), s("规格")}},
                                {"qty", {s("数量"), s("制单数"), s("件数")}}};
    return f;
}

const QList<Field> &stepFields()
{
    // A routing title row needs only process and price; number and print are optional columns.
    static const QList<Field> f{{"number", {s("工序号"), s("序号"), s("工序编号")}},
                                {"process", {s("工序名"), s("工序名称"), s("工序")}},
                                {"price", {s("工价"), s("单价"), s("价格")}},
                                {"print", {s("打印"), s("打印工票")}}};
    return f;
}

bool isMatrixCorner(const QString &text)
{
    static const QStringList corners{s("颜色\\尺码"), s("颜色/尺码"), s("颜色＼尺码"), s("颜色\\尺寸"), s("颜色/尺寸"), s("色\\码")};
    // Both the cell and each corner title go through normalisedTitle before they are compared.
    const QString t = normalisedTitle(text);
    return std::any_of(corners.begin(), corners.end(), [&](const QString &c) { return normalisedTitle(c) == t; });
}

bool isTotal(const QString &text)
{
    const QString t = normalisedTitle(text);
    return t == s("合计") || t == s("小计") || t == s("总计");
}

struct Cell
{
    // The 1-based sheet row, used in verdicts and messages.
    int line;
    QVariant value;
};

struct QuantityEntry
{
    int line;
    QString colour, size;
    QVariant qty;
};

struct StepEntry
{
    int line;
    QVariant number; // null: numbered by its place
    // 1-based position among all routing rows, used as the step number when number is null.
    int place;
    QString process;
    QVariant price, print;
    // Whether the routing title row had a print column. Without one, an existing step keeps its
    // flag and a new step gets 1.
    bool hasPrint;
};

struct Parsed
{
    QMap<QString, Cell> header; // by key
    QList<QuantityEntry> quantities;
    QList<StepEntry> steps;
};

bool emptyRow(const sheets::Row &row)
{
    // A row whose every cell has empty text, including a row with no cells, is a section break.
    return std::all_of(row.begin(), row.end(), [](const QVariant &v) { return sheets::cellText(v).isEmpty(); });
}

Parsed parse(const sheets::Sheet &sheet)
{
    enum class Section { None, Matrix, List, Routing };
    Section section = Section::None;
    Parsed p;
    // The (column, size code) pairs of the last matrix title row.
    QList<QPair<int, QString>> sizes; // matrix columns
    // The column map of the last list or routing title row; it is set before either of those
    // sections is entered.
    std::optional<Columns> columns;
    for (int r = 0; r < sheet.rows.size(); ++r) {
        const sheets::Row &row = sheet.rows[r];
        // Closing the section makes the rows after it read as header lines until the next title
        // row.
        if (emptyRow(row)) {
            section = Section::None;
            continue;
        }
        const QString first = sheets::cellText(row.value(0));
        // A section's title row starts a section wherever it stands.
        const Columns list(row, listFields()), steps(row, stepFields());
        // The corner test runs first, so a matrix title row is never also taken as a list or
        // routing title.
        if (isMatrixCorner(first)) {
            sizes.clear();
            for (int c = 1; c < row.size(); ++c) {
                const QString size = sheets::cellText(row[c]);
                // Blank and total columns are left out, so the sums in a 合计 column are not
                // imported as a size.
                if (!size.isEmpty() && !isTotal(size))
                    sizes.append({c, size});
            }
            section = Section::Matrix;
            continue;
        }
        if (list.has("colour") && list.has("size") && list.has("qty")) {
            columns.emplace(list);
            section = Section::List;
            continue;
        }
        if (steps.has("process") && steps.has("price")) {
            columns.emplace(steps);
            section = Section::Routing;
            continue;
        }
        switch (section) {
        case Section::None:
            // The first header field whose titles match the first cell takes the first non-empty
            // cell to its right, or null if there is none. A later line with the same key replaces
            // it, since QMap::insert overwrites.
            for (const HeaderField &f : headerFields())
                if (isTitle(first, {f.key, f.titles})) {
                    QVariant value;
                    for (int c = 1; c < row.size() && value.isNull(); ++c)
                        if (!sheets::cellText(row[c]).isEmpty())
                            value = row[c];
                    p.header.insert(QString::fromLatin1(f.key), {r + 1, value});
                    break;
                }
            break;
        case Section::Matrix:
            // Total rows are skipped in the matrix and in the list.
            if (isTotal(first))
                break;
            // One entry per non-empty cell under a size; an empty cell means no quantity rather
            // than zero.
            for (const auto &[c, size] : sizes)
                if (c < row.size() && !sheets::cellText(row[c]).isEmpty())
                    p.quantities.append({r + 1, first, size, row[c]});
            break;
        case Section::List:
            if (isTotal(first))
                break;
            // List rows are appended even with empty cells; importOrder refuses them with a
            // reason.
            p.quantities.append({r + 1, columns->text(row, "colour"), columns->text(row, "size"), columns->cell(row, "qty")});
            break;
        case Section::Routing: {
            const QVariant number = columns->cell(row, "number");
            // A blank number cell becomes null, so the step is numbered by its place. Place counts
            // steps across every routing section, e.g. the third routing row gets 3.
            p.steps.append({r + 1, sheets::cellText(number).isEmpty() ? QVariant() : number, int(p.steps.size()) + 1,
                            columns->text(row, "process"), columns->cell(row, "price"), columns->cell(row, "print"),
                            columns->has("print")});
            break;
        }
        }
    }
    return p;
}

bool sameValue(const QVariant &stored, const QVariant &incoming, ColType type)
{
    switch (type) {
    case ColType::Int:
    case ColType::Bit:
    case ColType::SmallMoney:
    case ColType::Money:
    case ColType::Float:
        // Numbers are compared at four decimals, e.g. 12.5 and 12.50001 both round to 125000. A
        // null reads as 0, so a null and 0 are equal.
        return std::llround(stored.toDouble() * 10000) == std::llround(incoming.toDouble() * 10000);
    case ColType::Date: {
        const auto asDate = [](const QVariant &v) {
            // A value that is not a QDate is parsed from its first ten characters as an ISO date.
            return v.typeId() == QMetaType::QDate ? v.toDate() : QDate::fromString(v.toString().left(10), Qt::ISODate);
        };
        return asDate(stored) == asDate(incoming);
    }
    default:
        // Other types compare as text with the outer spaces trimmed.
        return stored.toString().trimmed() == incoming.toString().trimmed();
    }
}

// A register's entry looked up by its code, or to be added.
struct Lookup
{
    const RegisterDef *def;
    QString caption; // 颜色, 尺码, 工序
    // The ids of the codes already registered, loaded before any check.
    CodeCache cache;
    // The codes to insert, each only once, in the order first accepted.
    QStringList toAdd;
    // The id given by each insert, filled only during the write.
    QHash<QString, int> added; // filled when written

    // Empty when the code is registered or is to be added (then put in `pending`); the refusal otherwise.
    QString check(const QString &code, bool addMissing, QList<QPair<Lookup *, QString>> &pending)
    {
        // An id of 0 means the code is not registered.
        if (cache.id(code) != 0)
            return {};
        if (!addMissing)
            return s("%1“%2”不在%1登记中（可选择加入登记）").arg(caption, code);
        // The code is only deferred here; add() runs once the whole row is accepted, so a refused
        // row never adds a code.
        pending.append({this, code});
        return {};
    }
    // A code of a row that is not refused, to be added to its register.
    void add(const QString &code, Outcome &out)
    {
        if (!toAdd.contains(code)) {
            toAdd << code;
            out.added << s("%1 %2").arg(caption, code);
        }
    }
    // Before the write, a code still to be added has id 0, so quantity and step lookups by id find
    // nothing stored for it.
    int id(const QString &code) const { return cache.id(code) ? cache.id(code) : added.value(code); }
};

} // namespace

Outcome importOrder(const Session &session, const sheets::Sheet &sheet, const Options &options)
{
    // What the import writes is logged as the import's.
    const audit::ImportScope importing;
    // Checked before the sheet is parsed or anything is read.
    rights::require(session.login, rights::Act::EditMasterData);
    const Db &db = session.db;
    const Parsed p = parse(sheet);
    const QString code = sheets::cellText(p.header.value(QStringLiteral("code")).value);
    if (code.isEmpty())
        throw DbError(s("文件中找不到制单号：第一列写“制单号”，右边一格写制单号。"));

    Lookup colours{&registers::color(), s("颜色"), {}, {}, {}}, sizes{&registers::size(), s("尺码"), {}, {}, {}},
        processes{&registers::process(), s("工序"), {}, {}, {}};
    // All three caches are loaded before any row is judged, so check() and id() see the registers
    // as they were at the start.
    colours.cache.load(db, QStringLiteral("SELECT ColorID, ColorCode FROM objColor ORDER BY ColorID"));
    sizes.cache.load(db, QStringLiteral("SELECT sizeID, sizeCode FROM objSize ORDER BY sizeID"));
    processes.cache.load(db, QStringLiteral("SELECT ProcessID, ProcessCode FROM objProcess ORDER BY ProcessID"));

    Outcome out;
    // The header.
    RowStore orders = orders::orderStore(session);
    orders.setScope({{{QStringLiteral("MakeCode"), code}}, {}});
    const QList<RowStore::Row> found = orders.select();
    // value(0) gives an empty row when no order has the code, and that marks the order as new with
    // makeId 0.
    const RowStore::Row original = found.value(0);
    const int makeId = original.isEmpty() ? 0 : original.value(orders.identityColumn()).toInt();
    // Any bundle freezes the header except a larger qty, forbids lowering a quantity, and forbids
    // changing an existing step.
    const bool hasBundles = makeId && db.scalar(QStringLiteral("SELECT count(*) FROM datBind WHERE makeID = ?"), {makeId}).toInt() > 0;

    RowStore::Row header = original;
    if (header.isEmpty())
        for (int c = 0; c < orders.columns().size(); ++c)
            header.append(QVariant());
    // Takes the line of the code's header cell and stays Unchanged unless the checks below decide
    // otherwise.
    Verdict hv{p.header.value(QStringLiteral("code")).line, code, Kind::Unchanged, {}};
    QStringList errors, changes;
    for (const HeaderField &f : headerFields()) {
        if (!p.header.contains(QString::fromLatin1(f.key)))
            continue;
        const int at = orders.columnIndex(QLatin1String(f.column));
        const ColType type = orders.columnType(at);
        const QVariant cell = p.header.value(QString::fromLatin1(f.key)).value;
        const QString caption = f.titles.first();
        importing::Parsed v;
        switch (type) {
        case ColType::Int:
            v = integer(cell, caption);
            // An empty integer cell with no error is stored as 0 rather than null.
            if (v.value.isNull() && v.error.isEmpty())
                v.value = 0;
            break;
        case ColType::Bit:
            v = flag(cell, caption);
            break;
        case ColType::Date:
            v = date(cell, caption);
            break;
        default:
            // Text is checked against the width of the objMake column taken from the schema.
            v = text(cell, caption, schema::findTable(QStringLiteral("objMake"))->columns[size_t(at)].width);
        }
        // A field in error leaves the header at the stored value, or null for a new order, and
        // refuses the header.
        if (!v.error.isEmpty()) {
            errors << v.error;
            continue;
        }
        // Only an existing order is compared; a new order records no changes.
        if (!original.isEmpty() && !sameValue(original.value(at), v.value, type)) {
            // With bundles only a larger qty is accepted, e.g. stored 500 and sheet 600 passes,
            // while sheet 450 or a changed customer is refused.
            if (hasBundles && !(QLatin1String(f.key) == QLatin1String("qty") && v.value.toLongLong() > original.value(at).toLongLong()))
                errors << s("制单已有扎，表头的“%1”不能修改（只能增加制单数）").arg(caption);
            else {
                const bool numeric = type == ColType::Int || type == ColType::SmallMoney;
                // Integer and small-money values are shown as doubles on the old side.
                changes << s("%1: %2 → %3").arg(caption, shown(numeric ? QVariant(original.value(at).toDouble()) : original.value(at)), shown(v.value));
            }
        }
        header[at] = v.value;
    }

    // The quantities.
    RowStore quantities = orders::quantityStore(session, makeId);
    QHash<QPair<int, int>, RowStore::Row> storedQty;
    if (makeId)
        for (const RowStore::Row &row : quantities.select())
            storedQty.insert({row.value(quantities.columnIndex(QStringLiteral("ColorID"))).toInt(),
                              row.value(quantities.columnIndex(QStringLiteral("SizeID"))).toInt()},
                             row);
    struct QtyWrite
    {
        QString colour, size;
        qint64 qty;
        RowStore::Row original;
    };
    QList<QtyWrite> qtyWrites;
    QList<Verdict> rows;
    QHash<QString, int> seenQty;
    qint64 total = 0;
    for (const QuantityEntry &e : p.quantities) {
        Verdict v{e.line, s("%1/%2").arg(e.colour, e.size), Kind::New, {}};
        QStringList why;
        if (e.colour.isEmpty())
            why << s("缺少颜色");
        if (e.size.isEmpty())
            why << s("缺少尺码");
        // NUL joins the two codes, so colour "AB" with size "C" and colour "A" with size "BC" stay
        // distinct.
        const QString key = e.colour + QChar(0) + e.size;
        if (why.isEmpty() && seenQty.contains(key))
            why << s("与第%1行的颜色尺码重复").arg(seenQty.value(key));
        seenQty.insert(key, e.line);
        QList<QPair<Lookup *, QString>> pending;
        if (!e.colour.isEmpty()) {
            const QString err = colours.check(e.colour, options.addMissing, pending);
            if (!err.isEmpty())
                why << err;
        }
        if (!e.size.isEmpty()) {
            const QString err = sizes.check(e.size, options.addMissing, pending);
            if (!err.isEmpty())
                why << err;
        }
        const importing::Parsed q = integer(e.qty, s("数量"));
        if (!q.error.isEmpty())
            why << q.error;
        const qint64 qty = q.value.toLongLong();
        RowStore::Row stored;
        if (why.isEmpty()) {
            // The stored row is found by id, so a pair with a code still to be added is always
            // new.
            stored = storedQty.value({colours.id(e.colour), sizes.id(e.size)});
            if (!stored.isEmpty()) {
                const qint64 old = stored.value(quantities.columnIndex(QStringLiteral("Qty"))).toLongLong();
                if (old == qty)
                    v.kind = Kind::Unchanged;
                else if (hasBundles && qty < old)
                    why << s("制单已有扎，数量只能增加（现为%1）").arg(old);
                else {
                    v.kind = Kind::Changed;
                    v.detail = s("数量: %1 → %2").arg(old).arg(qty);
                }
            }
        }
        // Every entry's parsed quantity counts toward the total, refused or not; the total feeds
        // the range check and a new order's 制单数.
        total += qty;
        if (!why.isEmpty()) {
            v.kind = Kind::Refused;
            v.detail = why.join(s("；"));
        } else if (v.kind != Kind::Unchanged) {
            // Only new or changed entries are written; this is where their pending codes join the
            // registers' lists to add.
            qtyWrites.append({e.colour, e.size, qty, stored});
            for (const auto &[lookup, c] : pending) {
                lookup->add(c, out);
                v.detail = s("%1将加入%2登记").arg(v.detail.isEmpty() ? QString() : v.detail + s("；"), lookup->caption);
            }
        }
        rows.append(v);
    }
    // The sum of quantities must fit a 32-bit int.
    if (total > 2147483647)
        errors << s("数量合计超过2147483647");

    // The routing.
    RowStore routing = orders::routingStore(session, makeId);
    QHash<int, RowStore::Row> storedSteps;
    if (makeId)
        for (const RowStore::Row &row : routing.select())
            storedSteps.insert(row.value(routing.columnIndex(QStringLiteral("PorderID"))).toInt(), row);
    struct StepWrite
    {
        int number;
        QString process;
        double price;
        int print;
        RowStore::Row original;
    };
    QList<StepWrite> stepWrites;
    QHash<int, int> seenSteps;
    const int processAt = routing.columnIndex(QStringLiteral("ProcessID")), priceAt = routing.columnIndex(QStringLiteral("price")),
              printAt = routing.columnIndex(QStringLiteral("printt"));
    for (const StepEntry &e : p.steps) {
        QStringList why;
        int number = e.place;
        if (!e.number.isNull()) {
            const importing::Parsed n = integer(e.number, s("工序号"), true);
            if (!n.error.isEmpty())
                why << n.error;
            else if (n.value.toLongLong() < 1 || n.value.toLongLong() > 999)
                why << s("工序号只能是1到999：%1").arg(n.value.toLongLong());
            else
                number = int(n.value.toLongLong());
        }
        Verdict v{e.line, s("工序%1 %2").arg(number).arg(e.process), Kind::New, {}};
        if (why.isEmpty() && seenSteps.contains(number))
            why << s("工序号%1已在第%2行用过").arg(number).arg(seenSteps.value(number));
        if (why.isEmpty())
            seenSteps.insert(number, e.line);
        if (e.process.isEmpty())
            why << s("缺少工序名");
        QList<QPair<Lookup *, QString>> pending;
        if (!e.process.isEmpty()) {
            const QString err = processes.check(e.process, options.addMissing, pending);
            if (!err.isEmpty())
                why << err;
        }
        const importing::Parsed price = importing::number(e.price, s("工价"));
        if (!price.error.isEmpty())
            why << price.error;
        const importing::Parsed print = flag(e.print, s("打印"));
        if (!print.error.isEmpty())
            why << print.error;
        // The stored step is looked up only for a row without errors.
        const RowStore::Row stored = why.isEmpty() ? storedSteps.value(number) : RowStore::Row();
        // With a print column the sheet's flag is used; without one an existing step keeps its
        // flag and a new step gets 1.
        const int printValue = e.hasPrint ? print.value.toInt() : (stored.isEmpty() ? 1 : stored.value(printAt).toInt());
        if (why.isEmpty() && !stored.isEmpty()) {
            QStringList changed;
            const int oldProcess = stored.value(processAt).toInt();
            // A process code still to be added has id 0, so it always counts as a change against a
            // stored step.
            if (oldProcess != processes.id(e.process))
                changed << s("工序名: %1 → %2").arg(processes.cache.code(oldProcess), e.process);
            // Prices are compared at small-money precision.
            const bool priceChanged = !sameValue(stored.value(priceAt), price.value, ColType::SmallMoney);
            if (priceChanged)
                changed << s("工价: %1 → %2").arg(shown(stored.value(priceAt).toDouble()), shown(price.value.toDouble()));
            if (stored.value(printAt).toInt() != printValue)
                changed << s("打印: %1 → %2").arg(stored.value(printAt).toInt() ? s("y") : s("（空）"), printValue ? s("y") : s("（空）"));
            // Scan and hand piece-work records are counted only when the price changes.
            const int records = priceChanged ? db.scalar(QStringLiteral("SELECT (SELECT count(*) FROM datScan WHERE makeID = ? AND PorderID = ?) + "
                                                                        "(SELECT count(*) FROM datHand WHERE MakeID = ? AND PorderID = ?)"),
                                                         {makeId, number, makeId, number})
                                                   .toInt()
                                             : 0;
            // Recorded piece work is checked before bundles, so a price change on a step with
            // records names the record count.
            if (changed.isEmpty())
                v.kind = Kind::Unchanged;
            else if (records > 0)
                why << s("该工序已有%1条计件记录，不能改工价").arg(records);
            else if (hasBundles)
                why << s("制单已有扎，已有的工序不能修改（只能增加工序）");
            else {
                v.kind = Kind::Changed;
                v.detail = changed.join(s("；"));
            }
        }
        if (!why.isEmpty()) {
            v.kind = Kind::Refused;
            v.detail = why.join(s("；"));
        } else if (v.kind != Kind::Unchanged) {
            stepWrites.append({number, e.process, price.value.toDouble(), printValue, stored});
            for (const auto &[lookup, c] : pending) {
                lookup->add(c, out);
                v.detail = s("%1将加入%2登记").arg(v.detail.isEmpty() ? QString() : v.detail + s("；"), lookup->caption);
            }
        }
        rows.append(v);
    }

    // A new order without 制单数 orders what its quantities add up to.
    if (original.isEmpty()) {
        // A new order takes the sheet's code as its MakeCode.
        header[orders.columnIndex(QStringLiteral("MakeCode"))] = code;
        if (!p.header.contains(QStringLiteral("qty")))
            header[orders.columnIndex(QStringLiteral("qty"))] = total;
    }
    // Field errors refuse the header; otherwise a new order is New, and an existing one is Changed
    // only if some field differs.
    if (!errors.isEmpty()) {
        hv.kind = Kind::Refused;
        hv.detail = errors.join(s("；"));
    } else if (original.isEmpty()) {
        hv.kind = Kind::New;
    } else if (!changes.isEmpty()) {
        hv.kind = Kind::Changed;
        hv.detail = changes.join(s("；"));
    }
    out.verdicts.append(hv);
    // Without its header a new order has nothing to hang its rows on.
    if (hv.kind == Kind::Refused && original.isEmpty())
        for (Verdict &v : rows)
            if (v.kind != Kind::Refused) {
                // Each row that is not already refused is refused with the header's reason.
                v.kind = Kind::Refused;
                v.detail = s("制单的表头被拒绝");
            }
    out.verdicts += rows;
    // Anything to write means a new or changed header, or at least one quantity or step write.
    const bool anything = hv.kind == Kind::New || hv.kind == Kind::Changed || !qtyWrites.isEmpty() || !stepWrites.isEmpty();
    // Returns the verdicts without writing for a dry run, an outcome not writable under the
    // options, nothing to write, or a new order whose header is refused.
    if (options.dryRun || !out.writable(options) || !anything || (hv.kind == Kind::Refused && original.isEmpty()))
        return out;

    Transaction tx(db);
    // The rows' entries are written together before the commit (the log's head held for a moment only).
    audit::Batch entries;
    // Registers are written first, so the writes below find the new ids through Lookup::id.
    for (Lookup *l : {&colours, &sizes, &processes}) {
        const RowStore store = registers::rows(session, *l->def);
        for (const QString &c : l->toAdd) {
            RowStore::Row row(store.columns().size());
            // Only the register's first defined column is set, to the code.
            row[store.columnIndex(QString::fromLatin1(l->def->columns.front().field))] = c;
            l->added.insert(c, store.insert(row).value(store.identityColumn()).toInt());
        }
    }
    int id = makeId;
    // The header is written only for a new order or a Changed verdict, so a refused header of an
    // existing order stays as stored.
    if (original.isEmpty())
        id = orders.insert(header).value(orders.identityColumn()).toInt();
    else if (hv.kind == Kind::Changed)
        orders.update(original, header);
    // Quantities and steps use stores scoped to the final id, because a new order's earlier stores
    // were scoped to 0.
    const RowStore qtyStore = orders::quantityStore(session, id);
    for (const QtyWrite &w : qtyWrites) {
        // A new pair is inserted with its ids; an existing pair keeps its stored row and changes
        // only Qty.
        if (w.original.isEmpty()) {
            RowStore::Row row(qtyStore.columns().size());
            row[qtyStore.columnIndex(QStringLiteral("MakeID"))] = id;
            row[qtyStore.columnIndex(QStringLiteral("ColorID"))] = colours.id(w.colour);
            row[qtyStore.columnIndex(QStringLiteral("SizeID"))] = sizes.id(w.size);
            row[qtyStore.columnIndex(QStringLiteral("Qty"))] = w.qty;
            qtyStore.insert(row);
        } else {
            RowStore::Row row = w.original;
            row[qtyStore.columnIndex(QStringLiteral("Qty"))] = w.qty;
            qtyStore.update(w.original, row);
        }
    }
    const RowStore stepStore = orders::routingStore(session, id);
    for (const StepWrite &w : stepWrites) {
        // An existing step starts from its stored row, so columns not set below keep their values.
        RowStore::Row row = w.original.isEmpty() ? RowStore::Row(stepStore.columns().size()) : w.original;
        row[stepStore.columnIndex(QStringLiteral("MakeID"))] = id;
        row[stepStore.columnIndex(QStringLiteral("PorderID"))] = w.number;
        row[processAt] = processes.id(w.process);
        row[priceAt] = w.price;
        row[printAt] = w.print;
        if (w.original.isEmpty())
            stepStore.insert(row);
        else
            stepStore.update(w.original, row);
    }
    // The batched audit entries are flushed before the commit, inside the same transaction.
    entries.flush(db);
    tx.commit();
    out.written = true;
    return out;
}

sheets::Sheet orderSheet(const Db &db, const QString &makeCode)
{
    sheets::Sheet sheet;
    const QVariantList order = db.firstRow(QStringLiteral("SELECT MakeID, MakeCode, StyleCode, Customer, MakeDate, DeliveryDate, qty, sendQty, "
                                                          "stopp, Remark FROM objMake WHERE MakeCode = ?"),
                                           10, {makeCode});
    // An unknown code gives an empty sheet.
    if (order.isEmpty())
        return sheet;
    const int id = order[0].toInt();
    const QStringList captions{s("制单号"), s("款式号"), s("客户"), s("接单日"), s("交货日"), s("制单数"), s("已交数"), s("结束"), s("备注")};
    for (int i = 0; i < captions.size(); ++i) {
        QVariant v = order[i + 1];
        // Columns 3 and 4 are dates, parsed from their first ten characters; 7 is stopp, shown as
        // y or empty; 5 and 6 are counts, written as doubles.
        if (i == 3 || i == 4)
            v = v.isNull() || v.toString().isEmpty() ? QVariant() : QVariant(QDate::fromString(v.toString().left(10), Qt::ISODate));
        else if (i == 7)
            v = v.toInt() ? QVariant(s("y")) : QVariant();
        else if (i == 5 || i == 6)
            v = double(v.toLongLong());
        sheet.rows.append(sheets::Row{QVariant(captions[i]), v});
    }
    // The empty row ends the header lines, as parse expects.
    sheet.rows.append(sheets::Row());
    // The matrix: colours and sizes in id order, as the order form shows them.
    const QVariantList colourIds = db.column(QStringLiteral("SELECT DISTINCT ColorID FROM objMakeQty WHERE MakeID = ? ORDER BY ColorID"), {id});
    const QVariantList sizeIds = db.column(QStringLiteral("SELECT DISTINCT SizeID FROM objMakeQty WHERE MakeID = ? ORDER BY SizeID"), {id});
    CodeCache colours, sizes, processes;
    colours.load(db, QStringLiteral("SELECT ColorID, ColorCode FROM objColor ORDER BY ColorID"));
    sizes.load(db, QStringLiteral("SELECT sizeID, sizeCode FROM objSize ORDER BY sizeID"));
    processes.load(db, QStringLiteral("SELECT ProcessID, ProcessCode FROM objProcess ORDER BY ProcessID"));
    // The matrix is written only when the order has quantities, and it ends with an empty row.
    if (!colourIds.isEmpty()) {
        sheets::Row titles{QVariant(s("颜色\\尺码"))};
        for (const QVariant &sz : sizeIds)
            titles.append(sizes.code(sz.toInt()));
        sheet.rows.append(titles);
        QHash<QPair<int, int>, qint64> qty;
        QSqlQuery q = db.exec(QStringLiteral("SELECT ColorID, SizeID, Qty FROM objMakeQty WHERE MakeID = ?"), {id});
        while (q.next())
            qty.insert({q.value(0).toInt(), q.value(1).toInt()}, q.value(2).toLongLong());
        for (const QVariant &c : colourIds) {
            sheets::Row row{QVariant(colours.code(c.toInt()))};
            for (const QVariant &sz : sizeIds) {
                const auto key = qMakePair(c.toInt(), sz.toInt());
                // A colour and size pair with no stored row leaves its cell empty.
                row.append(qty.contains(key) ? QVariant(double(qty.value(key))) : QVariant());
            }
            sheet.rows.append(row);
        }
        sheet.rows.append(sheets::Row());
    }
    // The routing title row is always written, even for an order with no steps.
    sheet.rows.append(sheets::Row{QVariant(s("工序号")), QVariant(s("工序名")), QVariant(s("工价")), QVariant(s("打印"))});
    QSqlQuery q = db.exec(QStringLiteral("SELECT PorderID, ProcessID, price, printt FROM objMakeOrder WHERE MakeID = ? ORDER BY PorderID"), {id});
    while (q.next())
        sheet.rows.append(sheets::Row{QVariant(double(q.value(0).toInt())), QVariant(processes.code(q.value(1).toInt())), QVariant(q.value(2).toDouble()),
                           q.value(3).toInt() ? QVariant(s("y")) : QVariant()});
    return sheet;
}

QByteArray csvOf(const sheets::Sheet &sheet)
{
    QString text;
    for (const sheets::Row &row : sheet.rows) {
        QStringList fields;
        for (const QVariant &cell : row) {
            QString t = sheets::cellText(cell);
            // A field is quoted when it holds a comma, quote, CR or LF, with inner quotes doubled,
            // e.g. a"b becomes "a""b".
            if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r')))
                t = QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
            fields << t;
        }
        // Each row ends with CRLF, and the text is encoded as UTF-8.
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

} // namespace orderimport
