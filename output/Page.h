#pragma once

#include <functional>

#include <QColor>
#include <QFontMetricsF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <Qt>
#include <variant>

class QPagedPaintDevice;
class QPainter;

// A printed page as a display list: what is drawn where, independent of the device that draws it.
// Positions and sizes are in inches from the page's top-left corner; font sizes and line widths in points.
// The same list paints the preview at any zoom, the printer and PDF files, and is what a snapshot keeps.

// Text in its box, placed there by the alignment. A single line too wide for its box is shrunk (to 60% at
// most) and then cut with "…", keeping a small gap to the next box; wrapped text is not clipped. Whether a
// line fits is decided on lineWidthInches() and lineRoomInches(), the same for every device, so that the
// preview, a saved PDF and a printer's file shrink and cut alike.
struct PageText
{
    QRectF box{};
    QString text{};
    QString family{};
    double pointSize = 10.5;
    bool bold = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wordWrap = false;
};

struct PageLine
{
    QPointF from{};
    QPointF to{};
    double width = 0.5; // points
};

// A rectangle framed in `stroke` (none when invalid) and filled with `fill` (none when invalid).
struct PageRect
{
    QRectF box{};
    double width = 0.5; // of the frame, in points
    QColor stroke = Qt::black;
    QColor fill{};
};

// A Code 128 barcode of `data` whose bars fill its box (leave a quiet zone of ten modules either side).
struct PageBarcode
{
    QRectF box{};
    QString data{};
};

using PageItem = std::variant<PageText, PageLine, PageRect, PageBarcode>;

struct Page
{
    QSizeF size{}; // inches
    QList<PageItem> items{};
};

// The width of `text` on one line at `pointSize` points, by the font's own (unhinted) advances: the
// same at any resolution.
double lineWidthInches(const QString &text, const QString &family, double pointSize, bool bold = false);
// The same for many texts in one font, which is made once.
class LineMeasure
{
public:
    LineMeasure(const QString &family, double pointSize, bool bold = false);
    double widthInches(const QString &text) const;

private:
    QFontMetricsF m_metrics;
    double m_scale;
};
// The room a single line has in a box `boxWidth` inches wide: the box less the gap kept off the next box.
double lineRoomInches(double boxWidth);

// The family every page written to PDF or sent to a printer (which on this platform is PDF too) is
// drawn in. Qt writes a wrong character map for the screen's CJK font (bold digits missing, ideographs
// mapped to look-alike radicals); this one's map is right, so the text of the file can be searched and
// copied.
QString printFamily();

// Draws `page` with its top-left corner at the painter's origin, `dotsPerInch` device units to the inch
// (font sizes follow, whatever resolution the device itself reports). The painter's own transformation
// (a preview's zoom and scrolling) applies on top; its state is left as it was.
// A `family` given replaces the family of every text.
void paintPage(QPainter &painter, const Page &page, double dotsPerInch, const QString &family = {});

// Before each page (numbered from 1) a run that writes or prints many pages shows its progress; false
// stops the run.
using PageProgress = std::function<bool(int page)>;

// Paints every page onto a printer or PDF writer, one device page each, sized as the page (its full
// sheet, no margins) at the device's resolution. False when the device cannot be painted on (a file that
// cannot be opened) or refuses a further page, or when `progress` stopped it.
bool paintPages(QPagedPaintDevice &device, const QList<Page> &pages, const QString &family = {},
                const PageProgress &progress = {});
