#include "data/export/ResultTable.h"

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/engine/ErrorText.h"
#include "data/rules/Routines.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QSqlRecord>
#include <cmath>
#include <optional>

namespace {

// A decimal number written out: the sign, every digit without the point, and how many of them follow the
// point. Rounding and adding work on the digits, so no value passes through a binary float here.
struct Decimal
{
    bool negative = false;
    QByteArray digits; // at least one digit more than `scale`
    int scale = 0;

    int intDigits() const { return int(digits.size()) - scale; }
    bool isZero() const
    {
        for (char c : digits)
            if (c != '0')
                return false;
        return true;
    }
};

std::optional<Decimal> parseDecimal(QByteArrayView text)
{
    Decimal d;
    qsizetype i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        d.negative = text[i++] == '-';
    bool seenPoint = false;
    bool seenDigit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            d.digits += c;
            seenDigit = true;
            if (seenPoint)
                ++d.scale;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (!seenDigit)
        return std::nullopt;
    if (d.intDigits() < 1)
        d.digits.prepend(QByteArray(1 - d.intDigits(), '0'));
    return d;
}

// The exact decimal a value stands for. A double stands for the shortest decimal that reads back as the
// same double: the value the engine was given, not the binary fraction it keeps.
std::optional<Decimal> toDecimal(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return parseDecimal(QByteArray::number(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return parseDecimal(QByteArray::number(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!qIsFinite(d))
            return std::nullopt;
        return parseDecimal(QByteArray::number(d, 'f', QLocale::FloatingPointShortest));
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return parseDecimal(v.toString().trimmed().toLatin1());
    default:
        return std::nullopt;
    }
}

// Half away from zero, as the engines' round() and the user's arithmetic do.
Decimal rounded(Decimal d, int scale)
{
    if (d.scale <= scale) {
        d.digits.append(QByteArray(scale - d.scale, '0'));
        d.scale = scale;
        return d;
    }
    const qsizetype keep = d.digits.size() - (d.scale - scale);
    const bool up = d.digits[keep] >= '5';
    d.digits.truncate(keep);
    d.scale = scale;
    if (up) {
        qsizetype i = keep - 1;
        for (; i >= 0 && d.digits[i] == '9'; --i)
            d.digits[i] = '0';
        if (i >= 0)
            ++d.digits[i];
        else
            d.digits.prepend('1');
    }
    return d;
}

QString formatted(const Decimal &d)
{
    qsizetype lead = 0;
    while (lead < d.intDigits() - 1 && d.digits[lead] == '0')
        ++lead;
    QByteArray out;
    if (d.negative && !d.isZero())
        out += '-';
    out += d.digits.mid(lead, d.intDigits() - lead);
    if (d.scale > 0)
        out += '.' + d.digits.right(d.scale);
    return QString::fromLatin1(out);
}

// What toDecimal gives, rounded to 4 places for money, as a count of the last place's units, where that is
// sure without writing the digits out: an integer, or for money a double within a thousandth of a unit of a
// whole ten-thousandth and far inside a double's precision (the shortest decimal that reads back as it
// then rounds to that very ten-thousandth). Nothing otherwise: the caller adds the digits.
std::optional<qint64> exactUnits(const QVariant &v, bool money)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
        const qint64 n = v.toLongLong();
        if (!money)
            return n;
        if (n > -(qint64(1) << 40) && n < (qint64(1) << 40))
            return n * 10000;
        return std::nullopt;
    }
    case QMetaType::Double: {
        if (!money)
            return std::nullopt;
        const double scaled = v.toDouble() * 10000.0;
        if (!(std::fabs(scaled) < 1e12))
            return std::nullopt; // also NaN and the infinities
        const double whole = std::nearbyint(scaled);
        if (std::fabs(scaled - whole) >= 1e-3)
            return std::nullopt;
        return qint64(whole);
    }
    default:
        return std::nullopt;
    }
}

// `units` of the `scale`-th decimal place.
Decimal fromUnits(qint64 units, int scale)
{
    Decimal d;
    d.negative = units < 0;
    quint64 n = d.negative ? quint64(-(units + 1)) + 1 : quint64(units);
    do {
        d.digits.prepend(char('0' + int(n % 10)));
        n /= 10;
    } while (n != 0);
    d.scale = scale;
    if (d.intDigits() < 1)
        d.digits.prepend(QByteArray(1 - d.intDigits(), '0'));
    return d;
}

// |a| compared with |b|, both of one scale: <0, 0 or >0.
int compareMagnitude(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char x = i < n - a.size() ? '0' : a[i - (n - a.size())];
        const char y = i < n - b.size() ? '0' : b[i - (n - b.size())];
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

Decimal sum(Decimal a, Decimal b)
{
    const int scale = std::max(a.scale, b.scale);
    a = rounded(a, scale); // only pads: nothing is cut
    b = rounded(b, scale);
    if (compareMagnitude(a.digits, b.digits) < 0)
        std::swap(a, b); // |a| >= |b|
    const bool subtract = a.negative != b.negative;
    QByteArray out(a.digits.size() + 1, '0');
    int carry = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const qsizetype ia = a.digits.size() - 1 - i, ib = b.digits.size() - 1 - i;
        const int x = ia >= 0 ? a.digits[ia] - '0' : 0;
        const int y = ib >= 0 ? b.digits[ib] - '0' : 0;
        int r = subtract ? x - y - carry : x + y + carry;
        carry = subtract ? (r < 0 ? 1 : 0) : r / 10;
        r = subtract ? (r + 10) % 10 : r % 10;
        out[out.size() - 1 - i] = char('0' + r);
    }
    // Leading zeros dropped (one digit stays before the point): a running total keeps the width of its
    // value, not one more digit per row added.
    qsizetype lead = 0;
    while (lead < out.size() - scale - 1 && out[lead] == '0')
        ++lead;
    return Decimal{a.negative, out.mid(lead), scale};
}

} // namespace

Qt::Alignment ResultColumn::alignment() const
{
    return (isNumeric() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

ResultTable::ResultTable(QList<ResultColumn> columns) : m_columns(std::move(columns)) {}

ResultTable ResultTable::fromQuery(const Db &db, const QString &sql, const QVariantList &binds,
                                   QList<ResultColumn> columns)
{
    ResultTable table(std::move(columns));
    QSqlQuery q = db.exec(sql, binds);
    const int given = q.record().count();
    if (given != table.columnCount())
        throw DbError(QStringLiteral("查询给出%1列，结果表有%2列。").arg(given).arg(table.columnCount()));
    while (q.next()) {
        Row row;
        row.reserve(given);
        for (int c = 0; c < given; ++c)
            row << q.value(c);
        table.addRow(std::move(row));
    }
    if (q.lastError().isValid())
        throw DbError(errortext::userText(q.lastError(), db.dialect().engine(), db.databaseFile()));
    return table;
}

int ResultTable::columnIndex(const QString &name) const
{
    for (int c = 0; c < columnCount(); ++c)
        if (m_columns[c].name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

ResultTable::Row ResultTable::normalised(Row values) const
{
    values.resize(m_columns.size());
    for (int c = 0; c < columnCount(); ++c) {
        QVariant &v = values[c];
        if (v.isNull())
            continue;
        switch (m_columns[c].type) {
        case ResultColumn::Type::Date:
            if (const QDate d = dateValue(v); d.isValid())
                v = d;
            break;
        case ResultColumn::Type::Integer:
            if (v.typeId() == QMetaType::QString) {
                bool ok = false;
                const qlonglong n = v.toString().toLongLong(&ok);
                if (ok)
                    v = n;
            }
            break;
        default:
            break;
        }
    }
    return values;
}

void ResultTable::addRow(Row values) { m_rows << normalised(std::move(values)); }

void ResultTable::sortRows(const std::function<bool(const Row &, const Row &)> &less)
{
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
}

void ResultTable::setTotals(const QString &label, Row values, int labelColumn)
{
    m_hasTotals = true;
    m_totalsLabel = label;
    m_labelColumn = labelColumn;
    m_totals = normalised(std::move(values));
}

void ResultTable::sumTotals(const QString &label, const QStringList &columnNames, int labelColumn)
{
    Row totals(m_columns.size());
    for (const QString &name : columnNames) {
        const int c = columnIndex(name);
        if (c < 0 || !m_columns[c].isNumeric())
            continue;
        const bool money = m_columns[c].type == ResultColumn::Type::Money;
        const int scale = money ? 4 : 0;
        Decimal total = *parseDecimal("0");
        qint64 units = 0; // the values that are whole units of `scale`, added as integers
        bool anyUnits = false;
        for (const Row &r : std::as_const(m_rows)) {
            if (const std::optional<qint64> u = exactUnits(r[c], money)) {
                qint64 next = 0;
                if (__builtin_add_overflow(units, *u, &next)) {
                    total = sum(total, fromUnits(units, scale)); // written out before it would wrap round
                    next = *u;
                }
                units = next;
                anyUnits = true;
            } else if (const std::optional<Decimal> d = toDecimal(r[c])) {
                total = sum(total, money ? rounded(*d, 4) : *d); // money as the database keeps it
            }
        }
        if (anyUnits)
            total = sum(total, fromUnits(units, scale));
        totals[c] = formatted(total); // exact text; a whole number becomes qlonglong when it fits
    }
    setTotals(label, std::move(totals), labelColumn);
}

void ResultTable::clearTotals()
{
    m_hasTotals = false;
    m_totalsLabel.clear();
    m_labelColumn = 0;
    m_totals.clear();
}

QString ResultTable::totalsText(int column) const
{
    if (!m_hasTotals)
        return {};
    if (column == m_labelColumn)
        return m_totalsLabel;
    return displayText(m_columns[column], m_totals.value(column));
}

QString ResultTable::displayText(const ResultColumn &column, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (column.type) {
    case ResultColumn::Type::Integer:
    case ResultColumn::Type::Decimal:
    case ResultColumn::Type::Money: {
        std::optional<Decimal> d = toDecimal(value);
        if (!d)
            return value.toString();
        if (column.type == ResultColumn::Type::Money)
            d = rounded(*d, 4); // the value as the database keeps it, then as the column shows it
        const Decimal shown = rounded(*d, column.type == ResultColumn::Type::Integer ? 0 : std::max(0, column.scale));
        if (!column.trimmed)
            return formatted(shown);
        if (shown.isZero())
            return {};
        QString text = formatted(shown);
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        if (text.startsWith(QLatin1String("0.")))
            text.remove(0, 1);
        else if (text.startsWith(QLatin1String("-0.")))
            text.remove(1, 1);
        return text;
    }
    case ResultColumn::Type::Percent: {
        const std::optional<Decimal> d = toDecimal(value);
        return d ? formatted(rounded(*d, 0)) + QLatin1Char('%') : value.toString();
    }
    case ResultColumn::Type::Flag: {
        bool ok = false;
        const double v = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
        if (value.typeId() == QMetaType::QString && !ok)
            return value.toString().compare(QLatin1String("y"), Qt::CaseInsensitive) == 0 ? QStringLiteral("y") : QString();
        return ok && v != 0 ? QStringLiteral("y") : QString();
    }
    case ResultColumn::Type::Date: {
        const QDate d = dateValue(value);
        return d.isValid() ? d.toString(QStringLiteral("yyyy-M-d")) : value.toString();
    }
    case ResultColumn::Type::Text:
        break;
    }
    return value.toString();
}
