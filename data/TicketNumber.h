#pragma once

#include <QString>
#include <optional>

// A ticket number is 10 digits: the step number in 3, then the bundle number in 7, zero-filled.
struct TicketParts
{
    int step = 0;
    int bundle = 0;
};

// Empty when either part does not fit its field (such a ticket prints with an empty barcode).
QString composeTicketNumber(int step, int bundle);

// Splits a text that passed IsTicketNumber: the first 3 characters and the last 7.
TicketParts splitTicketNumber(const QString &number);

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
