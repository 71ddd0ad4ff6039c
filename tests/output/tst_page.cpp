#include "output/Barcode.h"
#include "output/Page.h"
#include "output/Snapshot.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// A white image of `page` painted at `dpi`; the image itself claims `deviceDpi`, which must not matter.
QImage painted(const Page &page, int dpi, int deviceDpi)
{
    QImage image(int(page.size.width() * dpi), int(page.size.height() * dpi), QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(deviceDpi / 0.0254));
    image.setDotsPerMeterY(qRound(deviceDpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    paintPage(painter, page, dpi);
    return image;
}

bool dark(const QImage &image, double xInches, double yInches, int dpi)
{
    return qGray(image.pixel(int(xInches * dpi), int(yInches * dpi))) < 128;
}

struct Ink
{
    QRectF inches; // the smallest box around the dark pixels of a region
    int pixels = 0;
};

Ink inkIn(const QImage &image, const QRectF &regionInches, int dpi)
{
    const QRect region(int(regionInches.x() * dpi), int(regionInches.y() * dpi), int(regionInches.width() * dpi),
                       int(regionInches.height() * dpi));
    QRect box;
    int pixels = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                box |= QRect(x, y, 1, 1);
                ++pixels;
            }
    return {QRectF(box.x() / double(dpi), box.y() / double(dpi), box.width() / double(dpi), box.height() / double(dpi)),
            pixels};
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestPage : public QObject
{
    Q_OBJECT

private slots:
    // Shapes land at the same place in inches at any resolution, whatever the device says of its own.
    void shapesInInches_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("deviceDpi");
        QTest::newRow("screen") << 96 << 96;
        QTest::newRow("300 on a 96 image") << 300 << 96;
        QTest::newRow("printer") << 300 << 300;
    }
    void shapesInInches()
    {
        QFETCH(int, dpi);
        QFETCH(int, deviceDpi);
        Page page{{4, 3}, {}};
        page.items << PageRect{QRectF(1, 1, 1, 0.5), 0, QColor(), Qt::black} // filled, no frame
                   << PageLine{QPointF(0.5, 2), QPointF(2.5, 2), 1}
                   << PageRect{QRectF(3, 0.5, 0.5, 2), 2, Qt::black, QColor()}; // framed only
        const QImage image = painted(page, dpi, deviceDpi);
        const double px = 1.0 / dpi;

        // The filled rectangle covers [1, 2) × [1, 1.5) exactly.
        QVERIFY(dark(image, 1, 1, dpi));
        QVERIFY(dark(image, 2 - px, 1.5 - px, dpi));
        QVERIFY(!dark(image, 1 - px, 1, dpi));
        QVERIFY(!dark(image, 1, 1 - px, dpi));
        QVERIFY(!dark(image, 2, 1.2, dpi));
        QVERIFY(!dark(image, 1.5, 1.5, dpi));
        QCOMPARE(inkIn(image, QRectF(0.9, 0.9, 1.2, 0.7), dpi).pixels, dpi * dpi / 2);

        // The line runs from 0.5 to 2.5 inches at 2 inches down, 1 point thick.
        QVERIFY(dark(image, 0.5, 2, dpi));
        QVERIFY(dark(image, 2.5 - px, 2, dpi));
        QVERIFY(!dark(image, 0.5 - px, 2, dpi));
        QVERIFY(!dark(image, 2.5 + px, 2, dpi));
        const Ink line = inkIn(image, QRectF(0.4, 1.9, 2.2, 0.2), dpi);
        QVERIFY2(qAbs(line.inches.height() - 1 / 72.0) <= 1.5 * px, qPrintable(QString::number(line.inches.height())));

        // The frame is on the box's edge, 2 points wide, and the inside stays empty.
        QVERIFY(dark(image, 3, 1.5, dpi));
        QVERIFY(dark(image, 3.5, 1.5, dpi));
        QVERIFY(dark(image, 3.25, 2.5, dpi));
        QVERIFY(!dark(image, 3.25, 1.5, dpi));
        const Ink frame = inkIn(image, QRectF(2.9, 0.4, 0.7, 2.2), dpi);
        QVERIFY(qAbs(frame.inches.width() - (0.5 + 2 / 72.0)) <= 1.5 * px);
    }

    // Text: its size in points is the same in inches at any resolution, it sits in its box as aligned, and
    // bold is bold.
    void textInItsBox_data() { shapesInInches_data(); }
    void textInItsBox()
    {
        QFETCH(int, dpi);
        QFETCH(int, deviceDpi);
        const QString family = s("DejaVu Sans");
        Page page{{4, 2}, {}};
        page.items << PageText{QRectF(0.5, 0.25, 3, 0.5), s("H"), family, 36, false, Qt::AlignLeft | Qt::AlignVCenter}
                   << PageText{QRectF(0.5, 0.25, 3, 0.5), s("H"), family, 36, true, Qt::AlignRight | Qt::AlignVCenter}
                   << PageText{QRectF(0.5, 1, 3, 0.5), s("合计"), s("Noto Sans CJK SC"), 36, false, Qt::AlignCenter};
        const QImage image = painted(page, dpi, deviceDpi);

        // A capital H of 36 points (1/2 inch) stands about 0.36 inches tall.
        const Ink left = inkIn(image, QRectF(0.5, 0, 1.5, 1), dpi);
        const Ink right = inkIn(image, QRectF(2, 0, 1.5, 1), dpi);
        QVERIFY2(left.inches.height() > 0.3 && left.inches.height() < 0.42, qPrintable(QString::number(left.inches.height())));
        QVERIFY(qAbs(right.inches.height() - left.inches.height()) < 0.02);
        QVERIFY(left.inches.left() >= 0.5 && left.inches.left() < 0.6);
        QVERIFY(right.inches.right() <= 3.5 && right.inches.right() > 3.4);
        QVERIFY(qAbs(left.inches.center().y() - 0.5) < 0.05); // centred in the box's height
        QVERIFY(right.pixels > left.pixels * 1.2);             // the bold one

        const Ink chinese = inkIn(image, QRectF(0, 0.9, 4, 0.7), dpi);
        QVERIFY(chinese.pixels > 0);
        QVERIFY(qAbs(chinese.inches.center().x() - 2) < 0.05);
        QVERIFY(chinese.inches.width() > 0.8 && chinese.inches.width() < 1.05); // two characters of 1/2 inch
    }

    // Values in narrow boxes side by side, as on a pay slip: each stays inside its box with a gap to the
    // next (10 and 183.63 never read as 10183.63), a caption is shrunk whole, one that cannot fit is cut
    // with a visible mark. Read back from the PDF's text layer with each word's position.
    void linesKeepToTheirBoxes()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(s("slip.pdf"));
        const auto mm = [](double v) { return v / 25.4; };
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        Page slip{{11.69, 8.27}, {}};
        slip.items << PageText{QRectF(mm(30), 1, mm(15), 0.22), s("10"), s("Noto Sans CJK SC"), 9, false, right}
                   << PageText{QRectF(mm(45), 1, mm(10), 0.22), s("183.63"), s("Noto Sans CJK SC"), 9, false, right}
                   << PageText{QRectF(mm(55), 1, mm(10), 0.22), s("99999.99"), s("Noto Sans CJK SC"), 9, false, right}
                   << PageText{QRectF(mm(30), 0.5, mm(10), 0.22), s("个人所得税"), s("Noto Sans CJK SC"), 8, false, Qt::AlignCenter}
                   << PageText{QRectF(mm(45), 0.5, mm(10), 0.22), s("本月加班补贴合计"), s("Noto Sans CJK SC"), 8, false, Qt::AlignCenter};
        QVERIFY(writePdf(file, {slip}, s("slip")));
        QProcess p;
        p.start(s("pdftotext"), {s("-bbox"), file, s("-")});
        QVERIFY(p.waitForFinished());
        const QString html = QString::fromUtf8(p.readAllStandardOutput());
        QMap<QString, QPair<double, double>> words; // text -> left and right edge, in points
        const QRegularExpression word(s("<word xMin=\"([\\d.]+)\" yMin=\"[\\d.]+\" xMax=\"([\\d.]+)\"[^>]*>([^<]*)</word>"));
        for (const QRegularExpressionMatch &m : word.globalMatch(html))
            words[m.captured(3)] = {m.captured(1).toDouble(), m.captured(2).toDouble()};
        const auto pt = [&](double millimetres) { return millimetres / 25.4 * 72; };
        QVERIFY2(words.contains(s("10")) && words.contains(s("183.63")) && words.contains(s("个人所得税")), qPrintable(html));
        QVERIFY(words[s("10")].second <= pt(45) + 0.1);
        QVERIFY(words[s("183.63")].first >= pt(45) + pt(0.5)); // its own box, off the neighbour
        QVERIFY(words[s("183.63")].second <= pt(55) + 0.1);
        QVERIFY(words[s("个人所得税")].first >= pt(30) && words[s("个人所得税")].second <= pt(40) + 0.1);
        bool cut = false;
        for (auto it = words.cbegin(); it != words.cend(); ++it)
            if (it.key().endsWith(QChar(0x2026)) && it.key().startsWith(s("本月"))) {
                cut = true;
                QVERIFY(it.value().second <= pt(55) + 0.1);
            }
        QVERIFY2(cut, qPrintable(html));
    }

    // A PDF has one page per page, each of its own size; a file that cannot be made is reported.
    // A bundle ticket's barcode as a reader sees it: printed at a printer's and at a screen's resolution,
    // read back by zbar. Data zint cannot encode draws its reason, not bars.
    void barcodeReadsBack_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("data");
        QTest::newRow("ticket number at 300 dpi") << 300 << s("0000123456");
        QTest::newRow("ticket number at 150 dpi") << 150 << s("0012345678");
        QTest::newRow("letters and digits") << 300 << s("M001-12");
    }
    void barcodeReadsBack()
    {
        QFETCH(int, dpi);
        QFETCH(QString, data);
        Page page{QSizeF(4, 1.5), {PageBarcode{QRectF(0.5, 0.4, 3, 0.6), data}}};
        QTemporaryDir dir;
        const QString file = dir.filePath(s("ticket.png"));
        QVERIFY(painted(page, dpi, 96).save(file));
        QProcess zbar;
        zbar.start(s("zbarimg"), {s("-q"), s("--nodbus"), file});
        QVERIFY2(zbar.waitForFinished(30000), "zbarimg (zbar-tools) did not run");
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), s("CODE-128:") + data);
    }
    void barcodeThatCannotBeEncoded()
    {
        const QString tooLong(300, QLatin1Char('A'));
        const BarcodeBars none = code128(tooLong);
        QVERIFY(none.bars.isEmpty());
        QVERIFY2(none.error.contains(tooLong), qPrintable(none.error));
        const QImage image = painted(Page{QSizeF(4, 1.5), {PageBarcode{QRectF(0.5, 0.4, 3, 0.6), tooLong}}}, 96, 96);
        QVERIFY(qGray(image.pixel(int(0.5 * 96), int(0.7 * 96))) < 160); // the frame's left edge
    }

    void pdfPages()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(s("tickets.pdf"));
        Page a4{{8.27, 11.69}, {}};
        a4.items << PageText{QRectF(1, 1, 4, 0.5), s("制单号 M001"), s("Droid Sans Fallback"), 12}
                 << PageRect{QRectF(1, 2, 2, 1)} << PageBarcode{QRectF(1, 4, 2, 0.5), s("0000000001")};
        Page label{{4, 2}, {}};
        label.items << PageLine{QPointF(0, 1), QPointF(4, 1)};
        {
            QPdfWriter pdf(file);
            QVERIFY(paintPages(pdf, {a4, label, a4}));
        }
        const QByteArray bytes = readAll(file);
        QVERIFY(bytes.startsWith("%PDF"));
        int pageObjects = 0;
        for (auto it = QRegularExpression(s("/Type\\s*/Page\\b")).globalMatch(QString::fromLatin1(bytes)); it.hasNext(); it.next())
            ++pageObjects;
        QCOMPARE(pageObjects, 3);
        // Sizes in points: A4 portrait, the label 4 × 2 inches across.
        const QRegularExpression mediaBox(s("/MediaBox\\s*\\[0 0 ([\\d.]+) ([\\d.]+)\\]"));
        QList<QSizeF> sizes;
        for (const QRegularExpressionMatch &m : mediaBox.globalMatch(QString::fromLatin1(bytes)))
            sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
        QCOMPARE(sizes.size(), 3);
        QVERIFY(qAbs(sizes[0].width() - 595.4) < 1 && qAbs(sizes[0].height() - 841.7) < 1);
        QCOMPARE(sizes[1], QSizeF(288, 144));

        QPdfWriter nowhere(dir.filePath(s("no such folder/x.pdf")));
        QVERIFY(!paintPages(nowhere, {label}));
    }
};

QORVEL_TEST_MAIN(TestPage)
#include "tst_page.moc"
