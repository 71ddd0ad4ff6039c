/*
 * Item delegates for an editable grid. GridDelegate opens a line edit or an editable combo seeded
 * with the cell's edit text, and it stores that starting text as a widget property. On commit it
 * writes nothing unless the text changed and the virtual refusalOf() returns no message, and then
 * it passes the text to the virtual store(). Subclasses override how values look and how text
 * becomes a value: FlagDelegate maps y to 1 or 0, CodeDelegate maps codes to ids through a
 * CodeCache, and ValueDelegate parses integers, scaled decimals and yyyy-M-d dates. The stores
 * skip setData when the converted value equals what the cell holds, and a note set during store is
 * handed out once by takeNote().
 */
#include "widgets/Delegates.h"

#include "data/store/Connections.h"
#include "data/rules/Routines.h"

#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <cmath>

namespace {

// Dynamic property holding the text the editor opened with. isChanged() compares against it, and a
// missing property counts as changed.
const char *const initialTextProperty = "gridInitialText";

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// Seeds either editor kind and selects the whole text so the first keystroke replaces it. The
// property is set on any widget, so an editor of neither kind compares against editorText()'s
// empty result.
void setEditorText(QWidget *editor, const QString &text)
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        combo->setEditText(text);
        if (combo->lineEdit())
            combo->lineEdit()->selectAll(); // typing replaces the cell
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->setText(text);
        line->selectAll();
    }
    editor->setProperty(initialTextProperty, text);
}

} // namespace

// --- GridDelegate

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    return edit;
}

// Edit text defaults to the display text of the EditRole value, in the default locale.
QString GridDelegate::editText(const QModelIndex &index) const { return displayText(index.data(Qt::EditRole), QLocale()); }

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    setEditorText(editor, editText(index));
}

// Returns an empty string for any widget that is neither a combo box nor a line edit.
QString GridDelegate::editorText(const QWidget *editor)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(editor))
        return combo->currentText();
    if (const auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text();
    return {};
}

// Retyping the same text does not count as a change. For example, a cell that opened as "12" and
// is typed over with "12" is never written.
bool GridDelegate::isChanged(const QWidget *editor)
{
    const QVariant initial = editor->property(initialTextProperty);
    return !initial.isValid() || editorText(editor) != initial.toString();
}

QString GridDelegate::refusal(const QWidget *editor, const QModelIndex &index) const
{
    // What the cell held is never refused: the user did not type it.
    if (!isChanged(editor))
        return {};
    return refusalOf(editorText(editor), index);
}

// The default accepts every text, so subclasses that do not validate never refuse.
QString GridDelegate::refusalOf(const QString &, const QModelIndex &) const { return {}; }

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // Refused text is dropped silently here; showing the message is left to whoever calls
    // refusal().
    if (!isChanged(editor) || !refusal(editor, index).isEmpty())
        return;
    store(editorText(editor), model, index);
    // Making the written text the new starting text turns a second setModelData() with the same
    // editor into a no-op.
    editor->setProperty(initialTextProperty, editorText(editor)); // written once
}

void GridDelegate::store(const QString &text, QAbstractItemModel *model, const QModelIndex &index) const
{
    // Empty text becomes a null QVariant, so a cleared cell holds null rather than an empty
    // string.
    model->setData(index, text.isEmpty() ? QVariant() : QVariant(text), Qt::EditRole);
}

QString GridDelegate::takeNote() const
{
    QString note;
    // Swapping empties m_note, so each note is returned once. m_note is mutable because store()
    // and setNote() are const.
    note.swap(m_note);
    return note;
}

QString GridDelegate::columnTitle(const QModelIndex &index)
{
    // Empty when the index has no model, as with the default QModelIndex that parse() passes to
    // refusalOf().
    return index.model() ? index.model()->headerData(index.column(), Qt::Horizontal).toString() : QString();
}

// --- FlagDelegate

QString FlagDelegate::displayText(const QVariant &value, const QLocale &) const
{
    // Any nonzero number or the string "true" counts as set. For example, 2 shows "y" and "false"
    // shows nothing.
    return value.toInt() != 0 || value.toString() == QLatin1String("true") ? QStringLiteral("y") : QString();
}

void FlagDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    GridDelegate::initStyleOption(option, index);
    option->displayAlignment = Qt::AlignCenter;
}

QWidget *FlagDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The static_cast relies on GridDelegate::createEditor() returning a QLineEdit.
    auto *edit = static_cast<QLineEdit *>(GridDelegate::createEditor(parent, option, index));
    edit->setMaxLength(1);
    // With maxLength 1, the validator admits only nothing or a single y or Y.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[yY]?")), edit));
    return edit;
}

QString FlagDelegate::editText(const QModelIndex &index) const { return displayText(index.data(Qt::EditRole), {}); }

void FlagDelegate::store(const QString &text, QAbstractItemModel *model, const QModelIndex &index) const
{
    // Every text but y (after trimming, in any case), including empty, stores 0, so a flag is
    // never written back as null.
    const int value = text.trimmed().compare(QLatin1String("y"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    // A null cell is always written, so it gains an explicit 0 or 1. Otherwise only a different
    // value is written.
    if (index.data(Qt::EditRole).isNull() || index.data(Qt::EditRole).toInt() != value)
        model->setData(index, value, Qt::EditRole);
}

// --- CodeDelegate

CodeDelegate::CodeDelegate(const CodeCache &cache, std::function<QStringList()> pickList, QObject *parent)
    : GridDelegate(parent), m_cache(cache), m_pickList(std::move(pickList))
{
}

QString CodeDelegate::displayText(const QVariant &value, const QLocale &) const
{
    // A non-null value is read as an id and shown as the cache's code for it.
    return value.isNull() ? QString() : m_cache.code(value.toInt());
}

QString CodeDelegate::editText(const QModelIndex &index) const { return displayText(index.data(Qt::EditRole), {}); }

QWidget *CodeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    // NoInsert keeps typed text out of the pick list. The list is fetched anew each time an editor
    // opens.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(m_pickList());
    combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    return combo;
}

QString CodeDelegate::refusalOf(const QString &raw, const QModelIndex &index) const
{
    const QString text = raw.trimmed();
    // Empty text is accepted (it stores id 0). Any other text must resolve to a nonzero id in the
    // cache.
    if (text.isEmpty() || m_cache.id(text) != 0)
        return {};
    const QString title = columnTitle(index);
    // Names the column from its header, and falls back to a generic word when the header is empty.
    return s("“%1”不在%2的列表中，请从列表中选择，或先在资料登记中登记它。").arg(text, title.isEmpty() ? s("代码") : s("“%1”").arg(title));
}

void CodeDelegate::store(const QString &raw, QAbstractItemModel *model, const QModelIndex &index) const
{
    const QString text = raw.trimmed();
    // Id 0 stands for an emptied cell.
    int id = 0;
    if (!text.isEmpty()) {
        id = m_cache.id(text);
        const QStringList codes = m_cache.codes();
        // Counts codes equal to the text to detect duplicates. For example, with codes {"a1","a1"}
        // and typed "A1", the exact count is 0 and the case-insensitive count is 2, so a note
        // reports the chosen id.
        qsizetype same = codes.count(text);
        if (same == 0) // the cache matches without regard to case when nothing matches exactly
            same = std::count_if(codes.begin(), codes.end(),
                                 [&](const QString &c) { return c.compare(text, Qt::CaseInsensitive) == 0; });
        if (same > 1)
            setNote(s("“%1”中名为“%2”的有%3个，已选用编号最小的一个（编号%4）。")
                        .arg(columnTitle(index), text)
                        .arg(same)
                        .arg(id));
    }
    const QVariant old = index.data(Qt::EditRole);
    // Writes only when the cell is null or holds a different id.
    if (old.isNull() || old.toInt() != id)
        model->setData(index, id, Qt::EditRole);
}

// --- ValueDelegate

ValueDelegate::ValueDelegate(Kind kind, Rules rules, QObject *parent) : GridDelegate(parent), m_kind(kind), m_rules(rules)
{
}

namespace {

// Rounds to `scale` decimals; a negative scale leaves the value as it is. For example, 1.23456 at
// scale 4 gives round(12345.6) = 12346, divided by 10^4 = 1.2346.
double atScale(double v, int scale)
{
    if (scale < 0)
        return v;
    const double factor = std::pow(10.0, scale);
    return std::round(v * factor) / factor;
}

} // namespace

QString ValueDelegate::displayText(const QVariant &value, const QLocale &) const
{
    if (value.isNull())
        return {};
    switch (m_kind) {
    case Kind::Date: {
        const QDate d = dateValue(value);
        // A value that is not a date is shown as its raw text.
        return d.isValid() ? d.toString(QStringLiteral("yyyy-M-d")) : value.toString();
    }
    case Kind::Decimal: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok)
            return value.toString();
        if (m_rules.scale < 0)
            return QString::number(v, 'f', QLocale::FloatingPointShortest);
        QString text = QString::number(atScale(v, m_rules.scale), 'f', m_rules.scale);
        // The dot check keeps zeros of whole numbers printed at scale 0, such as "100". At scale 4
        // without fixedScale, 2.5 gives "2.5000", which becomes "2.5", and 3 gives "3.0000", which
        // becomes "3.".
        if (!m_rules.fixedScale && text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        return text;
    }
    case Kind::Integer:
        break;
    }
    return value.toString();
}

QVariant ValueDelegate::parse(const QString &raw) const
{
    const QString text = raw.trimmed();
    // Empty text gives a typed but null QVariant, which store() tells apart from the invalid
    // QVariant returned for refused text.
    if (text.isEmpty())
        return QVariant(QMetaType(m_kind == Kind::Date ? QMetaType::QDate
                                  : m_kind == Kind::Integer ? QMetaType::Int
                                                            : QMetaType::Double));
    // Validation is reused without an index, so only whether it refuses matters here, not the
    // wording.
    if (!refusalOf(raw, QModelIndex()).isEmpty())
        return {};
    switch (m_kind) {
    case Kind::Integer: {
        int v = 0;
        // toInt32 is already known to succeed, since refusalOf() passed.
        toInt32(text, v);
        return v;
    }
    case Kind::Decimal:
        // Decimals are stored already rounded to the column's scale.
        return atScale(text.toDouble(), m_rules.scale);
    case Kind::Date:
        return QDate::fromString(text, QStringLiteral("yyyy-M-d"));
    }
    return {};
}

QString ValueDelegate::refusalOf(const QString &raw, const QModelIndex &index) const
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    const QString title = columnTitle(index);
    const QString negative = title.isEmpty() ? s("不能为负数。") : s("“%1”不能为负数。").arg(title);
    switch (m_kind) {
    case Kind::Integer: {
        // When toInt32 fails, this pattern separates non-numbers from overflow. For example,
        // "-3000000000" gets the negative message when nonNegative is set and the too-large
        // message otherwise.
        static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
        int v = 0;
        if (!toInt32(text, v)) {
            if (!digits.match(text).hasMatch())
                return s("请输入整数。");
            if (m_rules.nonNegative && text.startsWith(QLatin1Char('-')))
                return negative + s("请输入不小于0的整数。");
            return s("数值太大，请输入不超过2147483647的整数。");
        }
        if (m_rules.nonNegative && v < 0)
            return negative + s("请输入不小于0的整数。");
        return {};
    }
    case Kind::Decimal: {
        // Accepts forms such as "5.", ".5" and "+1.25", but no exponent or group separators.
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
        // The limit is printed at the column's scale, or at 4 decimals when the scale is -1. The
        // default maxAbs of 1e15 gives a message with no range.
        const QString limit = QString::number(m_rules.maxAbs, 'f', m_rules.scale < 0 ? 4 : m_rules.scale);
        const QString range = m_rules.maxAbs >= 1e15 ? s("请输入数字。")
                              : m_rules.nonNegative ? s("请输入数字，范围为0至%1。").arg(limit)
                                                    : s("请输入数字，绝对值不超过%1。").arg(limit);
        if (!number.match(text).hasMatch())
            return range;
        const double v = text.toDouble();
        // A negative value that rounds to zero passes. For example, -0.00004 at scale 4 rounds to
        // -0.0, which equals 0.0.
        if (m_rules.nonNegative && v < 0 && atScale(v, m_rules.scale) != 0.0)
            return negative + range;
        // The range is checked after rounding, so it judges the value that would be stored.
        if (std::abs(atScale(v, m_rules.scale)) > m_rules.maxAbs)
            return range;
        return {};
    }
    case Kind::Date:
        if (!QDate::fromString(text, QStringLiteral("yyyy-M-d")).isValid())
            return s("请按“年-月-日”输入日期，如 2004-2-20。");
        return {};
    }
    return {};
}

void ValueDelegate::store(const QString &text, QAbstractItemModel *model, const QModelIndex &index) const
{
    const QVariant v = parse(text);
    if (!v.isValid())
        return;
    const QVariant old = index.data(Qt::EditRole);
    if (v.isNull()) {
        // A cleared cell is written as null only when it held something other than null or an
        // empty string.
        if (!old.isNull() && !(old.typeId() == QMetaType::QString && old.toString().isEmpty()))
            model->setData(index, v, Qt::EditRole);
        return;
    }
    bool same = false;
    if (!old.isNull()) {
        switch (m_kind) {
        case Kind::Integer:
            // Integers are compared by their text, so a stored "7" and a parsed 7 count as the
            // same.
            same = old.toString() == v.toString();
            break;
        case Kind::Decimal: // compared at the column's scale, never by the shown text
            // For example, at scale 4 an old 1.23456 rounds to 1.2346, so typing "1.23460" writes
            // nothing.
            same = atScale(old.toDouble(), m_rules.scale) == v.toDouble();
            break;
        case Kind::Date:
            same = dateValue(old) == v.toDate();
            break;
        }
    }
    if (!same)
        model->setData(index, v, Qt::EditRole);
}
