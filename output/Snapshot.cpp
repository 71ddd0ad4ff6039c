/*
 * Turns pages into bytes and back. encode writes each item as a tag and its fields, then frames
 * that payload with the mark, the format version, the payload length and a SHA-256 of the payload.
 * decode checks the whole frame before building any page, and then reads fields in the same order
 * Writer wrote them, so the two must change together. save and load add the file around them, and
 * writePdf paints the same pages into a PDF.
 */
#include "output/Snapshot.h"

#include "data/engine/DbError.h"
#include "data/export/CheckedSaveFile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>

namespace snapshot {

namespace {

const QByteArray mark = QByteArrayLiteral("QORVEL-NDR\n");
constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;
constexpr qsizetype hashSize = 32;

// Tags are stored as single bytes and their values are part of the format, so files already
// written depend on each keeping its number.
enum Tag : quint8 { TextTag = 1, LineTag, RectTag, BarcodeTag };

struct Writer
{
    QDataStream &out;
    void operator()(const PageText &t) const
    {
        // The alignment flags go out as a qint32 and are cast back to Qt::Alignment on reading.
        out << quint8(TextTag) << t.box << t.text << t.family << t.pointSize << t.bold << qint32(t.alignment) << t.wordWrap;
    }
    void operator()(const PageLine &l) const { out << quint8(LineTag) << l.from << l.to << l.width; }
    void operator()(const PageRect &r) const { out << quint8(RectTag) << r.box << r.width << r.stroke << r.fill; }
    void operator()(const PageBarcode &b) const { out << quint8(BarcodeTag) << b.box << b.data; }
};

[[noreturn]] void damaged(const QString &source)
{
    throw DbError(QStringLiteral("快照文件“%1”已损坏或不是报表快照，无法打开。").arg(source));
}

} // namespace

QByteArray encode(const QList<Page> &pages)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(streamVersion);
        out << quint32(pages.size());
        for (const Page &page : pages) {
            out << page.size << quint32(page.items.size());
            for (const PageItem &item : page.items)
                std::visit(Writer{out}, item);
        }
    }
    QByteArray bytes = mark;
    QDataStream head(&bytes, QIODevice::Append);
    head.setVersion(streamVersion);
    // The version and the length take 4 and 8 bytes, which is why decode reads 12 bytes after the
    // mark.
    head << quint32(formatVersion) << quint64(payload.size());
    bytes += payload;
    bytes += QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    return bytes;
}

QList<Page> decode(const QByteArray &bytes, const QString &source)
{
    if (!bytes.startsWith(mark))
        damaged(source);
    QDataStream head(bytes.mid(mark.size(), 12));
    head.setVersion(streamVersion);
    quint32 version = 0;
    quint64 size = 0;
    head >> version >> size;
    if (head.status() != QDataStream::Ok)
        damaged(source);
    if (version > quint32(formatVersion))
        throw DbError(QStringLiteral("快照文件“%1”是更新版本的程序写的（格式%2），请先升级本程序。").arg(source).arg(version));
    // With the 11-byte mark the payload starts at byte 23, so a 155-byte file must record a size
    // of 155 - 23 - 32 = 100.
    const qsizetype start = mark.size() + 12;
    if (version < 1 || size != quint64(bytes.size() - start - hashSize))
        damaged(source);
    const QByteArray payload = bytes.mid(start, qsizetype(size));
    // The hash covers the payload only, and a mismatch refuses the file before any page is built.
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != bytes.right(hashSize))
        damaged(source);

    QDataStream in(payload);
    in.setVersion(streamVersion);
    quint32 pageCount = 0;
    in >> pageCount;
    QList<Page> pages;
    // Reading stops early once the stream fails, as on a truncated count, and the check after the
    // loop then refuses the file.
    for (quint32 p = 0; p < pageCount && in.status() == QDataStream::Ok; ++p) {
        Page page;
        quint32 items = 0;
        in >> page.size >> items;
        for (quint32 i = 0; i < items && in.status() == QDataStream::Ok; ++i) {
            quint8 tag = 0;
            in >> tag;
            switch (tag) {
            case TextTag: {
                PageText t;
                qint32 alignment = 0;
                in >> t.box >> t.text >> t.family >> t.pointSize >> t.bold >> alignment >> t.wordWrap;
                t.alignment = Qt::Alignment(alignment);
                page.items << t;
                break;
            }
            case LineTag: {
                PageLine l;
                in >> l.from >> l.to >> l.width;
                page.items << l;
                break;
            }
            case RectTag: {
                PageRect r;
                in >> r.box >> r.width >> r.stroke >> r.fill;
                page.items << r;
                break;
            }
            case BarcodeTag: {
                PageBarcode b;
                in >> b.box >> b.data;
                page.items << b;
                break;
            }
            default:
                // An unknown tag cannot be skipped, since items carry no length of their own.
                damaged(source);
            }
        }
        pages << page;
    }
    // Bytes left over after the last page also count as damage.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        damaged(source);
    return pages;
}

void save(const QString &file, const QList<Page> &pages)
{
    CheckedSaveFile out(file);
    const QByteArray bytes = encode(pages);
    // A failed open, a short write or a failed commit all raise the same error, with the save
    // file's own reason.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw DbError(QStringLiteral("无法写入快照文件“%1”：%2").arg(file, out.errorString()));
}

QList<Page> load(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法打开快照文件“%1”：%2").arg(file, in.errorString()));
    return decode(in.readAll(), file);
}

} // namespace snapshot

bool writePdf(const QString &file, const QList<Page> &pages, const QString &title, const PageProgress &progress)
{
    CheckedSaveFile out(file);
    bool written = out.open(QIODevice::WriteOnly);
    bool stopped = false;
    // watch records whether progress asked to stop; with no progress given, it never stops.
    const PageProgress watch = [&](int page) { return !(stopped = progress && !progress(page)); };
    if (written) {
        QPdfWriter pdf(&out);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("Qorvel"));
        pdf.setResolution(600);
        written = paintPages(pdf, pages, printFamily(), watch);
    }
    // A stopped run discards the temporary file, so an existing file keeps its content, and
    // returns false instead of throwing.
    if (stopped) {
        out.cancelWriting();
        return false;
    }
    if (!written || !out.commit())
        throw DbError(QStringLiteral("无法写入文件“%1”：%2").arg(file, out.errorString()));
    return true;
}
