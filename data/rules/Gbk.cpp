/*
 * Measures, pads and slices text by the byte widths the database counts: one for a code point
 * below 0x80, two for any other, walking code points so a surrogate pair counts once. pad and
 * slice copy whole characters only, and paddedCode reads a field back by the same byte offsets
 * that buildPaddedItem laid out.
 */
#include "data/rules/Gbk.h"

#include <climits>

namespace {
int charWidth(char32_t c) { return c < 0x80 ? 1 : 2; }
} // namespace

namespace gbk {

int width(const QString &text)
{
    int bytes = 0;
    for (char32_t c : text.toUcs4())
        bytes += charWidth(c);
    return bytes;
}

QString pad(const QString &text, int bytes)
{
    QString out;
    int used = 0;
    for (char32_t c : text.toUcs4()) {
        const int w = charWidth(c);
        // A wide character that would overrun ends the copy and the blanks below fill its byte:
        // "工人" padded to 3 bytes gives "工" and one blank.
        if (used + w > bytes)
            break;
        out += QString::fromUcs4(&c, 1);
        used += w;
    }
    out += QString(bytes - used, QLatin1Char(' '));
    return out;
}

QString slice(const QString &text, int offset, int length)
{
    QString out;
    int pos = 0;
    const int end = length < 0 ? INT_MAX : offset + length;
    for (char32_t c : text.toUcs4()) {
        const int w = charWidth(c);
        // Only characters lying wholly in [offset, end) are kept: "a工b" sliced at offset 2, length
        // 2 drops "工" (bytes 1 to 2) and keeps "b" (byte 3).
        if (pos >= offset && pos + w <= end)
            out += QString::fromUcs4(&c, 1);
        pos += w;
        if (pos >= end)
            break;
    }
    return out;
}

} // namespace gbk

PaddedItem buildPaddedItem(const QList<PaddedField> &fields, const QVariant &id)
{
    PaddedItem item;
    for (const PaddedField &f : fields)
        item.text += f.bytes > 0 ? gbk::pad(f.text, f.bytes) : f.text;
    item.id = id;
    return item;
}

QString paddedCode(const QString &itemText, int offset, int length)
{
    return gbk::slice(itemText, offset, length).trimmed();
}
