/*
 * Tests the spreadsheet reader on CSV text and on .xlsx workbooks, checking both the values it
 * returns and the wording of each refusal it throws as DbError. The workbook cases are built in
 * memory: book() zips fixed package, workbook, shared-string and style parts around a second sheet
 * whose rows each test supplies. refusal() runs one read and returns the error text, or an empty
 * string if nothing was thrown. The last test writes a table with the program's own xlsx writer
 * and reads the file back.
 */
#include "data/engine/DbError.h"
#include "data/export/ResultTable.h"
#include "data/export/SheetReader.h"
#include "data/export/XlsxWriter.h"
#include "tests/support/TestMain.h"

#include <QDate>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

namespace {

// The literals in this file are UTF-8 bytes, so each one is decoded as UTF-8 rather than by the
// local code page.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// A workbook made part by part, as another spreadsheet program might write it.
QByteArray zipOf(const QList<QPair<const char *, QByteArray>> &parts)
{
    // The directory and the zip inside it are deleted when this function returns, so the archive
    // is read back into memory first.
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/book.xlsx")).toLocal8Bit();
    int error = 0;
    zip_t *z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QList<QByteArray> keep = {};
    for (const auto &[name, bytes] : parts) {
        // libzip reads these buffers only when zip_close writes the archive, so each part is held
        // in keep until then.
        keep.append(bytes);
        zip_source_t *src = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(z, name, src, ZIP_FL_OVERWRITE);
    }
    zip_close(z);
    QFile f(QString::fromLocal8Bit(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

const QByteArray rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                        "Target=\"xl/workbook.xml\"/></Relationships>";
const QByteArray workbook = "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                            "<sheet name=\"封面\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"数量\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
// One target is relative to xl/ and the other is absolute from the package root, so the reader
// must resolve both forms to find either sheet.
const QByteArray workbookRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";
// The second entry is split into rich-text runs plus a phonetic run; only the runs should be
// joined into the cell text.
const QByteArray shared = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<si><t>颜色\\尺码</t></si><si><r><t>藏</t></r><r><t>青</t></r><rPh><t>zang</t></rPh></si></sst>";
// cellXfs indexes the s attribute: 1 is a custom date format, 2 a custom number format with a text
// suffix, and 3 the built-in format 14, while 0 leaves numbers unformatted.
const QByteArray styles = "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
                          "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;元&quot;\"/></numFmts>"
                          "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
                          "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";

QByteArray sheetXml(const QByteArray &rows)
{
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows +
           "</sheetData></worksheet>";
}

// Sheet 1 holds only an inline string, so it is the default sheet and gives the not-found message
// a second name to list; prolog is placed in front of sheet 2's XML.
QByteArray book(const QByteArray &sheet2Rows, const QByteArray &prolog = {})
{
    return zipOf({{"_rels/.rels", rels},
                  {"xl/workbook.xml", workbook},
                  {"xl/_rels/workbook.xml.rels", workbookRels},
                  {"xl/sharedStrings.xml", shared},
                  {"xl/styles.xml", styles},
                  {"xl/worksheets/sheet1.xml", sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>封面</t></is></c></row>")},
                  {"xl/worksheets/sheet2.xml", prolog + sheetXml(sheet2Rows)}});
}

QString refusal(const std::function<void()> &read)
{
    try {
        read();
    } catch (const DbError &e) {
        return e.text();
    }
    // An empty result fails the caller's contains() check for any non-empty reason, so a read that
    // wrongly succeeds still fails the test.
    return {};
}

} // namespace

class TestSheetReader : public QObject
{
    Q_OBJECT
private slots:
    void csvEncodingsAndSeparators_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The text mixes CRLF and LF endings, a quoted comma, a doubled quote and a quoted
        // newline, so every encoding row exercises the same quoting rules.
        const QString text = s("姓名,部门\r\n张三,\"车缝,二组\"\r\n\"李\"\"四\",\"多\n行\"\n");
        QTest::newRow("utf-8") << text.toUtf8();
        QTest::newRow("utf-8 with its mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QStringEncoder gbk("GBK");
        QTest::newRow("gbk") << QByteArray(gbk.encode(text));
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        QTest::newRow("utf-16 with its mark") << QByteArray(utf16.encode(text));
        // Only separators outside quotes become tabs; the comma inside the quoted field stays, so
        // tab detection must not split on it.
        QTest::newRow("tabs") << QString(text).replace(s(",\""), s("\t\"")).replace(s("姓名,部门"), s("姓名\t部门")).replace(s("张三,"), s("张三\t")).toUtf8();
    }
    void csvEncodingsAndSeparators()
    {
        QFETCH(QByteArray, bytes);
        const sheets::Sheet sheet = sheets::readCsv(bytes);
        // The quoted newline stays inside its field and the final newline adds no empty row,
        // giving exactly three rows.
        QCOMPARE(sheet.rows.size(), 3);
        QCOMPARE(sheet.rows[0], (sheets::Row{s("姓名"), s("部门")}));
        QCOMPARE(sheet.rows[1], (sheets::Row{s("张三"), s("车缝,二组")}));
        QCOMPARE(sheet.rows[2], (sheets::Row{s("李\"四"), s("多\n行")}));
    }

    // Every refusal says why, and nothing crashes.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("workbook");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unclosed quote") << QByteArray("a,\"b\nc,d\n") << false << s("第1行的引号没有结束");
        QTest::newRow("neither utf-8 nor gbk") << QByteArray("a,\xFF\xFF\n") << false << s("既不是UTF-8也不是GBK");
        QTest::newRow("binary") << QByteArray("a\0b", 3) << false << s("不是文本文件");
        QTest::newRow("too large") << QByteArray(sheets::maxBytes + 1, 'a') << false << s("大于20 MB");
        QByteArray many = "t\n";
        for (int i = 0; i < sheets::maxRows + 1; ++i)
            many += "1\n";
        QTest::newRow("too many rows") << many << false << s("超过50000行");
        QByteArray wide;
        for (int r = 1; r <= 400; ++r)
            wide += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>1</v></c></row>";
        QTest::newRow("too many cells") << book(wide) << true << s("超过5000000个单元格");
        const QByteArray good = book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
        // Dropping the last 30 bytes cuts into the directory that closes a zip archive.
        QTest::newRow("truncated zip") << good.left(good.size() - 30) << true << s("不完整或已损坏");
        QTest::newRow("not a zip") << QByteArray("PK this is no zip") << true << s("不完整或已损坏");
        QTest::newRow("formula without value")
            << book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"><f>SUM(A1:A2)</f></c></row>") << true
            << s("单元格 B3 是公式，但文件里没有它算出的值");
        QTest::newRow("error value") << book("<row r=\"2\"><c r=\"C2\" t=\"e\"><v>#N/A</v></c></row>") << true << s("单元格 C2 是错误值 #N/A");
        // Each use of b expands to ten copies of a; the expected reason shows the declaration is
        // refused outright instead of being expanded.
        QTest::newRow("entity bomb")
            << book("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&b;</t></is></c></row>",
                    "<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>")
            << true << s("文档类型声明");
        QTest::newRow("broken xml") << book("<row r=\"1\"><c r=\"A1\"><v>1</v></row>") << true << s("不是完好的 .xlsx");
        // The shared-string part has only two entries, indices 0 and 1, so index 7 points past its
        // end.
        QTest::newRow("shared string out of range") << book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>") << true
                                                   << s("单元格 A1 指向不存在的文字");
    }
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, workbook);
        QFETCH(QString, reason);
        // The flag picks the reader; workbook rows always ask for the second sheet by name.
        const QString why = refusal([&] { workbook ? sheets::readXlsx(bytes, s("数量")) : sheets::readCsv(bytes); });
        // On failure the actual message is printed, which shows which refusal was thrown instead.
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // Shared strings (rich text, phonetic runs left out), inline strings, numbers, dates by their style, a
    // formula's kept value, the sheet by name, cells placed by their addresses.
    void workbookCells()
    {
        const QByteArray bytes = book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>M</t></is></c></row>"
                                      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"C2\"><v>120</v></c><c r=\"D2\" s=\"2\"><v>0.35</v></c>"
                                      "<c r=\"E2\"><f>C2*2</f><v>240</v></c></row>"
                                      "<row r=\"4\"><c r=\"A4\" s=\"1\"><v>46037</v></c><c r=\"B4\" s=\"3\"><v>59</v></c><c r=\"C4\" t=\"b\"><v>1</v></c></row>");
        const sheets::Sheet sheet = sheets::readXlsx(bytes, s("数量"));
        QCOMPARE(sheet.name, s("数量"));
        // Row 3 is absent from the XML, yet the result still has four rows, so placement follows
        // each row's r attribute.
        QCOMPARE(sheet.rows.size(), 4);
        // B1 has no cell, so a null QVariant fills the gap before C1.
        QCOMPARE(sheet.rows[0], (sheets::Row{s("颜色\\尺码"), QVariant(), s("M")}));
        // D2 uses a custom format that is not a date, so it stays the number 0.35; E2 gives the
        // formula's stored value rather than recomputing it.
        QCOMPARE(sheet.rows[1], (sheets::Row{s("藏青"), QVariant(), 120.0, 0.35, 240.0}));
        QVERIFY(sheet.rows[2].isEmpty());
        // A4 becomes a date through the custom format at style 1 and B4 through built-in format
        // 14; serial 59 sits just before the nonexistent 1900 leap day of the spreadsheet
        // calendar, a boundary the conversion must handle.
        QCOMPARE(sheet.rows[3], (sheets::Row{QDate(2026, 1, 15), QDate(1900, 2, 28), s("y")}));
        // With no name given, the first sheet listed in the workbook is read.
        QCOMPARE(sheets::readXlsx(bytes).name, s("封面"));
        // The refusal lists the existing sheets in workbook order.
        QVERIFY(refusal([&] { sheets::readXlsx(bytes, s("尺码")); }).contains(s("没有名为“尺码”的工作表（有：封面、数量）")));
        QCOMPARE(sheets::cellText(0.35), s("0.35"));
        // A whole-valued double is written without a fractional part.
        QCOMPARE(sheets::cellText(120.0), s("120"));
        // Column and row are zero-based: columns 0 to 25 are A to Z, 26 is AA, 27 is AB, and row 9
        // is written as 10.
        QCOMPARE(sheets::cellAddress(27, 9), s("AB10"));
    }

    // The program's own spreadsheet export reads back cell for cell.
    void ownExport()
    {
        ResultTable table({ResultColumn::text(s("a"), s("姓名")), ResultColumn::date(s("b"), s("生日")),
                           ResultColumn::money(s("c"), s("能力工资"), 4), ResultColumn::integer(s("d"), s("组别"))});
        table.addRow({s("张三"), QDate(1990, 3, 1), 2200.5, 3});
        table.addRow({s("李四"), QVariant(), QVariant(), 0});
        QTemporaryDir dir;
        const QString file = dir.filePath(s("out.xlsx"));
        QVERIFY(xlsx::write(table, xlsx::wholeTable(table), file));
        const sheets::Sheet sheet = sheets::readFile(file);
        // One header row of column titles followed by the two data rows.
        QCOMPARE(sheet.rows.size(), 3);
        QCOMPARE(sheet.rows[0], (sheets::Row{s("姓名"), s("生日"), s("能力工资"), s("组别")}));
        // Numbers come back from the workbook as doubles, so the integer column compares as 3.0.
        QCOMPARE(sheet.rows[1], (sheets::Row{s("张三"), QDate(1990, 3, 1), 2200.5, 3.0}));
        // Empty date and money cells read back as null values, while the integer zero stays 0.0.
        QCOMPARE(sheet.rows[2], (sheets::Row{s("李四"), QVariant(), QVariant(), 0.0}));
    }
};

QORVEL_TEST_MAIN(TestSheetReader)
#include "tst_sheetreader.moc"
