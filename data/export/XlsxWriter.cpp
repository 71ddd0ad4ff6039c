#include "data/export/XlsxWriter.h"

#include "data/export/CsvWriter.h"
#include "data/engine/DbError.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <xlsxwriter.h>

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
                } else if (rc.type == ResultColumn::Type::Date && v.typeId() == QMetaType::QDate) {
                    const QDate d = v.toDate();
                    lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
                    check(worksheet_write_datetime(ws, row, col, &dt, columnFormat[k]), fileName);
                } else {
                    const QString text = totals ? table.totalsText(c) : table.text(r, c);
                    check(worksheet_write_string(ws, row, col, text.toUtf8().constData(), nullptr), fileName);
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
