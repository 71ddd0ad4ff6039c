#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// Spreadsheets read back: a .csv or .xlsx file as rows of cells, for the imports. A cell is null (empty),
// a QString (text), a double (a number of a spreadsheet) or a QDate (a date of a spreadsheet); every cell
// of a .csv is text. Trailing empty cells of a row and trailing empty rows are dropped.
//
// What cannot be read is refused with DbError and a Chinese text that says why: a file larger than
// maxBytes, a sheet of more than maxRows rows after its title row or more than maxCells cells, a .csv that is neither UTF-8 nor GBK
// (nor UTF-16 with its byte order mark), an unclosed quote, a damaged or truncated .xlsx, XML with a
// document type (entity expansion), a part that unpacks to more than maxPartBytes, a formula cell
// without a value kept by the spreadsheet program (named by its cell address), a sheet name that is not
// in the workbook. Never a crash, whatever the bytes.
namespace sheets {

constexpr qint64 maxBytes = 20 * 1024 * 1024;
constexpr int maxRows = 50000;               // rows after the title row
constexpr qint64 maxPartBytes = 200 * 1024 * 1024; // one unpacked part of a workbook
constexpr int maxColumns = 16384;            // as many as a spreadsheet program has
constexpr qint64 maxCells = 5000000;         // cells of a sheet, empty ones before a value included

using Row = QList<QVariant>;

struct Sheet
{
    QString name; // the .xlsx sheet's name; empty for a .csv
    QList<Row> rows;
};

// By the name's ending (.csv, .txt: text; .xlsx: a workbook); `sheetName` empty: the first sheet.
Sheet readFile(const QString &fileName, const QString &sheetName = {});
// The bytes of a text file: UTF-8 with or without its byte order mark, GBK, or UTF-16 with its mark; the
// fields separated by commas, or by tabs when the first line has more tabs than commas.
Sheet readCsv(const QByteArray &bytes);
Sheet readXlsx(const QByteArray &bytes, const QString &sheetName = {});

// A cell's address as a spreadsheet program shows it: column 0, row 0 is "A1".
QString cellAddress(int column, int row);
// A cell as text: numbers without a needless ".0" or exponent, dates as YYYY-MM-DD, text trimmed.
QString cellText(const QVariant &cell);

} // namespace sheets
