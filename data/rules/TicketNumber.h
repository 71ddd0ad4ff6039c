#pragma once

#include <QString>
#include <optional>

// A ticket number is exactly ten ASCII digits: the step number in 3, then the bundle number in 7,
// zero-filled. The one definition: printing composes it (in C++ and, for the staging, in SQL) and scanning
// and tracing parse it by these same rules, so every ticket that prints can be scanned.
namespace ticketnumber {
constexpr int stepDigits = 3;
constexpr int bundleDigits = 7;
constexpr int maxStep = 999;
constexpr int maxBundle = 9999999;
} // namespace ticketnumber

struct TicketParts
{
    int step = 0;
    int bundle = 0;
};

// Empty when either part does not fit its field (such a ticket prints with an empty barcode).
QString composeTicketNumber(int step, int bundle);

// The parts of a ticket number: exactly ten ASCII digits, not all of them zero; nullopt otherwise (signs,
// blanks, full-width digits and other lengths are no ticket numbers).
std::optional<TicketParts> parseTicketNumber(const QString &text);

// Splits a text that passed isTicketNumber: the first 3 digits and the last 7.
TicketParts splitTicketNumber(const QString &number);

// The SQL expression of the ticket number of the step and bundle expressions given (the program's own
// column names): the same text composeTicketNumber gives, null when either part does not fit.
QString ticketNumberSql(const QString &step, const QString &bundle);

class Db;

// Where a ticket was scanned: the first scan the database returns (all empty when it was never scanned).
struct TicketTrace
{
    QString date; // yyyy-M-d
    QString worker;
    QString order;
    QString process;
};

// Traces a typed ticket number; nullopt when the text is no ticket number.
std::optional<TicketTrace> traceTicket(const Db &db, const QString &number);

// The message that shows a trace.
QString ticketTraceMessage(const QString &number, const TicketTrace &trace);
