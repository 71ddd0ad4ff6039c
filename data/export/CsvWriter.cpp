/*
 * Turns a ResultTable into CSV bytes held in memory, then puts them where the name points. A
 * regular file, or a name with nothing there yet, goes through CheckedSaveFile, so the old file
 * stays unless the new one is complete. A pipe, terminal or /dev/null is written straight through
 * a descriptor. encode picks the shown columns once, then emits captions, rows and totals through
 * appendLine, which quotes each field with appendField. The whole text exists before goOn is
 * asked, so a stop at that point leaves the destination untouched.
 */
#include "data/export/CsvWriter.h"

#include "data/engine/DbError.h"
#include "data/export/CheckedSaveFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *cannotWrite =
    "文件%1无法写入。\n请检查它所在的文件夹是否存在、当前用户能否写入，以及磁盘是否已满。\n";

void appendField(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Only a comma, quote, CR or LF forces quotes; leading or trailing blanks stay bare. For
    // example, say "hi", b becomes "say ""hi"", b".
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r')) {
        out += utf8;
        return;
    }
    out += '"';
    // Working on UTF-8 bytes is enough here: no byte of a multi-byte character equals the ASCII
    // quote.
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
    Options options;
    options.byteOrderMark = byteOrderMark;
    return encode(table, options);
}

QByteArray encode(const ResultTable &table, const Options &options)
{
    QByteArray out;
    if (options.byteOrderMark)
        out += "\xEF\xBB\xBF";
    // shown maps each output column to its table column. Hidden names match without case, so
    // hiding "cost" drops a column named "Cost".
    QList<int> shown;
    for (int c = 0; c < table.columnCount(); ++c)
        if (!options.hiddenColumns.contains(table.column(c).name, Qt::CaseInsensitive))
            shown << c;
    const int columns = int(shown.size());
    const auto cell = [&](int c, const QVariant &value, const QString &text) {
        // Only non-null date cells take the ISO form, and only when isoDates is set. Captions and
        // the totals row never pass through here.
        if (options.isoDates && table.column(shown[c]).type == ResultColumn::Type::Date && !value.isNull())
            return value.toDate().toString(Qt::ISODate);
        return text;
    };
    appendLine(out, columns, [&](int c) { return table.column(shown[c]).caption; });
    for (int r = 0; r < table.rowCount(); ++r)
        appendLine(out, columns, [&](int c) { return cell(c, table.value(r, shown[c]), table.text(r, shown[c])); });
    if (table.hasTotals())
        appendLine(out, columns, [&](int c) { return table.totalsText(shown[c]); });
    return out;
}

void write(const ResultTable &table, const QString &fileName, bool byteOrderMark)
{
    Options options;
    options.byteOrderMark = byteOrderMark;
    write(table, fileName, options);
}

void write(const ResultTable &table, const QString &fileName, const Options &options) { write(table, fileName, options, {}); }

bool write(const ResultTable &table, const QString &fileName, const Options &options, const std::function<bool()> &goOn)
{
    const QByteArray text = encode(table, options);
    // Asked after the encoding and before kindOf, so a refusal touches no file at all.
    if (goOn && !goOn())
        return false;
    // A pipe or device cannot be replaced, so it gets the bytes directly, without the atomic
    // replacement.
    if (exportfile::kindOf(fileName) == exportfile::Kind::Stream) {
        exportfile::writeStream(fileName, text);
        return true;
    }
    CheckedSaveFile file(fileName);
    // Evaluated in order, so errorString tells of the first step that failed. A failed commit has
    // already dropped the new file.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw DbError(QString::fromUtf8(cannotWrite).arg(QDir::toNativeSeparators(fileName)) + file.errorString());
    return true;
}

} // namespace csv

namespace exportfile {

Kind kindOf(const QString &fileName)
{
    struct stat st{};
    // stat fails for a name that does not exist yet, which counts as Replace. So do a regular file
    // and a directory; the writing then reports what goes wrong.
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return Kind::Replace; // what cannot be written is told by the writing
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
        return Kind::Stream;
    // Anything else, such as a block device or a socket, is refused before anything is written.
    throw DbError(QString::fromUtf8(cannotWrite).arg(QDir::toNativeSeparators(fileName)) +
                  QStringLiteral("它不是普通文件。"));
}

void writeStream(const QString &fileName, const QByteArray &bytes, int waitMs)
{
    const QString refusal = QString::fromUtf8(cannotWrite).arg(QDir::toNativeSeparators(fileName));
    const QByteArray path = QFile::encodeName(fileName);
    // Opened without waiting: a pipe with no reader would hold the program for ever (the open of a named
    // pipe waits for its reader), so its opening is tried again until a reader comes or the wait is over.
    QDeadlineTimer deadline(waitMs);
    int fd = -1;
    // ENXIO from a non-blocking write-only open of a FIFO means it has no reader yet. The open is
    // retried every 50 ms until the deadline, so the default 10000 ms gives about 200 tries. Any
    // other error ends the loop at once.
    while ((fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) < 0 && errno == ENXIO &&
           !deadline.hasExpired())
        QThread::msleep(50);
    if (fd < 0)
        throw DbError(refusal + (errno == ENXIO ? QStringLiteral("没有程序在读取这个管道（等了%1秒）。").arg(waitMs / 1000.0)
                                                : QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st{}, null{};
    const bool device = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
    // A character device other than a terminal or /dev/null (compared by device number) is
    // refused. The descriptor is closed first, since nothing else owns it yet.
    if (device && !::isatty(fd) && !(::stat("/dev/null", &null) == 0 && null.st_rdev == st.st_rdev)) {
        ::close(fd);
        throw DbError(refusal + QStringLiteral("它是设备文件；导出只写到普通文件、管道、终端或 /dev/null。"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); // the reader sets the pace from here on
    QFile file;
    // AutoCloseHandle hands the descriptor to the QFile, which closes it when the file ends, also
    // when the throw leaves. Unbuffered passes each write straight to the descriptor, so a short
    // write shows here.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle) ||
        file.write(bytes) != bytes.size())
        throw DbError(refusal + file.errorString());
}

} // namespace exportfile
