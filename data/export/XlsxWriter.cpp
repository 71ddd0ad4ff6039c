#include "data/export/XlsxWriter.h"

#include "data/export/CsvWriter.h"
#include "data/engine/DbError.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>
#include <QXmlStreamReader>

#include <xlsxwriter.h>
#include <zlib.h>

#include <cstdio>

namespace xlsx {

namespace {

QString numberFormat(const ResultColumn &c)
{
    switch (c.type) {
    case ResultColumn::Type::Integer:
        return QStringLiteral("0");
    case ResultColumn::Type::Decimal:
    case ResultColumn::Type::Money:
        if (c.trimmed)
            return QStringLiteral("General;-General;"); // "#.##": nothing for zero
        return c.scale > 0 ? QStringLiteral("0.") + QString(c.scale, QLatin1Char('0')) : QStringLiteral("0");
    case ResultColumn::Type::Date:
        return QStringLiteral("yyyy-m-d");
    case ResultColumn::Type::Percent:
        return QStringLiteral("0%");
    case ResultColumn::Type::Text:
    case ResultColumn::Type::Flag:
        break;
    }
    return {};
}

// A number the table holds (a double, an integer or the server's exact decimal text); false when the value is
// not a number.
bool asNumber(const QVariant &v, double &out)
{
    bool ok = false;
    switch (v.typeId()) {
    case QMetaType::QString:
        out = v.toString().trimmed().toDouble(&ok);
        return ok;
    case QMetaType::Bool:
        return false;
    default:
        out = v.toDouble(&ok);
        return ok;
    }
}

void check(lxw_error error, const QString &fileName)
{
    if (error != LXW_NO_ERROR)
        throw DbError(QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(fileName),
                                                         QString::fromUtf8(lxw_strerror(error))));
}

quint32 le32(const uchar *p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }
quint16 le16(const uchar *p) { return quint16(p[0] | p[1] << 8); }

// Reads every XML part of the finished archive `bytes` back and returns what is wrong, empty when it is whole:
// each part must inflate to well-formed XML and the sheet's last row must be `lastRow` (1-based). The
// library writes the rows of a large sheet to a temporary file without looking at the result of each write,
// so a temporary folder or a target that fills up leaves a workbook that closes "successfully" but stops in
// the middle of a cell.
QString damageOf(const uchar *bytes, qint64 size, int lastRow)
{
    const auto broken = [](const QString &why) { return QStringLiteral("写出的表格文件不完整（%1）").arg(why); };
    // The end of central directory record: 22 bytes and a comment of at most 64 KB, at the end.
    qint64 end = -1;
    for (qint64 at = size - 22; at >= 0 && at >= size - 22 - 65535; --at)
        if (le32(bytes + at) == 0x06054b50) {
            end = at;
            break;
        }
    if (end < 0)
        return broken(QStringLiteral("没有目录"));
    const int entries = le16(bytes + end + 10);
    qint64 at = le32(bytes + end + 16);
    bool sawSheet = false;
    for (int e = 0; e < entries; ++e) {
        if (at + 46 > end || le32(bytes + at) != 0x02014b50)
            return broken(QStringLiteral("目录损坏"));
        const int method = le16(bytes + at + 10);
        const quint32 crc = le32(bytes + at + 16);
        const qint64 packed = le32(bytes + at + 20);
        const qint64 plain = le32(bytes + at + 24);
        const int nameLen = le16(bytes + at + 28);
        const qint64 local = le32(bytes + at + 42);
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(bytes + at + 46), nameLen);
        at += 46 + nameLen + le16(bytes + at + 30) + le16(bytes + at + 32);
        if (local + 30 > size || le32(bytes + local) != 0x04034b50)
            return broken(name);
        const qint64 data = local + 30 + le16(bytes + local + 26) + le16(bytes + local + 28);
        if (data + packed > size || (method != 0 && method != 8))
            return broken(name);
        if (!name.endsWith(QLatin1String(".xml")) && !name.endsWith(QLatin1String(".rels")))
            continue;
        const bool sheet = name == QLatin1String("xl/worksheets/sheet1.xml");
        sawSheet = sawSheet || sheet;
        // The small parts are parsed as XML. The sheet (tens of megabytes for a large export) is read for
        // what a cut-off write leaves: its rows stop early (the last <row r="…"> is not the last row written)
        // or in the middle of the last one (no </row> before </sheetData>).
        QXmlStreamReader xml;
        int lastSeen = 0;
        QByteArray carry, tail;
        const auto take = [&](const char *p, qint64 n) {
            if (!sheet) {
                xml.addData(QByteArray(p, n));
                while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
                }
                return;
            }
            static const QByteArray rowStart("<row r=\"");
            const QByteArray seen = carry + QByteArray::fromRawData(p, n);
            for (qsizetype found = seen.indexOf(rowStart); found >= 0; found = seen.indexOf(rowStart, found + 1)) {
                const qsizetype digits = found + rowStart.size(), close = seen.indexOf('"', digits);
                if (close > digits)
                    lastSeen = seen.mid(digits, close - digits).toInt(); // the row opened last, in file order
            }
            carry = seen.right(32); // a tag cut between two pieces is found whole in the next
            tail = (tail + seen.right(std::min<qsizetype>(seen.size(), 4096))).right(4096);
        };
        uLong sum = crc32(0, nullptr, 0);
        qint64 out = 0;
        if (method == 0) {
            sum = crc32_z(sum, bytes + data, size_t(packed));
            out = packed;
            take(reinterpret_cast<const char *>(bytes + data), packed);
        } else {
            z_stream z{};
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                return broken(name);
            z.next_in = const_cast<Bytef *>(bytes + data);
            z.avail_in = uInt(packed);
            QByteArray chunk(256 * 1024, Qt::Uninitialized);
            int status = Z_OK;
            while (status == Z_OK && (xml.error() == QXmlStreamReader::NoError ||
                                      xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)) {
                z.next_out = reinterpret_cast<Bytef *>(chunk.data());
                z.avail_out = uInt(chunk.size());
                status = inflate(&z, Z_NO_FLUSH);
                const qint64 got = chunk.size() - z.avail_out;
                if (got == 0 && status == Z_OK)
                    status = Z_DATA_ERROR; // no progress: the stream is cut short
                sum = crc32_z(sum, reinterpret_cast<const Bytef *>(chunk.constData()), size_t(got));
                out += got;
                take(chunk.constData(), got);
            }
            inflateEnd(&z);
            if (status != Z_STREAM_END)
                return broken(name);
        }
        if (sum != crc || out != plain || (!sheet && xml.error() != QXmlStreamReader::NoError))
            return broken(name);
        if (sheet) {
            const qsizetype closing = tail.lastIndexOf("</sheetData>");
            if (lastSeen != lastRow || (lastRow > 0 && (closing < 6 || tail.mid(closing - 6, 6) != "</row>")))
                return broken(QStringLiteral("应有%1行，只有%2行").arg(lastRow).arg(lastSeen));
        }
    }
    return sawSheet ? QString() : broken(QStringLiteral("没有工作表"));
}

// The finished temporary workbook `file` read back; an error naming `fileName` when it is not whole.
void checkWritten(const QString &file, const QString &fileName, int lastRow)
{
    QFile made(file);
    const qint64 size = made.size();
    uchar *bytes = made.open(QIODevice::ReadOnly) && size > 0 ? made.map(0, size) : nullptr;
    const QString damage = bytes ? damageOf(bytes, size, lastRow) : QStringLiteral("无法读回");
    if (!damage.isEmpty())
        throw DbError(QStringLiteral("无法写入文件 %1：%2，可能是磁盘或临时文件夹已满。原有文件未被改动。")
                          .arg(QDir::toNativeSeparators(fileName), damage));
}

} // namespace

Sheet wholeTable(const ResultTable &table)
{
    Sheet sheet;
    for (int c = 0; c < table.columnCount(); ++c)
        sheet.columns << Column{c, 0};
    for (int r = 0; r < table.rowCount(); ++r)
        sheet.rows << r;
    if (table.hasTotals())
        sheet.rows << table.rowCount();
    return sheet;
}

bool write(const ResultTable &table, const Sheet &sheet, const QString &fileName,
           const std::function<bool(int, int)> &progress)
{
    const QFileInfo target(fileName);
    // A device or a pipe gets the finished workbook written into it; the workbook is made elsewhere.
    const bool stream = exportfile::kindOf(fileName) == exportfile::Kind::Stream;
    const QString temp = (stream ? QDir::tempPath() : target.absolutePath()) + QStringLiteral("/.") + target.fileName() +
                         QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".tmp");
    const QByteArray tempPath = QFile::encodeName(temp);

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out as they are written: large grids stay small in memory
    lxw_workbook *book = workbook_new_opt(tempPath.constData(), &options);
    if (!book)
        throw DbError(QStringLiteral("无法写入文件 %1。").arg(QDir::toNativeSeparators(fileName)));
    bool finished = false;
    int lastRow = 0; // 1-based, of the last row that holds a cell: the one the finished sheet must end with
    try {
        lxw_worksheet *ws = workbook_add_worksheet(book, nullptr);
        lxw_format *header = workbook_add_format(book);
        format_set_bold(header);
        format_set_align(header, LXW_ALIGN_CENTER);
        QHash<QString, lxw_format *> formats;
        QList<lxw_format *> columnFormat;
        for (const Column &col : sheet.columns) {
            const QString f = numberFormat(table.column(col.column));
            lxw_format *fmt = nullptr;
            if (!f.isEmpty()) {
                fmt = formats.value(f);
                if (!fmt) {
                    fmt = workbook_add_format(book);
                    format_set_num_format(fmt, f.toUtf8().constData());
                    formats.insert(f, fmt);
                }
            }
            columnFormat << fmt;
        }
        for (int i = 0; i < sheet.columns.size(); ++i) {
            const auto c = lxw_col_t(i);
            const int width = sheet.columns[i].widthChars;
            check(worksheet_set_column(ws, c, c, width > 0 ? width : LXW_DEF_COL_WIDTH, columnFormat[i]), fileName);
            check(worksheet_write_string(ws, 0, c, table.column(sheet.columns[i].column).caption.toUtf8().constData(),
                                         header),
                  fileName);
            lastRow = 1; // with a format, even an empty caption is a cell
        }
        const int total = int(sheet.rows.size());
        for (int i = 0; i < total; ++i) {
            if (progress && i % 4096 == 0 && !progress(i, total))
                break;
            const int r = sheet.rows[i];
            const bool totals = r == table.rowCount();
            const auto row = lxw_row_t(i + 1);
            for (int k = 0; k < sheet.columns.size(); ++k) {
                const int c = sheet.columns[k].column;
                const ResultColumn &rc = table.column(c);
                QVariant v;
                if (totals)
                    v = c == table.totalsLabelColumn() && !table.totalsLabel().isEmpty() ? QVariant(table.totalsLabel())
                                                                                          : table.totals().value(c);
                else
                    v = table.value(r, c);
                if (v.isNull())
                    continue;
                const auto col = lxw_col_t(k);
                double number = 0;
                if (rc.isNumeric() && asNumber(v, number)) {
                    // The number as the column shows it, rounded exactly: 0.6 stays 0.6, never 0.6000000000000001.
                    if (rc.type == ResultColumn::Type::Percent) {
                        number /= 100; // the spreadsheet's percent format shows 0.58 as 58%
                    } else if (rc.type != ResultColumn::Type::Integer) {
                        ResultColumn plain = rc;
                        plain.trimmed = false;
                        bool ok = false;
                        const double shown = ResultTable::displayText(plain, v).toDouble(&ok);
                        if (ok)
                            number = shown;
                    }
                    check(worksheet_write_number(ws, row, col, number, columnFormat[k]), fileName);
                    lastRow = i + 2;
                } else if (rc.type == ResultColumn::Type::Date && v.typeId() == QMetaType::QDate) {
                    const QDate d = v.toDate();
                    lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                    check(worksheet_write_datetime(ws, row, col, &dt, columnFormat[k]), fileName);
                    lastRow = i + 2;
                } else {
                    const QString text = totals ? table.totalsText(c) : table.text(r, c);
                    check(worksheet_write_string(ws, row, col, text.toUtf8().constData(), nullptr), fileName);
                    if (!text.isEmpty()) // an empty text without a format makes no cell
                        lastRow = i + 2;
                }
            }
            if (i == total - 1)
                finished = true;
        }
        if (total == 0)
            finished = true;
    } catch (...) {
        workbook_close(book);
        QFile::remove(temp);
        throw;
    }
    const lxw_error closed = workbook_close(book);
    if (!finished) {
        QFile::remove(temp);
        return false;
    }
    if (closed != LXW_NO_ERROR) {
        QFile::remove(temp);
        check(closed, fileName);
    }
    try {
        checkWritten(temp, fileName, lastRow);
    } catch (const DbError &) {
        QFile::remove(temp);
        throw;
    }
    // The last word before the workbook replaces anything.
    if (progress && !progress(int(sheet.rows.size()), int(sheet.rows.size()))) {
        QFile::remove(temp);
        return false;
    }
    if (stream) {
        QFile made(temp);
        const QByteArray bytes = made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
        made.close();
        QFile::remove(temp);
        if (bytes.isEmpty())
            throw DbError(QStringLiteral("无法写入文件 %1。").arg(QDir::toNativeSeparators(fileName)));
        exportfile::writeStream(fileName, bytes);
        return true;
    }
    if (std::rename(tempPath.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        QFile::remove(temp);
        throw DbError(QStringLiteral("无法写入文件 %1。").arg(QDir::toNativeSeparators(fileName)));
    }
    return true;
}

} // namespace xlsx
