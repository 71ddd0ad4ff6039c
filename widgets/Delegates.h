#pragma once

#include <QColor>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

// A flag shown "y" when set and empty when not; typed y, Y or nothing (other text cannot be typed).
class FlagDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// A column that stores an id and shows a code: typed or picked text is stored as the id of that code, or 0
// (the cell then shows empty text) when none matches.
class CodeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    CodeDelegate(std::function<QString(int)> codeOf, std::function<int(const QString &)> idOf,
                 std::function<QStringList()> pickList, QObject *parent = nullptr);
    QString displayText(const QVariant &value, const QLocale &locale) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    std::function<QString(int)> m_codeOf;
    std::function<int(const QString &)> m_idOf;
    std::function<QStringList()> m_pickList;
};

// The largest smallmoney value (prices, rated wages).
inline constexpr double smallMoneyMax = 214748.3647;

// Typed values checked before they reach the row: a whole number, a decimal number, or a date
// (yyyy-M-d). Text that is none of them is refused with a message and the cell stays in edit.
class ValueDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Kind { Integer, Decimal, Date };
    // `maxAbs`: the largest magnitude a decimal column holds (a smallmoney column: 214748.3647).
    ValueDelegate(Kind kind, int decimals = -1, QObject *parent = nullptr, double maxAbs = 1e15);

    QString displayText(const QVariant &value, const QLocale &locale) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The stored value of a typed text; an invalid QVariant when the text is not acceptable (empty text is
    // a null value).
    QVariant parse(const QString &text) const;
    QString refusal() const;

protected:
    bool eventFilter(QObject *editor, QEvent *event) override;

private:
    Kind m_kind;
    int m_decimals;
    double m_maxAbs;
};

// A column painted on its own colour (the numbers the database gives, which cannot be typed).
class ColouredColumnDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ColouredColumnDelegate(const QColor &colour, QObject *parent) : QStyledItemDelegate(parent), m_colour(colour) {}
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->backgroundBrush = m_colour;
    }

private:
    QColor m_colour;
};
