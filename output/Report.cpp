#include "output/Report.h"

#include "data/DbError.h"
#include "data/ResultTable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QRectF boxOf(const QJsonObject &o)
{
    return {o.value(QLatin1String("left")).toDouble(), o.value(QLatin1String("top")).toDouble(),
            o.value(QLatin1String("width")).toDouble(), o.value(QLatin1String("height")).toDouble()};
}

Qt::Alignment alignmentOf(const QString &name)
{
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
    if ((c.kind == ReportComponent::Kind::DataText || c.kind == ReportComponent::Kind::Barcode) && c.field.isEmpty())
        throw DbError(QStringLiteral("%1：组件“%2”没有指定字段。").arg(where, c.name));
    c.family = o.value(QLatin1String("font")).toString(QStringLiteral("Noto Sans CJK SC"));
    c.pointSize = o.value(QLatin1String("size")).toDouble(10.5);
    c.bold = o.value(QLatin1String("bold")).toBool();
    c.alignment = alignmentOf(o.value(QLatin1String("align")).toString());
    c.lineWidth = o.value(QLatin1String("lineWidth")).toDouble(0.5);
    return c;
}

QList<ReportComponent> componentsOf(const QJsonValue &list, const QString &where)
{
    QList<ReportComponent> out;
    for (const QJsonValue &v : list.toArray())
        out << componentOf(v.toObject(), where);
    return out;
}

// The display list of one component, moved down by `dy` inches, with the values of `row` for its fields.
PageItem itemOf(const ReportComponent &c, double dy, const ResultTable *rows, int row, const QString &report)
{
    const QRectF box = c.box.translated(0, dy);
    const auto fieldValue = [&](bool raw) {
        const int column = rows ? rows->columnIndex(c.field) : -1;
        if (column < 0)
            throw DbError(QStringLiteral("报表“%1”的组件“%2”要的字段“%3”不在数据中。").arg(report, c.name, c.field));
        if (row >= rows->rowCount())
            return QString(); // a field outside the band on a report without rows
        return raw ? rows->value(row, column).toString() : rows->text(row, column);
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
    return PageRect{box, c.lineWidth, Qt::black, QColor()};
}

} // namespace

void ReportProject::open()
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("报表文件“%1”无法打开：%2").arg(m_file, file.errorString()));
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parsed);
    if (parsed.error != QJsonParseError::NoError || !doc.isObject())
        throw DbError(QStringLiteral("报表文件“%1”已损坏，无法读取：%2").arg(m_file, parsed.errorString()));
    QList<ReportDef> reports;
    for (const QJsonValue &r : doc.object().value(QLatin1String("reports")).toArray()) {
        const QJsonObject report = r.toObject();
        ReportDef def;
        def.name = report.value(QLatin1String("name")).toString();
        const QJsonObject page = report.value(QLatin1String("page")).toObject();
        def.page.name = page.value(QLatin1String("name")).toString(QStringLiteral("page1"));
        const QString where = QStringLiteral("报表文件“%1”的页“%2.%3”").arg(m_file, def.name, def.page.name);
        def.page.size = {page.value(QLatin1String("width")).toDouble(8.27), page.value(QLatin1String("height")).toDouble(11.69)};
        def.page.components = componentsOf(page.value(QLatin1String("components")), where);
        const QJsonObject band = page.value(QLatin1String("band")).toObject();
        def.page.bandTop = band.value(QLatin1String("top")).toDouble();
        def.page.bandHeight = band.value(QLatin1String("height")).toDouble();
        def.page.bandBottom = band.value(QLatin1String("bottom")).toDouble(def.page.size.height());
        def.page.band = componentsOf(band.value(QLatin1String("components")), where);
        if (def.name.isEmpty() || def.page.size.isEmpty() || (!def.page.band.isEmpty() && def.page.bandHeight <= 0))
            throw DbError(QStringLiteral("%1：报表名、页面大小或数据带的高度不对。").arg(where));
        reports << def;
    }
    if (reports.isEmpty())
        throw DbError(QStringLiteral("报表文件“%1”中没有报表。").arg(m_file));
    m_reports = reports;
}

const ReportDef &ReportProject::report(const QString &name) const
{
    for (const ReportDef &r : m_reports)
        if (r.name == name)
            return r;
    throw DbError(QStringLiteral("报表文件“%1”中没有报表“%2”。").arg(m_file, name));
}

ReportComponent &ReportProject::component(const QString &pageFullName, const QString &name)
{
    for (ReportDef &r : m_reports) {
        if (pageFullName != r.name + QLatin1Char('.') + r.page.name)
            continue;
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

void ReportProject::hide(const QString &pageFullName, const QString &name) { component(pageFullName, name).visible = false; }

QList<Page> ReportProject::run(const QString &name, const ResultTable &rows) const
{
    const ReportDef &def = report(name);
    const ReportPage &layout = def.page;
    int perPage = 0;
    if (!layout.band.isEmpty())
        perPage = qMax(1, int((layout.bandBottom - layout.bandTop) / layout.bandHeight + 1e-9));
    QList<Page> pages;
    int row = 0;
    do {
        Page page{layout.size, {}};
        for (const ReportComponent &c : layout.components)
            if (c.visible)
                page.items << itemOf(c, 0, &rows, 0, name);
        for (int slot = 0; perPage > 0 && slot < perPage && row < rows.rowCount(); ++slot, ++row)
            for (const ReportComponent &c : layout.band)
                if (c.visible)
                    page.items << itemOf(c, layout.bandTop + slot * layout.bandHeight, &rows, row, name);
        pages << page;
    } while (perPage > 0 && row < rows.rowCount());
    return pages;
}
