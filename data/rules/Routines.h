#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <utility>

// Shared routines every form may call; none of them shows a message.

QDate FirstDayOfMonth(const QDate &d);
QDate LastDayOfMonth(const QDate &d);
// The first and last day of a month.
std::pair<QDate, QDate> monthBounds(int year, int month);

// A date as either engine gives it: a date, a date and time, or ISO text (its first ten characters); an
// invalid date for anything else.
QDate dateValue(const QVariant &v);

// Converts like a signed 32-bit decimal number: leading blanks and one sign allowed, nothing after the
// digits. Returns false when the text does not convert.
bool toInt32(const QString &text, int &value);

// A whole number from 1 to 2147483647 written in plain ASCII digits (no sign, no blanks).
bool IsPositiveInteger(const QString &text);

// A ticket number: exactly ten ASCII digits, not all zero (see TicketNumber.h).
bool isTicketNumber(const QString &text);

// Copies `source` over `target` (created, or truncated when it exists) and flushes it to the disk.
// Throws DbError when a file cannot be opened, created or copied; a target already created stays.
void copyDatabaseFile(const QString &source, const QString &target);
