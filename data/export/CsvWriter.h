#pragma once

#include "data/export/ResultTable.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Result tables as comma-separated text (RFC 4180): UTF-8, the captions as the first line, every cell as
// ResultTable::displayText shows it, the totals row last, lines ended by CR LF. A field that holds a comma,
// a double quote or a line break is quoted, its quotes doubled.
namespace csv {

// `byteOrderMark`: starts with the UTF-8 mark, for spreadsheet programs that otherwise read the file in the
// system's code page.
QByteArray encode(const ResultTable &table, bool byteOrderMark = false);

// What a file for other programs needs besides the screen's texts: dates as YYYY-MM-DD, and the columns a
// window keeps hidden left out.
struct Options
{
    bool byteOrderMark = false;
    bool isoDates = false;
    QStringList hiddenColumns; // by name
};
QByteArray encode(const ResultTable &table, const Options &options);
void write(const ResultTable &table, const QString &fileName, const Options &options);
// The same, asking `goOn` once the text is made, before anything is written: false writes nothing and
// returns false.
bool write(const ResultTable &table, const QString &fileName, const Options &options, const std::function<bool()> &goOn);

// Writes the file atomically: a file of that name is replaced only when the new one is complete, and stays
// as it was otherwise. Throws DbError naming the file when it cannot be written.
void write(const ResultTable &table, const QString &fileName, bool byteOrderMark = false);

} // namespace csv

// Where an export is written. A regular file, or a name where nothing is yet, is replaced atomically. A
// character device or a pipe (/dev/stdout, a FIFO a reader waits on) cannot be replaced without taking
// it away from whoever else uses it: it is written into directly, as a shell's redirection would. A disk
// device or a socket is refused.
namespace exportfile {

enum class Kind { Replace, Stream };
// Throws DbError naming the file when it is of a kind nothing is exported to.
Kind kindOf(const QString &fileName);
// Writes `bytes` into the pipe, terminal or /dev/null `fileName`. A named pipe that nobody reads is waited for
// `waitMs` (a reader may be starting), then refused; any other device is refused. Throws DbError naming it.
void writeStream(const QString &fileName, const QByteArray &bytes, int waitMs = 10000);

} // namespace exportfile
