/*
 * Gives each import its shared steps. Columns finds each Field's column by comparing normalised
 * titles. The parse functions turn one cell into a checked value, or a refusal text, held in
 * Parsed. Outcome gathers one Verdict per row and renders them as counts, a summary line and a
 * ResultTable. For an empty cell a parser returns a Parsed with both value and error empty, so
 * callers can tell "not given" from "wrong". shown writes stored values back in short forms for
 * the old → new details.
 */
#include "data/export/ImportKit.h"

#include "data/rules/Gbk.h"

#include <QRegularExpression>

#include <cmath>

namespace importing {

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

QString kindText(Kind kind)
{
    switch (kind) {
    case Kind::New:
        return s("新增");
    case Kind::Changed:
        return s("修改");
    case Kind::Unchanged:
        return s("不变");
    case Kind::Refused:
        break;
    }
    // Refused, and any value outside the enum, both fall through to 拒绝.
    return s("拒绝");
}

int Outcome::count(Kind kind) const
{
    return int(std::count_if(verdicts.begin(), verdicts.end(), [&](const Verdict &v) { return v.kind == kind; }));
}

ResultTable Outcome::table() const
{
    ResultTable t({ResultColumn::integer(QStringLiteral("line"), s("行")), ResultColumn::text(QStringLiteral("item"), s("内容")),
                   ResultColumn::text(QStringLiteral("verdict"), s("结果")), ResultColumn::text(QStringLiteral("detail"), s("说明"))});
    for (const Verdict &v : verdicts)
        t.addRow({v.line > 0 ? QVariant(v.line) : QVariant(), v.item, kindText(v.kind), v.detail});
    return t;
}

QString Outcome::summary() const
{
    QString text = s("新增 %1，修改 %2，不变 %3，拒绝 %4")
                       .arg(count(Kind::New))
                       .arg(count(Kind::Changed))
                       .arg(count(Kind::Unchanged))
                       .arg(count(Kind::Refused));
    if (!added.isEmpty())
        text += s("；加入登记：%1").arg(added.join(s("、")));
    return text;
}

QString normalisedTitle(const QString &text)
{
    // Blanks are dropped after lowering, as are ASCII and full-width colons, asterisks and both
    // kinds of parentheses. So "单价（元）:" and "单价元" compare equal.
    static const QRegularExpression noise(QStringLiteral("[\\s:：*（）()]"));
    QString t = text.toLower();
    t.remove(noise);
    return t;
}

bool isTitle(const QString &text, const Field &field)
{
    const QString t = normalisedTitle(text);
    return std::any_of(field.titles.begin(), field.titles.end(), [&](const QString &title) { return normalisedTitle(title) == t; });
}

Columns::Columns(const sheets::Row &titles, const QList<Field> &fields)
{
    for (const Field &f : fields) {
        int at = -1;
        // The first matching column wins. A field with no match keeps -1, and two fields may end
        // up on the same column.
        for (int c = 0; c < titles.size() && at < 0; ++c)
            if (isTitle(sheets::cellText(titles[c]), f))
                at = c;
        m_at.append({QString::fromLatin1(f.key), at});
    }
}

int Columns::at(const char *key) const
{
    for (const auto &[name, at] : m_at)
        if (name == QLatin1String(key))
            return at;
    return -1;
}

int Columns::found() const
{
    return int(std::count_if(m_at.begin(), m_at.end(), [](const auto &p) { return p.second >= 0; }));
}

QVariant Columns::cell(const sheets::Row &row, const char *key) const
{
    const int c = at(key);
    // A row shorter than the title row gives a null cell, not an out-of-range read.
    return c >= 0 && c < row.size() ? row[c] : QVariant();
}

QString Columns::text(const sheets::Row &row, const char *key) const { return sheets::cellText(cell(row, key)); }

Parsed integer(const QVariant &cell, const QString &caption, bool mayBeNegative)
{
    // Thousands commas are removed first, so "1,234" reads as 1234. The bounds of ±2147483647 keep
    // the value within a 32-bit int, leaving out -2147483648.
    const QString t = sheets::cellText(cell).remove(QLatin1Char(','));
    if (t.isEmpty())
        return {};
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v > 2147483647 || v < -2147483647)
        return {{}, s("“%1”不是整数：%2").arg(caption, t)};
    if (v < 0 && !mayBeNegative)
        return {{}, s("“%1”不能是负数：%2").arg(caption, t)};
    return {v, {}};
}

Parsed number(const QVariant &cell, const QString &caption)
{
    QString t = sheets::cellText(cell).remove(QLatin1Char(','));
    // One leading yen sign, half- or full-width, is cut together with any blanks after it.
    if (t.startsWith(QChar(u'¥')) || t.startsWith(QChar(u'￥')))
        t = t.mid(1).trimmed();
    if (t.isEmpty())
        return {};
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !plain.match(t).hasMatch() || !std::isfinite(v))
        return {{}, s("“%1”不是数字：%2").arg(caption, t)};
    if (v < 0)
        return {{}, s("“%1”不能是负数：%2").arg(caption, t)};
    // The bound equals 2147483647 ten-thousandths, the same limit integer() uses, scaled by four
    // places.
    if (v > 214748.3647)
        return {{}, s("“%1”太大：%2").arg(caption, t)};
    // Rounding to four places and comparing finds a fifth decimal. 1.23456 rounds to 1.2346, is
    // 0.00004 off and is refused; 1.2345 passes as itself.
    const double rounded = std::round(v * 10000) / 10000;
    if (std::fabs(rounded - v) > 1e-9)
        return {{}, s("“%1”最多4位小数：%2").arg(caption, t)};
    return {rounded, {}};
}

Parsed date(const QVariant &cell, const QString &caption)
{
    // A cell the sheet already read as a date is taken as it is.
    if (cell.typeId() == QMetaType::QDate)
        return {cell.toDate(), {}};
    const QString t = sheets::cellText(cell);
    if (t.isEmpty())
        return {};
    // Accepts 2026-3-15, 2026/03/15, 2026.3.15 and 2026年3月15日. The separators may even be mixed,
    // as in 2026-3/15. QDate refuses a day that does not exist, such as 2026-2-30.
    static const QRegularExpression form(QStringLiteral("^(\\d{4})[-/.年](\\d{1,2})[-/.月](\\d{1,2})日?$"));
    const auto m = form.match(t);
    const QDate d = m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
    if (!d.isValid())
        return {{}, s("“%1”不是日期（应写作 2026-3-15）：%2").arg(caption, t)};
    return {d, {}};
}

Parsed flag(const QVariant &cell, const QString &caption)
{
    // Lowered first, so Y and N count as y and n. An empty cell clears the flag rather than giving
    // no value.
    const QString t = sheets::cellText(cell).toLower();
    if (t.isEmpty() || t == QLatin1String("n") || t == QLatin1String("0") || t == s("否"))
        return {0, {}};
    if (t == QLatin1String("y") || t == QLatin1String("1") || t == s("是") || t == s("√"))
        return {1, {}};
    return {{}, s("“%1”只能是 y 或空：%2").arg(caption, t)};
}

Parsed text(const QVariant &cell, const QString &caption, int gbkWidth)
{
    const QString t = sheets::cellText(cell);
    if (t.isEmpty())
        return {};
    // A gbkWidth of 0 or less means no limit.
    if (gbkWidth > 0 && gbk::width(t) > gbkWidth)
        return {{}, s("“%1”太长（最多%2个字节，汉字算两个）：%3").arg(caption).arg(gbkWidth).arg(t)};
    return {t, {}};
}

QString shown(const QVariant &value)
{
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        return s("（空）");
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-M-d"));
    bool ok = false;
    const double d = value.toDouble(&ok);
    // A number held as a string is shown as that string. An integral value below 1e15 drops the
    // point (12.0 → 12). Other values keep four decimals with trailing zeros cut (1.5 → 1.5000 →
    // 1.5).
    if (ok && value.typeId() != QMetaType::QString) {
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'f', 4).remove(QRegularExpression(QStringLiteral("0+$")));
    }
    return value.toString();
}

} // namespace importing
