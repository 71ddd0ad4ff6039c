/*
 * Encodes text as a Code 128 symbol through zint's vector output and converts zint's rectangles
 * into bar positions measured in modules. Each call creates and deletes its own zint symbol. On
 * failure, whether in creating the symbol or in encoding, the bars stay empty and `error` gives
 * the reason, including zint's own message text.
 */
#include "output/Barcode.h"

#include <zint.h>

BarcodeBars code128(const QString &data)
{
    BarcodeBars out;
    zint_symbol *symbol = ZBarcode_Create();
    if (!symbol) {
        out.error = QStringLiteral("条码无法生成：内存不足。");
        return out;
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0; // the text under the bars is the report's own component
    // zint receives the text as UTF-8 bytes, with an explicit length.
    const QByteArray bytes = data.toUtf8();
    const int status = ZBarcode_Encode_and_Buffer_Vector(symbol, reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                         int(bytes.size()), 0);
    // Only statuses at or above ZINT_ERROR refuse the data; a lower warning status still returns
    // bars.
    if (status >= ZINT_ERROR || !symbol->vector) {
        out.error = QStringLiteral("条码“%1”无法生成：%2").arg(data, QString::fromLatin1(symbol->errtxt));
    } else {
        // At scale 1 zint draws one module as 2 units.
        constexpr double unitsPerModule = 2.0;
        // Walks zint's linked list of rectangles; a rectangle at x 20 and 4 units wide becomes a
        // bar at module 10, 2 modules wide.
        for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
            out.bars.append({r->x / unitsPerModule, r->width / unitsPerModule});
        out.width = symbol->vector->width / unitsPerModule;
    }
    // Reached on both the error and the success path, so the symbol is always freed after it is
    // created.
    ZBarcode_Delete(symbol);
    return out;
}
