#pragma once

#include <QColor>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

class CodeCache;

// The base of every cell of a data grid. The editor opens with the cell's text and remembers it; the cell
// is written back only when the user changed that text (passing through a cell never rewrites it). A text
// the column cannot take is refused with a message by the grid before the cell is left (refusal()).
class GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Writes only a text the user changed, and only when refusal() has nothing against it.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const final;

    // Why the editor's text cannot be written to the cell; empty when it can.
    QString refusal(const QWidget *editor, const QModelIndex &index) const;
    // A word for the user about what was written (taken once), for instance which of several rows of the
    // same name was chosen.
    QString takeNote() const;

    // The text of an editor (line edit or combo box), and whether the user changed it since it opened.
    static QString editorText(const QWidget *editor);
    static bool isChanged(const QWidget *editor);

protected:
    // The text the editor starts with.
    virtual QString editText(const QModelIndex &index) const;
    virtual QString refusalOf(const QString &text, const QModelIndex &index) const;
    // Stores a changed, acceptable text (default: the text itself; empty text is an empty cell).
    virtual void store(const QString &text, QAbstractItemModel *model, const QModelIndex &index) const;
    void setNote(const QString &note) const { m_note = note; }
    static QString columnTitle(const QModelIndex &index);

private:
    mutable QString m_note;
};

// A flag shown "y" when set and empty when not; typed y, Y or nothing (other text cannot be typed).
class FlagDelegate : public GridDelegate
{
    Q_OBJECT
public:
    using GridDelegate::GridDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

protected:
    QString editText(const QModelIndex &index) const override;
    void store(const QString &text, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// A column that stores an id and shows a code from a cache. Typed or picked text is stored as the id of
// that code, or 0 (the cell then shows empty text) when none matches or the cell was emptied; when several
// rows carry the code, the first by id is taken and the user is told. The pick list opens with Alt+Down.
class CodeDelegate : public GridDelegate
{
    Q_OBJECT
public:
    CodeDelegate(const CodeCache &cache, std::function<QStringList()> pickList, QObject *parent = nullptr);
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    QString editText(const QModelIndex &index) const override;
    // A name that is no code of the list is refused (it would store no id: a step without a process).
    QString refusalOf(const QString &text, const QModelIndex &index) const override;
    void store(const QString &text, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    const CodeCache &m_cache;
    std::function<QStringList()> m_pickList;
};

// The largest smallmoney value (prices, rated wages), and the scale of money columns.
inline constexpr double smallMoneyMax = 214748.3647;
inline constexpr int moneyScale = 4;

// Typed values checked before they reach the row: a whole number, a decimal number, or a date
// (yyyy-M-d). Text that is none of them, or outside the column's range, is refused with a message and the
// cell stays in edit.
class ValueDelegate : public GridDelegate
{
    Q_OBJECT
public:
    enum class Kind { Integer, Decimal, Date };
    struct Rules
    {
        bool nonNegative = false;  // quantities, counts, prices, wages
        int scale = -1;            // decimals the column keeps (-1: as typed)
        bool fixedScale = false;   // always show `scale` decimals (prices: 0.0000); else trailing zeros go
        double maxAbs = 1e15;      // the largest magnitude a decimal column holds
    };
    ValueDelegate(Kind kind, Rules rules, QObject *parent);
    ValueDelegate(Kind kind, QObject *parent) : ValueDelegate(kind, Rules{}, parent) {}

    // Whole numbers of 0 or more; money of the given scale from 0 to the smallmoney limit.
    static ValueDelegate *count(QObject *parent) { return new ValueDelegate(Kind::Integer, {true}, parent); }
    static ValueDelegate *money(QObject *parent, bool fixedScale)
    {
        return new ValueDelegate(Kind::Decimal, {true, moneyScale, fixedScale, smallMoneyMax}, parent);
    }

    QString displayText(const QVariant &value, const QLocale &locale) const override;

    // The stored value of a typed text; an invalid QVariant when the text is not acceptable (empty text is
    // a null value).
    QVariant parse(const QString &text) const;

protected:
    QString refusalOf(const QString &text, const QModelIndex &index) const override;
    void store(const QString &text, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    Kind m_kind;
    Rules m_rules;
};

// A column painted on its own colour (the numbers the database gives, which cannot be typed).
class ColouredColumnDelegate : public GridDelegate
{
    Q_OBJECT
public:
    ColouredColumnDelegate(const QColor &colour, QObject *parent) : GridDelegate(parent), m_colour(colour) {}
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        GridDelegate::initStyleOption(option, index);
        option->backgroundBrush = m_colour;
    }

private:
    QColor m_colour;
};
