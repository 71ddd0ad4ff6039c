/*
 * Turns a ResultTable into CSV text and saves it. The output has a caption line, one line per row,
 * and an optional totals line, with CRLF endings and quoting only where needed. write stages the
 * bytes in a QSaveFile, so nothing replaces the target unless commit succeeds.
 */
#include "data/CsvWriter.h"

#include "data/DbError.h"

#include <QDir>
#include <QSaveFile>

namespace {

constexpr const char *cannotWrite =
    "文件%1无法写入。\n请检查它所在的文件夹是否存在、当前用户能否写入，以及磁盘是否已满。\n";

// A field is quoted only if it holds a comma, quote, CR or LF, and inner quotes are doubled. For
// example, a"b becomes "a""b". Multi-byte UTF-8 characters never contain these ASCII bytes, so
// checking byte by byte is enough.
void appendField(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r')) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

template <class CellText> void appendLine(QByteArray &out, int columns, CellText cellText)
{
    for (int c = 0; c < columns; ++c) {
        if (c > 0)
            out += ',';
        appendField(out, cellText(c));
    }
    out += "\r\n";
}

} // namespace

namespace csv {

QByteArray encode(const ResultTable &table, bool byteOrderMark)
{
    QByteArray out;
    if (byteOrderMark)
        out += "\xEF\xBB\xBF";
    const int columns = table.columnCount();
    appendLine(out, columns, [&](int c) { return table.column(c).caption; });
    for (int r = 0; r < table.rowCount(); ++r)
        appendLine(out, columns, [&](int c) { return table.text(r, c); });
    if (table.hasTotals())
        appendLine(out, columns, [&](int c) { return table.totalsText(c); });
    return out;
}

void write(const ResultTable &table, const QString &fileName, bool byteOrderMark)
{
    QSaveFile file(fileName);
    const QByteArray text = encode(table, byteOrderMark);
    // The checks short-circuit: open, then a complete write, then commit. The first failure skips
    // the rest and appends Qt's error text to the message.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw DbError(QString::fromUtf8(cannotWrite).arg(QDir::toNativeSeparators(fileName)) + file.errorString());
}

} // namespace csv
