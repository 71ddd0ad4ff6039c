// The spreadsheet reader: any bytes, read as a workbook and as text, are rows or a refusal with its reason,
// never a crash, a hang or a sheet beyond the limits; a cell's text and address are always made.
#include "data/engine/DbError.h"
#include "data/export/SheetReader.h"
#include "tests/fuzz/FuzzKit.h"

namespace {

void check(const sheets::Sheet &sheet)
{
    if (sheet.rows.size() > qsizetype(sheets::maxRows) + 1)
        abort();
    for (int r = 0; r < sheet.rows.size(); ++r) {
        if (sheet.rows[r].size() > sheets::maxColumns)
            abort();
        for (int c = 0; c < sheet.rows[r].size(); ++c) {
            (void)sheets::cellText(sheet.rows[r][c]);
            if (sheets::cellAddress(c, r).isEmpty())
                abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzkit::bytes(data, size);
    for (const QString &sheet : {QString(), QStringLiteral("数量")}) {
        try {
            check(sheets::readXlsx(bytes, sheet));
        } catch (const DbError &e) {
            if (e.text().isEmpty())
                abort(); // a refusal always says why
        }
    }
    try {
        check(sheets::readCsv(bytes));
    } catch (const DbError &e) {
        if (e.text().isEmpty())
            abort();
    }
    return 0;
}
