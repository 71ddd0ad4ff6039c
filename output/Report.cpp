/*
 * Reads report definitions from a JSON file into ReportProject and lays them out as pages.
 * Components can then be changed by the page's full name, "report.page". ReportLayout maps each
 * visible component's field and showIf names to columns of a ResultTable. Its page(i) places the
 * fixed components once and repeats the band components for each row slot, each slot moved down by
 * the band height. open must run before any other call. A layout copies its ReportDef, so later
 * edits do not change a layout that already exists. Every failure throws DbError naming the file,
 * report or component.
 */
#include "output/Report.h"

#include "data/engine/DbError.h"
#include "data/export/ResultTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Sizes on paper, in inches: a page no larger than a roll's length, a data band no thinner than a line.
constexpr double maxInches = 200;
// Together with maxInches, this caps the rows per page at 200 / 0.05 = 4000.
constexpr double minBandHeight = 0.05;

QRectF boxOf(const QJsonObject &o)
{
    // A missing key reads as 0.
    return {o.value(QLatin1String("left")).toDouble(), o.value(QLatin1String("top")).toDouble(),
            o.value(QLatin1String("width")).toDouble(), o.value(QLatin1String("height")).toDouble()};
}

Qt::Alignment alignmentOf(const QString &name)
{
    // Any name other than "center" or "right", including an empty one, aligns left; the text is
    // always centred vertically.
    const Qt::Alignment across = name == QLatin1String("center") ? Qt::AlignHCenter
                                 : name == QLatin1String("right") ? Qt::AlignRight
                                                                  : Qt::AlignLeft;
    return across | Qt::AlignVCenter;
}

ReportComponent componentOf(const QJsonObject &o, const QString &where)
{
    static const QList<QPair<QString, ReportComponent::Kind>> kinds{
        {QStringLiteral("text"), ReportComponent::Kind::Text},       {QStringLiteral("dataText"), ReportComponent::Kind::DataText},
        {QStringLiteral("barcode"), ReportComponent::Kind::Barcode}, {QStringLiteral("line"), ReportComponent::Kind::Line},
        {QStringLiteral("frame"), ReportComponent::Kind::Frame}};
    ReportComponent c;
    c.name = o.value(QLatin1String("name")).toString();
    const QString kind = o.value(QLatin1String("type")).toString();
    bool known = false;
    // The type words are all different, so at most one entry matches; an unknown type throws
    // below.
    for (const auto &[word, k] : kinds)
        if (word == kind) {
            c.kind = k;
            known = true;
        }
    if (!known)
        throw DbError(QStringLiteral("%1：组件“%2”的类型“%3”无法识别。").arg(where, c.name, kind));
    c.box = boxOf(o);
    c.text = o.value(QLatin1String("text")).toString();
    c.field = o.value(QLatin1String("field")).toString();
    // Data text and barcodes need a field because their content comes from the row.
    if ((c.kind == ReportComponent::Kind::DataText || c.kind == ReportComponent::Kind::Barcode) && c.field.isEmpty())
        throw DbError(QStringLiteral("%1：组件“%2”没有指定字段。").arg(where, c.name));
    c.family = o.value(QLatin1String("font")).toString(QStringLiteral("Noto Sans CJK SC"));
    c.pointSize = o.value(QLatin1String("size")).toDouble(10.5);
    c.bold = o.value(QLatin1String("bold")).toBool();
    c.alignment = alignmentOf(o.value(QLatin1String("align")).toString());
    c.lineWidth = o.value(QLatin1String("lineWidth")).toDouble(0.5);
    c.showIf = o.value(QLatin1String("showIf")).toString();
    return c;
}

QList<ReportComponent> componentsOf(const QJsonValue &list, const QString &where)
{
    QList<ReportComponent> out;
    for (const QJsonValue &v : list.toArray())
        out << componentOf(v.toObject(), where);
    return out;
}

} // namespace

void ReportProject::open()
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("报表文件“%1”无法打开：%2").arg(m_file, file.errorString()));
    // The whole file is read and parsed in one pass by the overload below.
    open(file.readAll());
}

void ReportProject::open(const QByteArray &content)
{
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject())
        throw DbError(QStringLiteral("报表文件“%1”已损坏，无法读取：%2").arg(m_file, parsed.errorString()));
    QList<ReportDef> reports;
    for (const QJsonValue &r : doc.object().value(QLatin1String("reports")).toArray()) {
        const QJsonObject report = r.toObject();
        ReportDef def;
        def.name = report.value(QLatin1String("name")).toString();
        const QJsonObject page = report.value(QLatin1String("page")).toObject();
        // A page without a name is called page1; a page without a size gets A4 in inches (8.27 ×
        // 11.69).
        def.page.name = page.value(QLatin1String("name")).toString(QStringLiteral("page1"));
        const QString where = QStringLiteral("报表文件“%1”的页“%2.%3”").arg(m_file, def.name, def.page.name);
        def.page.size = {page.value(QLatin1String("width")).toDouble(8.27), page.value(QLatin1String("height")).toDouble(11.69)};
        def.page.components = componentsOf(page.value(QLatin1String("components")), where);
        const QJsonObject band = page.value(QLatin1String("band")).toObject();
        def.page.bandTop = band.value(QLatin1String("top")).toDouble();
        def.page.bandHeight = band.value(QLatin1String("height")).toDouble();
        // Without a "bottom", the band runs to the foot of the page.
        def.page.bandBottom = band.value(QLatin1String("bottom")).toDouble(def.page.size.height());
        def.page.band = componentsOf(band.value(QLatin1String("components")), where);
        // A band repeats from its top down to its bottom: a height of almost nothing would repeat it without
        // end on a page.
        const auto inches = [](double v) { return std::isfinite(v) && v >= 0 && v <= maxInches; };
        // The band limits are checked only when the band has components.
        const bool bandOk = def.page.band.isEmpty() ||
                            (inches(def.page.bandTop) && inches(def.page.bandBottom) && def.page.bandHeight >= minBandHeight &&
                             def.page.bandHeight <= maxInches);
        if (def.name.isEmpty() || def.page.size.isEmpty() || !inches(def.page.size.width()) || !inches(def.page.size.height()) || !bandOk)
            throw DbError(QStringLiteral("%1：报表名、页面大小或数据带的高度不对。").arg(where));
        reports << def;
    }
    // No report at all is an error too, so a loaded project always has at least one report.
    if (reports.isEmpty())
        throw DbError(QStringLiteral("报表文件“%1”中没有报表。").arg(m_file));
    // Assigned only after every report has passed its checks, so a file that fails leaves the
    // reports loaded earlier untouched.
    m_reports = reports;
}

QStringList ReportProject::reportNames() const
{
    QStringList out;
    for (const ReportDef &r : m_reports)
        out << r.name;
    return out;
}

const ReportDef &ReportProject::report(const QString &name) const
{
    // With duplicate names, the first report wins.
    for (const ReportDef &r : m_reports)
        if (r.name == name)
            return r;
    throw DbError(QStringLiteral("报表文件“%1”中没有报表“%2”。").arg(m_file, name));
}

ReportComponent &ReportProject::component(const QString &pageFullName, const QString &name)
{
    for (ReportDef &r : m_reports) {
        // Only the first report whose full page name matches is searched; a component missing from
        // it throws without looking at later reports.
        if (pageFullName != r.name + QLatin1Char('.') + r.page.name)
            continue;
        // Fixed components are searched before band components.
        for (QList<ReportComponent> *list : {&r.page.components, &r.page.band})
            for (ReportComponent &c : *list)
                if (c.name == name)
                    return c;
        throw DbError(QStringLiteral("报表文件“%1”的页“%2”上没有组件“%3”。").arg(m_file, pageFullName, name));
    }
    throw DbError(QStringLiteral("报表文件“%1”中没有页“%2”。").arg(m_file, pageFullName));
}

void ReportProject::setText(const QString &pageFullName, const QString &name, const QString &text)
{
    component(pageFullName, name).text = text;
}

void ReportProject::setLeftAndWidth(const QString &pageFullName, const QString &name, double left, double width)
{
    ReportComponent &c = component(pageFullName, name);
    c.box.moveLeft(left);
    c.box.setWidth(width);
}

void ReportProject::setPageSize(const QString &report, const QSizeF &inches)
{
    for (ReportDef &r : m_reports)
        if (r.name == report) {
            // Moves the band's bottom by the change in page height, keeping its distance from the
            // foot of the page: a bottom of 11.0 on an 11.69-inch page becomes 11.31 when the
            // height becomes 12.
            r.page.bandBottom += inches.height() - r.page.size.height();
            r.page.size = inches;
            return;
        }
    throw DbError(QStringLiteral("报表文件“%1”中没有报表“%2”。").arg(m_file, report));
}

// A hidden component is skipped when a layout is built, so it must be hidden before layout() is
// called.
void ReportProject::hide(const QString &pageFullName, const QString &name) { component(pageFullName, name).visible = false; }

struct ReportLayout::Placed
{
    ReportComponent c;
    int field = -1;  // the column of `c.field`
    int showIf = -1; // the column of `c.showIf`
};

ReportLayout::ReportLayout(ReportDef def, const ResultTable &rows) : m_def(std::move(def)), m_rows(rows)
{
    // Skips invisible components and resolves each non-empty field or condition name to its
    // column; a name the data lacks throws.
    const auto place = [&](const QList<ReportComponent> &components, QList<Placed> &out) {
        for (const ReportComponent &c : components) {
            if (!c.visible)
                continue;
            Placed p{c, -1, -1};
            for (auto [name, column] : {std::pair{&c.field, &p.field}, std::pair{&c.showIf, &p.showIf}}) {
                if (name->isEmpty())
                    continue;
                *column = rows.columnIndex(*name);
                if (*column < 0)
                    throw DbError(QStringLiteral("报表“%1”的组件“%2”要的字段“%3”不在数据中。").arg(m_def.name, c.name, *name));
            }
            out << p;
        }
    };
    place(m_def.page.components, m_fixed);
    place(m_def.page.band, m_band);
    const ReportPage &layout = m_def.page;
    if (!layout.band.isEmpty()) {
        // Truncating (bottom − top) / height gives the rows per page: top 2, bottom 10 and height
        // 0.5 give 16. The 1e-9 keeps a quotient such as 15.9999999 from dropping to 15. The
        // result is held between 1 and 4000.
        m_perPage = int(qBound(1.0, (layout.bandBottom - layout.bandTop) / layout.bandHeight + 1e-9, maxInches / minBandHeight));
        // Rounds up, with at least one page: 33 rows at 16 per page give 3 pages, and no rows give
        // 1.
        m_pageCount = qMax(1, (rows.rowCount() + m_perPage - 1) / m_perPage);
    }
}

ReportLayout::~ReportLayout() = default;

// The display list of one component, moved down by `dy` inches, with the values of `row` for its fields;
// nothing for a component whose condition field is empty on that row.
PageItem ReportLayout::itemOf(const Placed &p, double dy, int row) const
{
    const ReportComponent &c = p.c;
    const QRectF box = c.box.translated(0, dy);
    // Barcodes take the raw value, while data text takes the table's text for that cell. A row
    // past the data gives an empty string.
    const auto fieldValue = [&](bool raw) {
        if (row >= m_rows.rowCount())
            return QString(); // a field outside the band on a report without rows
        return raw ? m_rows.value(row, p.field).toString() : m_rows.text(row, p.field);
    };
    switch (c.kind) {
    case ReportComponent::Kind::Text:
        return PageText{box, c.text, c.family, c.pointSize, c.bold, c.alignment, false};
    case ReportComponent::Kind::DataText:
        return PageText{box, fieldValue(false), c.family, c.pointSize, c.bold, c.alignment, false};
    case ReportComponent::Kind::Barcode:
        return PageBarcode{box, fieldValue(true)};
    case ReportComponent::Kind::Line:
        return PageLine{box.topLeft(), box.bottomRight(), c.lineWidth};
    case ReportComponent::Kind::Frame:
        break;
    }
    // A frame is drawn black at the component's line width, with no fill.
    return PageRect{box, c.lineWidth, Qt::black, QColor()};
}

Page ReportLayout::page(int index) const
{
    const ReportPage &layout = m_def.page;
    Page page{layout.size, {}};
    // A component without a condition is always shown. With a condition, it is hidden on a row
    // past the data and where the value is null or empty.
    const auto shown = [&](const Placed &p, int row) {
        if (p.showIf < 0)
            return true;
        if (row >= m_rows.rowCount())
            return false;
        const QVariant v = m_rows.value(row, p.showIf);
        return !v.isNull() && !v.toString().isEmpty();
    };
    const int first = index * m_perPage;
    // The number of rows on this page: with 33 rows and 16 per page, page 2 starts at row 32 and
    // holds 1 row.
    const int rows = m_perPage > 0 ? qBound(0, m_rows.rowCount() - first, m_perPage) : 0;
    page.items.reserve(m_fixed.size() + qsizetype(rows) * m_band.size());
    // Fixed components take their field values from the page's first row.
    for (const Placed &p : m_fixed)
        if (shown(p, first))
            page.items << itemOf(p, 0, first);
    for (int slot = 0; slot < rows; ++slot)
        for (const Placed &p : m_band)
            if (shown(p, first + slot))
                page.items << itemOf(p, layout.bandTop + slot * layout.bandHeight, first + slot);
    return page;
}

std::unique_ptr<ReportLayout> ReportProject::layout(const QString &name, const ResultTable &rows) const
{
    // report() throws when no report has that name.
    return std::make_unique<ReportLayout>(report(name), rows);
}

QList<Page> ReportProject::run(const QString &name, const ResultTable &rows) const
{
    const std::unique_ptr<ReportLayout> pages = layout(name, rows);
    QList<Page> out;
    // Every page is built up front; layout() gives pages one at a time instead.
    out.reserve(pages->pageCount());
    for (int i = 0; i < pages->pageCount(); ++i)
        out << pages->page(i);
    return out;
}

QString reportFile(const QString &name)
{
    // Report files are looked up in the directory of the executable.
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}
