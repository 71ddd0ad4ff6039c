#include "production/ScanInput.h"

namespace piecework {

bool looksLikeTicket(const QString &text)
{
    if (text.size() != 10)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace piecework
