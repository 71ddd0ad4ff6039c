/*
 * Turns the bytes of a .csv, .txt, .tsv or .xlsx file into a Sheet of rows of cells, and refuses
 * anything it cannot read by throwing DbError. For text, decodeText picks the encoding and readCsv
 * parses quoted fields in one pass over the characters. For workbooks, Archive unpacks parts from
 * the zip held in memory, and Xml reads each part while rejecting document types. readXlsx follows
 * the relationship parts from the root to the workbook and then to the chosen sheet, and loads
 * shared strings and date styles before it reads the sheet's cells. Both readers apply the same
 * size limits and finish with trim.
 */
#include "data/export/SheetReader.h"

#include "data/engine/DbError.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <memory>

namespace sheets {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// Every rejection in this file ends here or in damaged(), so readers report errors only by
// throwing DbError. Because it is [[noreturn]], callers need no return after it.
[[noreturn]] void refuse(const QString &why) { throw DbError(why); }

// Trailing empty cells and rows go; a row beyond the limit is refused.
void trim(Sheet &sheet)
{
    for (Row &row : sheet.rows)
        while (!row.isEmpty() && row.last().isNull())
            row.removeLast();
    while (!sheet.rows.isEmpty() && sheet.rows.last().isEmpty())
        sheet.rows.removeLast();
}

void checkCellCount(qint64 cells)
{
    if (cells > maxCells)
        refuse(s("文件超过%1个单元格，请分成几个文件导入。").arg(maxCells));
}

// `rows` counts the title row as well, so maxRows rows of data plus one title row still pass; one
// more row is refused.
void checkRowCount(qsizetype rows)
{
    if (rows > qsizetype(maxRows) + 1)
        refuse(s("文件超过%1行（标题行之外），请分成几个文件导入。").arg(maxRows));
}

// ---- Text files ----

QString decodeText(const QByteArray &bytes)
{
    // A UTF-16 byte order mark settles the encoding: FF FE means little-endian and FE FF means
    // big-endian. The two mark bytes are dropped before decoding.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QString text = utf16.decode(bytes.mid(2));
        // An odd byte count cannot be whole UTF-16 units, so it is refused even if the decoder
        // reported no error.
        if (utf16.hasError() || bytes.size() % 2)
            refuse(s("文件以UTF-16标记开头，但其中的文字无法读出。"));
        return text;
    }
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    const QByteArray body = bom ? bytes.mid(3) : bytes;
    // Null bytes are tested before any decoding, so binary files such as an old .xls are refused
    // here and never reach the GB18030 fallback.
    if (body.contains('\0'))
        refuse(s("这不是文本文件（其中有空字节）：请导入 .csv 或 .xlsx 文件。"));
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    // With a UTF-8 mark present, bad UTF-8 is an error; there is no fallback to GBK.
    if (bom)
        refuse(s("文件以UTF-8标记开头，但其中有不是UTF-8的字节。"));
    // Older Chinese spreadsheets write their code page: GBK, of which GB18030 is the superset.
    QStringDecoder gbk("GB18030");
    // The decoder is invalid when this Qt build cannot provide GB18030, so the file is refused
    // rather than read wrongly.
    if (!gbk.isValid())
        refuse(s("文件不是UTF-8编码，而本程序无法读GBK编码。请另存为UTF-8的CSV。"));
    text = gbk.decode(body);
    if (gbk.hasError())
        refuse(s("文件既不是UTF-8也不是GBK编码的文本，无法读出。"));
    return text;
}

} // namespace

Sheet readCsv(const QByteArray &bytes)
{
    if (bytes.size() > maxBytes)
        refuse(s("文件大于%1 MB，请分成几个文件导入。").arg(maxBytes / (1024 * 1024)));
    const QString text = decodeText(bytes);
    // The separator: a tab when the first line has more tabs than commas (a spreadsheet's "text" export).
    const qsizetype firstEnd = text.indexOf(QLatin1Char('\n'));
    // Only the first line decides the separator. For "a\tb\tc,d" there are 2 tabs against 1 comma,
    // so tab is used. If there is no newline, the whole text counts as the first line.
    const QStringView first = QStringView(text).left(firstEnd < 0 ? text.size() : firstEnd);
    const QChar sep = first.count(QLatin1Char('\t')) > first.count(QLatin1Char(',')) ? QLatin1Char('\t') : QLatin1Char(',');

    Sheet sheet;
    Row row;
    QString field;
    // `quoted` means the parser is inside quotes. `wasQuoted` means the current field opened with
    // a quote, which keeps its spaces from being trimmed and makes any later quote in that field
    // an ordinary character.
    bool quoted = false, wasQuoted = false;
    // `line` counts newlines, including those inside quotes, so error messages name the file's
    // real line. `quoteLine` remembers where an unclosed quote began.
    int line = 1, quoteLine = 0;
    qint64 cells = 0;
    // Closes a field. Unquoted text is trimmed, and an empty field becomes a null cell, so both
    // `,,` and `, ,` give null. Quoted text is kept as it stands.
    const auto endField = [&] {
        checkCellCount(++cells);
        if (!wasQuoted)
            field = field.trimmed();
        row.append(field.isEmpty() ? QVariant() : QVariant(field));
        if (row.size() > maxColumns)
            refuse(s("第%1行超过%2列。").arg(line).arg(maxColumns));
        field.clear();
        wasQuoted = false;
    };
    // Every row holds at least one cell, even for a blank line. The row limit is checked as each
    // row is added, so an oversized file stops early.
    const auto endRow = [&] {
        endField();
        sheet.rows.append(row);
        row.clear();
        checkRowCount(sheet.rows.size());
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, a doubled quote is one literal quote: `"a""b"` gives a"b. A
                // single quote ends the quoted part, and text after it is still added to the same
                // field.
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.trimmed().isEmpty() && !wasQuoted) {
            field.clear();
            quoted = wasQuoted = true;
            quoteLine = line;
        } else if (c == sep) {
            endField();
        } else if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
            continue;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            endRow();
            ++line;
        } else {
            field += c;
        }
    }
    if (quoted)
        refuse(s("第%1行的引号没有结束，文件不完整或已损坏。").arg(quoteLine));
    // A last line without a newline is still added. `wasQuoted` lets a final `""` count as a
    // field. A newline at the very end adds no extra row.
    if (!field.isEmpty() || !row.isEmpty() || wasQuoted)
        endRow();
    trim(sheet);
    return sheet;
}

// ---- Workbooks ----

namespace {

[[noreturn]] void damaged(const QString &detail)
{
    refuse(s("文件不是完好的 .xlsx 工作簿（%1），可能不完整或已损坏。请用电子表格程序打开后另存为 .xlsx 再试。").arg(detail));
}

// zip_discard closes the archive without writing anything back, which suits an archive that is
// only read.
struct ZipCloser
{
    void operator()(zip_t *z) const { zip_discard(z); }
};

class Archive
{
public:
    // The bytes are copied into m_bytes before the buffer source is created. With freep 0 the
    // source does not own the data, and it reads from this copy for as long as the archive exists.
    explicit Archive(const QByteArray &bytes) : m_bytes(bytes)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &error);
        if (!source) {
            zip_error_fini(&error);
            damaged(s("无法读入"));
        }
        zip_t *archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!archive) {
            // When opening fails, the source still belongs to this code, so it is freed here.
            // After a successful open, the archive owns it.
            zip_source_free(source);
            const QString why = QString::fromUtf8(zip_error_strerror(&error));
            zip_error_fini(&error);
            damaged(s("不是完整的压缩包：") + why);
        }
        zip_error_fini(&error);
        m_zip.reset(archive);
    }

    bool has(const QString &name) const
    {
        // The lookup ignores case, like part(), so a part name written in another case is still
        // found.
        return zip_name_locate(m_zip.get(), name.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
    }

    // The part unpacked; refused when it would unpack to more than maxPartBytes, whatever its header says.
    QByteArray part(const QString &name) const
    {
        const zip_int64_t index = zip_name_locate(m_zip.get(), name.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index < 0)
            damaged(s("缺少 %1").arg(name));
        zip_file_t *file = zip_fopen_index(m_zip.get(), zip_uint64_t(index), 0);
        if (!file)
            damaged(s("%1 无法解压：%2").arg(name, QString::fromUtf8(zip_strerror(m_zip.get()))));
        QByteArray out;
        char buffer[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
            if (got < 0) {
                const QString why = QString::fromUtf8(zip_file_strerror(file));
                zip_fclose(file);
                damaged(s("%1 无法解压：%2").arg(name, why));
            }
            if (got == 0)
                break;
            // The limit is counted on the bytes actually unpacked, not on the size in the zip
            // header. For example, a part that claims 1 KB but inflates past 200 MB stops once the
            // total would go over.
            if (out.size() + got > maxPartBytes) {
                zip_fclose(file);
                refuse(s("工作簿的 %1 解压后超过%2 MB，不予读入。").arg(name).arg(maxPartBytes / (1024 * 1024)));
            }
            out.append(buffer, qsizetype(got));
        }
        zip_fclose(file);
        return out;
    }

private:
    QByteArray m_bytes; // the source reads from it for the archive's life
    std::unique_ptr<zip_t, ZipCloser> m_zip;
};

// A reader that refuses a document type (the way to entity bombs and outside files; no workbook has one).
class Xml : public QXmlStreamReader
{
public:
    Xml(const QByteArray &bytes, QString part) : QXmlStreamReader(bytes), m_part(std::move(part)) {}

    // Wraps readNext so that a DTD or any parse error throws instead of returning. The result is
    // false at the end of the document, so `while (x.next())` ends there.
    bool next()
    {
        if (atEnd())
            return false;
        const TokenType t = readNext();
        if (t == DTD)
            refuse(s("工作簿的 %1 带有文档类型声明，不予读入。").arg(m_part));
        if (t == Invalid) {
            if (error() == PrematureEndOfDocumentError)
                damaged(s("%1 不完整").arg(m_part));
            damaged(s("%1 第%2行：%3").arg(m_part).arg(lineNumber()).arg(errorString()));
        }
        return t != EndDocument;
    }
    // name() is the local name, so "id" also matches a prefixed attribute such as r:id, and the
    // namespace prefix makes no difference.
    bool starts(const char *local) const { return isStartElement() && name() == QLatin1String(local); }
    bool ends(const char *local) const { return isEndElement() && name() == QLatin1String(local); }
    QString attr(const char *local) const
    {
        for (const QXmlStreamAttribute &a : attributes())
            if (a.name() == QLatin1String(local))
                return a.value().toString();
        return {};
    }
    // The text of every <t> up to the end of the element `until` (rich text runs), phonetic runs left out.
    QString textUntil(const char *until)
    {
        // `phonetic` is a nesting depth. While it is above zero, <t> elements belong to phonetic
        // runs and are skipped. readElementText takes in the whole <t>, so its end tag is never
        // seen here.
        QString text;
        int phonetic = 0;
        while (next()) {
            if (starts("rPh"))
                ++phonetic;
            else if (ends("rPh"))
                --phonetic;
            else if (starts("t") && phonetic == 0)
                text += readElementText(IncludeChildElements);
            else if (ends(until))
                break;
        }
        return text;
    }

private:
    QString m_part;
};

// The part a relationship points to, as a path inside the archive.
QString resolve(const QString &base, const QString &target)
{
    // A leading slash means a path from the archive root, and the slash is removed. Otherwise the
    // target is relative to `base`: base "xl" and "worksheets/sheet1.xml" give
    // "xl/worksheets/sheet1.xml", and "../docProps/app.xml" gives "docProps/app.xml".
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    const QString path = QDir::cleanPath(base.isEmpty() ? target : base + QLatin1Char('/') + target);
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

struct Rels
{
    QHash<QString, QString> byId;   // id -> part
    // The key is the last path segment of the relationship type URI, for example "officeDocument"
    // or "sharedStrings". If two relationships share a key, the later one wins.
    QHash<QString, QString> byType; // last word of the type -> part
};

Rels readRels(const Archive &zip, const QString &name, const QString &base)
{
    Rels rels;
    // A missing rels part gives empty maps, so callers fall back to their default part names.
    if (!zip.has(name))
        return rels;
    Xml x(zip.part(name), name);
    while (x.next())
        if (x.starts("Relationship")) {
            const QString part = resolve(base, x.attr("Target"));
            rels.byId.insert(x.attr("Id"), part);
            rels.byType.insert(x.attr("Type").section(QLatin1Char('/'), -1), part);
        }
    return rels;
}

bool isDateFormatCode(const QString &code)
{
    // Quoted literals and bracketed parts such as [Red] or [$-804] are skipped, and an escaped
    // character is passed over. For example, 0.00"d" is not a date, while yyyy-mm-dd and [h]:mm
    // are.
    bool inQuote = false, inBracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (inQuote) {
            inQuote = c != QLatin1Char('"');
        } else if (inBracket) {
            inBracket = c != QLatin1Char(']');
        } else if (c == QLatin1Char('"')) {
            inQuote = true;
        } else if (c == QLatin1Char('[')) {
            inBracket = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i; // the next character is shown as it stands
        } else if (QStringLiteral("dmyhsDMYHS").contains(c)) {
            return true;
        }
    }
    return false;
}

bool isDateFormatId(int id)
{
    // The built-in date formats, those of Chinese and other East Asian settings included.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Which cell styles show a number as a date.
QList<bool> readDateStyles(const Archive &zip, const QString &name)
{
    // The index in this list is the `s` style index of a cell, because it follows the order of the
    // xf elements inside cellXfs.
    QList<bool> dated;
    if (name.isEmpty() || !zip.has(name))
        return dated;
    Xml x(zip.part(name), name);
    QHash<int, bool> custom;
    bool inCellXfs = false;
    while (x.next()) {
        if (x.starts("numFmt"))
            custom.insert(x.attr("numFmtId").toInt(), isDateFormatCode(x.attr("formatCode")));
        else if (x.starts("cellXfs"))
            inCellXfs = true;
        else if (x.ends("cellXfs"))
            inCellXfs = false;
        else if (inCellXfs && x.starts("xf")) {
            const int id = x.attr("numFmtId").toInt();
            // A numFmt already read with this id overrides the built-in table; otherwise the id is
            // checked against isDateFormatId.
            dated.append(custom.contains(id) ? custom.value(id) : isDateFormatId(id));
        }
    }
    return dated;
}

QStringList readSharedStrings(const Archive &zip, const QString &name)
{
    QStringList strings;
    if (name.isEmpty() || !zip.has(name))
        return strings;
    Xml x(zip.part(name), name);
    while (x.next())
        if (x.starts("si"))
            strings.append(x.textUntil("si"));
    return strings;
}

// "B12" -> column 1, row 11; false when it is not a cell address.
bool parseAddress(QStringView ref, int &column, int &row)
{
    qsizetype i = 0;
    qint64 c = 0;
    // Only ASCII letters count, in base 26 with A as 1: "AB3" gives 1·26+2 = 28, which is column
    // 27 and row 2. The loop stops once the column value passes maxColumns, which also stops huge
    // letter strings from overflowing.
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > maxColumns)
            return false;
        ++i;
    }
    // A reference with no letters, or with no digits after them, is not an address.
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok);
    if (!ok || r < 1 || r > 1048576)
        return false;
    column = int(c - 1);
    row = r - 1;
    return true;
}

QVariant serialToDate(double serial, bool from1904, const QString &address)
{
    // Serials are taken as whole days only; the fraction that holds the time is cut off by floor.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958465) // 9999-12-31
        refuse(s("单元格 %1 的日期超出范围。").arg(address));
    const qint64 days = qint64(std::floor(serial));
    if (from1904)
        return QDate(1904, 1, 1).addDays(days);
    // Day 60 is the 29th of February 1900 that never was; the days before it are one off.
    return QDate(1899, 12, 30).addDays(days < 61 ? days + 1 : days);
}

} // namespace

Sheet readXlsx(const QByteArray &bytes, const QString &sheetName)
{
    if (bytes.size() > maxBytes)
        refuse(s("文件大于%1 MB，请分成几个文件导入。").arg(maxBytes / (1024 * 1024)));
    // A zip file starts with the bytes "PK". Checking this first gives a clearer error for other
    // files than the zip library would.
    if (!bytes.startsWith("PK"))
        damaged(s("不是压缩包"));
    const Archive zip(bytes);
    const Rels root = readRels(zip, QStringLiteral("_rels/.rels"), QString());
    // Without a root relationship of type officeDocument, the usual path xl/workbook.xml is used.
    // The rels part for it is then found next to it, as in "xl/_rels/workbook.xml.rels".
    const QString workbookPart = root.byType.value(QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml"));
    const QString base = workbookPart.section(QLatin1Char('/'), 0, -2);
    const QString relsName = (base.isEmpty() ? QString() : base + QLatin1Char('/')) + QStringLiteral("_rels/") +
                             workbookPart.section(QLatin1Char('/'), -1) + QStringLiteral(".rels");
    const Rels rels = readRels(zip, relsName, base);

    Sheet sheet;
    QString sheetPart;
    bool from1904 = false;
    QStringList names;
    {
        Xml x(zip.part(workbookPart), workbookPart);
        while (x.next()) {
            if (x.starts("workbookPr")) {
                const QString v = x.attr("date1904");
                from1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (x.starts("sheet")) {
                const QString name = x.attr("name");
                names << name;
                // The first sheet is taken when no name is given; otherwise the first sheet whose
                // name matches exactly, with case counted. All names are still gathered so the
                // error message can list them.
                if (sheetPart.isEmpty() && (sheetName.isEmpty() || name == sheetName)) {
                    sheetPart = rels.byId.value(x.attr("id"));
                    sheet.name = name;
                    if (sheetPart.isEmpty())
                        damaged(s("工作表“%1”找不到").arg(name));
                }
            }
        }
    }
    if (sheetPart.isEmpty()) {
        if (names.isEmpty())
            damaged(s("没有工作表"));
        refuse(s("工作簿中没有名为“%1”的工作表（有：%2）。").arg(sheetName, names.join(QStringLiteral("、"))));
    }
    const QStringList shared = readSharedStrings(
        zip, rels.byType.value(QStringLiteral("sharedStrings"),
                               zip.has(QStringLiteral("xl/sharedStrings.xml")) ? QStringLiteral("xl/sharedStrings.xml") : QString()));
    const QList<bool> dated = readDateStyles(
        zip, rels.byType.value(QStringLiteral("styles"), zip.has(QStringLiteral("xl/styles.xml")) ? QStringLiteral("xl/styles.xml") : QString()));

    Xml x(zip.part(sheetPart), sheetPart);
    int row = -1, column = -1;
    qint64 cells = 0;
    while (x.next()) {
        if (x.starts("row")) {
            const QString r = x.attr("r");
            bool ok = true;
            // A row without `r` follows the previous one. Row numbers must keep rising, so
            // repeated or backward rows are refused. The same rule applies to cells within a row
            // further down.
            const int number = r.isEmpty() ? row + 2 : r.toInt(&ok);
            if (!ok || number < 1 || number > 1048576 || number - 1 <= row)
                damaged(s("行号“%1”不对").arg(r));
            row = number - 1;
            column = -1;
            continue;
        }
        if (!x.starts("c"))
            continue;
        if (row < 0)
            damaged(s("单元格不在行内"));
        const QString ref = x.attr("r");
        // A cell without `r` takes the next column in the current row. An address that names
        // another row, or a column at or before the last one used, is refused.
        int c = column + 1, r = row;
        if (!ref.isEmpty() && (!parseAddress(ref, c, r) || r != row || c <= column))
            damaged(s("单元格地址“%1”不对").arg(ref));
        if (c >= maxColumns)
            damaged(s("单元格地址“%1”不对").arg(ref));
        column = c;
        const QString address = cellAddress(c, r);
        const QString type = x.attr("t");
        // A missing `s` becomes 0, which is the first xf of cellXfs.
        const int style = x.attr("s").toInt();
        bool formula = false, hasValue = false;
        QString value;
        while (x.next() && !x.ends("c")) {
            if (x.starts("f")) {
                formula = true;
                x.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (x.starts("v")) {
                value = x.readElementText(QXmlStreamReader::IncludeChildElements);
                hasValue = true;
            } else if (x.starts("is")) {
                value = x.textUntil("is");
                hasValue = true;
            }
        }
        // Only the value the spreadsheet program stored is used, since formulas are not evaluated
        // here. A "str" formula may store empty text; other formulas must store a value that is
        // not empty.
        if (formula && (!hasValue || (value.isEmpty() && type != QLatin1String("str"))))
            refuse(s("单元格 %1 是公式，但文件里没有它算出的值。请在电子表格程序中打开、重新计算并保存，或把公式换成值。").arg(address));
        if (!hasValue)
            continue;
        QVariant cell;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= shared.size())
                damaged(s("单元格 %1 指向不存在的文字").arg(address));
            cell = shared[index];
        } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str")) {
            cell = value;
        } else if (type == QLatin1String("b")) {
            cell = value == QLatin1String("1") ? s("y") : QString();
        } else if (type == QLatin1String("e")) {
            refuse(s("单元格 %1 是错误值 %2，请先在电子表格程序中改正。").arg(address, value));
        } else if (type == QLatin1String("d")) {
            const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
            if (!date.isValid())
                damaged(s("单元格 %1 的日期“%2”不对").arg(address, value));
            cell = date;
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            if (value.trimmed().isEmpty())
                continue;
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok || !std::isfinite(number))
                damaged(s("单元格 %1 的数字“%2”不对").arg(address, value));
            // An out-of-range style index, or a missing styles part, leaves the number as a
            // double.
            cell = style >= 0 && style < dated.size() && dated[style] ? serialToDate(number, from1904, address) : QVariant(number);
        } else {
            damaged(s("单元格 %1 的类型“%2”不认识").arg(address, type));
        }
        // Empty text, such as a false boolean, adds no cell, so it does not stretch the row with
        // padding.
        if (cell.typeId() == QMetaType::QString && cell.toString().isEmpty())
            continue;
        checkRowCount(qsizetype(row) + 1);
        while (sheet.rows.size() <= row)
            sheet.rows.append(Row());
        Row &target = sheet.rows[row];
        // This counts the cell together with the nulls that pad before it. For example, a row of 2
        // cells getting a value at column 5 adds 4 to the count.
        cells += c + 1 - target.size();
        checkCellCount(cells);
        while (target.size() < c)
            target.append(QVariant());
        target.append(cell);
    }
    trim(sheet);
    return sheet;
}

Sheet readFile(const QString &fileName, const QString &sheetName)
{
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile())
        refuse(s("文件“%1”不存在。").arg(fileName));
    if (file.size() > maxBytes)
        refuse(s("文件“%1”大于%2 MB，请分成几个文件导入。").arg(fileName).arg(maxBytes / (1024 * 1024)));
    if (!file.open(QIODevice::ReadOnly))
        refuse(s("文件“%1”无法打开：%2").arg(fileName, file.errorString()));
    // At most maxBytes + 1 bytes are read. A file that grew after the size check is still refused
    // by the size test in readXlsx or readCsv, not cut off quietly.
    const QByteArray bytes = file.read(maxBytes + 1);
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm"))
        return readXlsx(bytes, sheetName);
    // Files ending in .txt and .tsv are read as CSV; the separator is then chosen from the first
    // line, not from the file name.
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("txt") || suffix == QLatin1String("tsv")) {
        if (!sheetName.isEmpty())
            refuse(s("CSV 文件没有工作表，不能指定工作表名。"));
        return readCsv(bytes);
    }
    if (suffix == QLatin1String("xls"))
        refuse(s("不能读旧的 .xls 文件：请在电子表格程序中另存为 .xlsx 或 .csv 再导入。"));
    refuse(s("只能导入 .xlsx 或 .csv 文件。"));
}

QString cellAddress(int column, int row)
{
    QString letters;
    // This is a base-26 system with no zero digit. Column 27 gives c = 28, which adds 'B', then c
    // = 1, which adds 'A', so the result is "AB1" for row 0.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

QString cellText(const QVariant &cell)
{
    switch (cell.typeId()) {
    case QMetaType::Double: {
        const double d = cell.toDouble();
        // Whole numbers below 1e15 in size are printed through qint64, so 3.0 shows as "3". Other
        // numbers use 15 significant digits, so a sum such as 0.1 + 0.2 shows as "0.3".
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::QDate:
        return cell.toDate().toString(Qt::ISODate);
    default:
        return cell.toString().trimmed();
    }
}

} // namespace sheets
