/*
 * Composes, parses and traces ticket numbers: a zero-padded step followed by a zero-padded bundle,
 * with the widths and limits of ticketnumber. composeTicketNumber and ticketNumberSql build the
 * same text in C++ and in SQL, so numbers made by a query match numbers made here.
 * parseTicketNumber is the inverse, and traceTicket uses it to find a ticket's first record.
 */
#include "data/rules/TicketNumber.h"

#include "data/engine/Database.h"
#include "data/rules/Routines.h"

#include <QDate>

QString composeTicketNumber(int step, int bundle)
{
    using namespace ticketnumber;
    // Out of range gives an empty text rather than a number with too many digits.
    if (step < 0 || step > maxStep || bundle < 0 || bundle > maxBundle)
        return {};
    // Each part is padded on the left with zeros to its width, so the text always has stepDigits +
    // bundleDigits characters.
    return QStringLiteral("%1%2").arg(step, stepDigits, 10, QLatin1Char('0')).arg(bundle, bundleDigits, 10, QLatin1Char('0'));
}

std::optional<TicketParts> parseTicketNumber(const QString &text)
{
    using namespace ticketnumber;
    if (text.size() != stepDigits + bundleDigits)
        return std::nullopt;
    TicketParts p;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // The first stepDigits characters build the step, the rest the bundle.
        int &part = i < stepDigits ? p.step : p.bundle;
        part = part * 10 + (c - u'0');
    }
    // All zeros is refused even though both parts are in range.
    if (p.step == 0 && p.bundle == 0)
        return std::nullopt;
    return p;
}

// Text that does not parse gives a default TicketParts.
TicketParts splitTicketNumber(const QString &number) { return parseTicketNumber(number).value_or(TicketParts{}); }

QString ticketNumberSql(const QString &step, const QString &bundle)
{
    using namespace ticketnumber;
    const auto padded = [](const QString &value, int width) {
        const QString text = QStringLiteral("CAST(%1 AS TEXT)").arg(value);
        // Prefixing zeros and dropping as many characters as the value has keeps its last width
        // characters: 42 at width 4 gives '000042', and substr from 3 gives '0042'.
        return QStringLiteral("substr('%1' || %2, length(%2) + 1)").arg(QString(width, QLatin1Char('0')), text);
    };
    // With no ELSE the result is NULL when either part is out of range, as composeTicketNumber
    // gives an empty text.
    return QStringLiteral("CASE WHEN %1 BETWEEN 0 AND %3 AND %2 BETWEEN 0 AND %4 THEN %5 || %6 END")
        .arg(step, bundle)
        .arg(maxStep)
        .arg(maxBundle)
        .arg(padded(step, stepDigits), padded(bundle, bundleDigits));
}

std::optional<TicketTrace> traceTicket(const Db &db, const QString &number)
{
    if (!isTicketNumber(number))
        return std::nullopt;
    const TicketParts parts = splitTicketNumber(number);
    // The bundle is matched against bindID and the step against PorderID; the ordering makes the
    // first row the earliest date, then the lowest staffID.
    QSqlQuery q = db.exec(QStringLiteral("SELECT a.ProcessCode, a.dateD, b.StaffCode, a.MakeCode FROM vwList a "
                                         "JOIN objStaff b ON a.staffID = b.StaffID WHERE a.bindID = ? AND a.PorderID = ? "
                                         "ORDER BY a.dateD, a.staffID"),
                          {parts.bundle, parts.step});
    TicketTrace t;
    // No row gives a trace with every field empty, which differs from the nullopt returned for a
    // text that is not a ticket number.
    if (q.next()) {
        t.process = q.value(0).toString();
        const QVariant d = q.value(1);
        const QDate date = dateValue(d);
        // A date the engine gives in no form dateValue reads is shown as empty.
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
