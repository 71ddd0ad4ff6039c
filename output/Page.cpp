#include "output/Page.h"

#include "output/Barcode.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

namespace {

constexpr double pointsPerInch = 72.0;
// A line of text keeps this far (or a tenth of its box) from the box's far edge, and is not shrunk below
// this share of its size.
constexpr double fitGapInches = 0.03;
constexpr double smallestFit = 0.6;

struct Painter
{
    QPainter &p;
    double dpi;
    const QString &family;

    QRectF rect(const QRectF &inches) const
    {
        return {inches.x() * dpi, inches.y() * dpi, inches.width() * dpi, inches.height() * dpi};
    }
    QPointF point(const QPointF &inches) const { return inches * dpi; }
    QPen pen(const QColor &colour, double points) const
    {
        QPen pen(colour, points * dpi / pointsPerInch);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        return pen;
    }

    void operator()(const PageText &t) const
    {
        QFont font(family.isEmpty() ? t.family : family);
        // Point sizes are converted to pixels by the device's own resolution: scaled so that a point is
        // 1/72 inch at `dpi`.
        const int deviceDpi = p.device() ? p.device()->logicalDpiY() : 96;
        font.setPointSizeF(t.pointSize * dpi / (deviceDpi > 0 ? deviceDpi : 96));
        font.setBold(t.bold);
        const QRectF box = rect(t.box);
        QString text = t.text;
        if (!t.wordWrap && box.width() > 0 && !text.isEmpty()) {
            // A line wider than its box, less a gap that keeps it off its neighbour, is shrunk, down to
            // a floor; what still does not fit is cut with a visible "…". Never drawn into the next box,
            // where two amounts would read as one. Decided on the outline widths, so every device agrees.
            const double room = lineRoomInches(t.box.width());
            const double wide = lineWidthInches(text, font.family(), t.pointSize, t.bold);
            if (wide > room) {
                const double scale = qMax(smallestFit, room / wide);
                font.setPointSizeF(font.pointSizeF() * scale);
                if (wide * scale > room * 1.0001)
                    text = QFontMetricsF(font, p.device()).elidedText(text, Qt::ElideRight, room * dpi);
            }
        }
        p.setFont(font);
        p.setPen(QPen(Qt::black));
        const int flags = int(t.alignment) | (t.wordWrap ? int(Qt::TextWordWrap) : 0);
        p.drawText(box, flags, text);
    }
    void operator()(const PageLine &l) const
    {
        p.setPen(pen(Qt::black, l.width));
        p.drawLine(point(l.from), point(l.to));
    }
    void operator()(const PageRect &r) const
    {
        p.setPen(r.stroke.isValid() ? pen(r.stroke, r.width) : QPen(Qt::NoPen));
        p.setBrush(r.fill.isValid() ? QBrush(r.fill) : QBrush(Qt::NoBrush));
        p.drawRect(rect(r.box));
    }
    // Bars drawn as vectors across the box (sharp at any resolution); data that cannot be encoded draws a
    // frame with the reason in it, never a wrong symbol.
    void operator()(const PageBarcode &b) const
    {
        const BarcodeBars symbol = code128(b.data);
        const QRectF box = rect(b.box);
        if (!symbol.error.isEmpty() || symbol.width <= 0) {
            p.setPen(pen(Qt::black, 0.5));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box);
            p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, symbol.error);
            return;
        }
        const double module = box.width() / symbol.width;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (const BarcodeBars::Bar &bar : symbol.bars)
            p.drawRect(QRectF(box.x() + bar.x * module, box.y(), bar.width * module, box.height()));
    }
};

QPageLayout layoutOf(const Page &page)
{
    const bool landscape = page.size.width() > page.size.height();
    QPageLayout layout(QPageSize(landscape ? page.size.transposed() : page.size, QPageSize::Inch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
    layout.setMode(QPageLayout::FullPageMode);
    return layout;
}

} // namespace

namespace {
// Measured at a size where the outlines' own advances show (hinting rounds each advance to a whole pixel
// at small sizes), then scaled down.
constexpr int measureSize = 1000;
QFont measureFont(const QString &family, bool bold)
{
    QFont font(family);
    font.setPixelSize(measureSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}
} // namespace

LineMeasure::LineMeasure(const QString &family, double pointSize, bool bold)
    : m_metrics(measureFont(family, bold)), m_scale(pointSize / pointsPerInch / measureSize)
{
}

double LineMeasure::widthInches(const QString &text) const { return m_metrics.horizontalAdvance(text) * m_scale; }

double lineWidthInches(const QString &text, const QString &family, double pointSize, bool bold)
{
    return LineMeasure(family, pointSize, bold).widthInches(text);
}

double lineRoomInches(double boxWidth) { return boxWidth - qMin(boxWidth * 0.1, fitGapInches); }

QString printFamily()
{
    return QStringLiteral("Droid Sans Fallback");
}

void paintPage(QPainter &painter, const Page &page, double dotsPerInch, const QString &family)
{
    painter.save();
    const Painter draw{painter, dotsPerInch, family};
    for (const PageItem &item : page.items)
        std::visit(draw, item);
    painter.restore();
}

bool paintPages(QPagedPaintDevice &device, const QList<Page> &pages, const QString &family, const PageProgress &progress)
{
    if (pages.isEmpty())
        return true;
    device.setPageLayout(layoutOf(pages.first()));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const int dpi = device.logicalDpiX();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (progress && !progress(int(i) + 1))
            return false;
        if (i > 0) {
            device.setPageLayout(layoutOf(pages[i]));
            if (!device.newPage())
                return false;
        }
        painter.save();
        // Where the device still keeps margins, its origin lies inside them: start at the sheet's corner.
        painter.translate(-device.pageLayout().paintRectPixels(dpi).topLeft());
        paintPage(painter, pages[i], dpi, family);
        painter.restore();
    }
    return painter.end();
}
