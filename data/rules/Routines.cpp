/*
 * Date helpers, strict integer parsing, the ticket number test and a file copy for the forms.
 * toInt32 is the one number parser: IsPositiveInteger narrows it to plain digits, and
 * isTicketNumber defers to parseTicketNumber. copyDatabaseFile copies in 1 MB pieces and ends with
 * an fsync, so the copy has been handed to the disk before it returns.
 */
#include "data/rules/Routines.h"

#include "data/engine/DbError.h"
#include "data/rules/TicketNumber.h"

#include <QDateTime>
#include <QFile>
#include <unistd.h>

QDate FirstDayOfMonth(const QDate &d) { return QDate(d.year(), d.month(), 1); }

QDate LastDayOfMonth(const QDate &d) { return QDate(d.year(), d.month(), d.daysInMonth()); }

std::pair<QDate, QDate> monthBounds(int year, int month)
{
    const QDate first(year, month, 1);
    return {first, LastDayOfMonth(first)};
}

QDate dateValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate();
    case QMetaType::QDateTime:
        return v.toDateTime().date();
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Keeps the yyyy-MM-dd part of text that has a time after it.
        return QDate::fromString(v.toString().left(10), Qt::ISODate);
    default:
        return {};
    }
}

bool toInt32(const QString &text, int &value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // An empty text, blanks only or a lone sign stops here; a blank after the digits fails the
    // digit test below.
    if (i == n)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
        // The cap is the magnitude of the lowest int, so "-2147483648" is accepted and
        // "2147483648" fails only at the range test after the sign. It also keeps a long run of
        // digits from overflowing v.
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool IsPositiveInteger(const QString &text)
{
    // Plain digits only: a quantity typed as "+7" or " 7" is a typing slip, not a number.
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    int v = 0;
    // "0" and "000" pass the digit test but fail v > 0.
    return toInt32(text, v) && v > 0;
}

bool isTicketNumber(const QString &text) { return parseTicketNumber(text).has_value(); }

void copyDatabaseFile(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法读取文件%1：%2").arg(source, in.errorString()));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DbError(QStringLiteral("无法创建文件%1：%2").arg(target, out.errorString()));
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // read() gives an empty piece both at an error and when nothing is left, so the error
        // state tells the two apart.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw DbError(QStringLiteral("无法读取文件%1：%2").arg(source, in.errorString()));
        if (out.write(chunk) != chunk.size())
            throw DbError(QStringLiteral("无法写入文件%1：%2").arg(target, out.errorString()));
    }
    // flush() hands Qt's buffer to the file and fsync() asks the system to put that file on the
    // disk; either failing is reported as a write failure.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        throw DbError(QStringLiteral("无法写入文件%1：%2").arg(target, out.errorString()));
}
