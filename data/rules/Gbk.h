#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Text widths as the database counts them for varchar(n): one byte per ASCII character, two per other
// character (a Chinese character takes two bytes in GBK).
namespace gbk {

int width(const QString &text);

// `text` padded with blanks to exactly `bytes` bytes, like a fixed-width char(n) cast: a longer text is cut
// at the last whole character that fits (a cut wide character is replaced by a blank).
QString pad(const QString &text, int bytes);

// The characters that occupy bytes [offset, offset + length) of `text`; a wide character that straddles
// either edge is left out. A negative length means "to the end".
QString slice(const QString &text, int offset, int length = -1);

} // namespace gbk

// One item of a padded picker: the visible text built from fixed-width fields, with the row's id kept too.
struct PaddedField
{
    QString text;
    int bytes; // 0: the field is not padded (the last field of an item may be left as it is)
};

struct PaddedItem
{
    QString text;
    QVariant id;
};

PaddedItem buildPaddedItem(const QList<PaddedField> &fields, const QVariant &id = {});

// The code held in bytes [offset, offset + length) of a padded item's text, trimmed.
QString paddedCode(const QString &itemText, int offset, int length = -1);
