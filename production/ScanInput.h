#pragma once

#include <QString>

// What a barcode reader sends: ten ASCII digits. The hand-entry desk takes such a text in its quantity
// edit for a ticket read at the wrong desk, never for a number of pieces.
namespace piecework {
bool looksLikeTicket(const QString &text);
}
