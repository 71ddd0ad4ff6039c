/*
 * Composes and splits ten-digit ticket numbers, and looks up a ticket's first scan in vwList to
 * build the message shown for it.
 */
#include "data/TicketNumber.h"

#include "data/Database.h"
#include "data/Routines.h"

#include <QDate>

QString composeTicketNumber(int step, int bundle)
{
    // Parts out of range give empty text; step 12 and bundle 345 give "012" and "0000345", so the
    // number is "0120000345".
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

std::optional<TicketTrace> traceTicket(const Db &db, const QString &number)
{
    if (!IsTicketNumber(number))
        return std::nullopt;
    const TicketParts parts = splitTicketNumber(number);
    // The step part is bound to PorderID and the bundle part to bindID; ordering by dateD and then
    // staffID makes the first row the earliest scan.
    QSqlQuery q = db.exec(QStringLiteral("SELECT a.ProcessCode, a.dateD, b.StaffCode, a.MakeCode FROM vwList a "
                                         "JOIN objStaff b ON a.staffID = b.StaffID WHERE a.bindID = ? AND a.PorderID = ? "
                                         "ORDER BY a.dateD, a.staffID"),
                          {parts.bundle, parts.step});
    TicketTrace t;
    if (q.next()) {
        t.process = q.value(0).toString();
        const QVariant d = q.value(1);
        // dateD may arrive as a date value or as ISO text, so both are read; a value that parses
        // as neither leaves the date empty.
        const QDate date = d.typeId() == QMetaType::QDate ? d.toDate() : QDate::fromString(d.toString(), Qt::ISODate);
        t.date = date.isValid() ? date.toString(QStringLiteral("yyyy-M-d")) : QString();
        t.worker = q.value(2).toString();
        t.order = q.value(3).toString();
    }
    return t;
}

QString ticketTraceMessage(const QString &number, const TicketTrace &trace)
{
    return QStringLiteral("票号 ") + number + QStringLiteral(" 的有关信息为：\n\n生产日期：") + trace.date +
           QStringLiteral("\n职工：") + trace.worker + QStringLiteral("\n制单号：") + trace.order +
           QStringLiteral("\n工序：") + trace.process;
}
