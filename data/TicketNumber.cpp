#include "TicketNumber.h"

#include "Routines.h"

QString composeTicketNumber(int step, int bundle)
{
    if (step < 0 || step > 999 || bundle < 0 || bundle > 9999999)
        return {};
    return QStringLiteral("%1%2").arg(step, 3, 10, QLatin1Char('0')).arg(bundle, 7, 10, QLatin1Char('0'));
}

TicketParts splitTicketNumber(const QString &number)
{
    TicketParts p;
    toInt32(number.left(3), p.step);
    toInt32(number.right(7), p.bundle);
    return p;
}
