#pragma once

#include <QString>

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
