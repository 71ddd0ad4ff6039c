#include "widgets/Delegates.h"

#include "widgets/Dialogs.h"
#include "data/Routines.h"

#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

// --- FlagDelegate

QString FlagDelegate::displayText(const QVariant &value, const QLocale &) const
{
    return value.toInt() != 0 || value.toString() == QLatin1String("true") ? QStringLiteral("y") : QString();
}

void FlagDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = Qt::AlignCenter;
}

QWidget *FlagDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setMaxLength(1);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[yY]?")), edit));
    return edit;
}

void FlagDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    static_cast<QLineEdit *>(editor)->setText(displayText(index.data(Qt::EditRole), {}));
    static_cast<QLineEdit *>(editor)->selectAll(); // typing replaces the cell
}

void FlagDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const QString text = static_cast<QLineEdit *>(editor)->text().trimmed();
    const int value = text.compare(QLatin1String("y"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    if (index.data(Qt::EditRole).isNull() || index.data(Qt::EditRole).toInt() != value)
        model->setData(index, value, Qt::EditRole);
}

// --- CodeDelegate

CodeDelegate::CodeDelegate(std::function<QString(int)> codeOf, std::function<int(const QString &)> idOf,
                           std::function<QStringList()> pickList, QObject *parent)
    : QStyledItemDelegate(parent), m_codeOf(std::move(codeOf)), m_idOf(std::move(idOf)), m_pickList(std::move(pickList))
{
}

QString CodeDelegate::displayText(const QVariant &value, const QLocale &) const
{
    return value.isNull() ? QString() : m_codeOf(value.toInt());
}

QWidget *CodeDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(m_pickList());
    combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    return combo;
}

void CodeDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = static_cast<QComboBox *>(editor);
    combo->setEditText(displayText(index.data(Qt::EditRole), {}));
    combo->lineEdit()->selectAll(); // typing replaces the cell
}

void CodeDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const QString text = static_cast<QComboBox *>(editor)->currentText().trimmed();
    const int id = m_idOf(text);
    const QVariant old = index.data(Qt::EditRole);
    if (old.isNull() || old.toInt() != id)
        model->setData(index, id, Qt::EditRole);
}

// --- ValueDelegate

ValueDelegate::ValueDelegate(Kind kind, int decimals, QObject *parent, double maxAbs)
    : QStyledItemDelegate(parent), m_kind(kind), m_decimals(decimals), m_maxAbs(maxAbs)
{
}

namespace {

QDate toDate(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

} // namespace

QString ValueDelegate::displayText(const QVariant &value, const QLocale &) const
{
    if (value.isNull())
        return {};
    switch (m_kind) {
    case Kind::Date: {
        const QDate d = toDate(value);
        return d.isValid() ? d.toString(QStringLiteral("yyyy-M-d")) : value.toString();
    }
    case Kind::Decimal: {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok)
            return value.toString();
        return m_decimals >= 0 ? QString::number(v, 'f', m_decimals) : QString::number(v);
    }
    case Kind::Integer:
        break;
    }
    return value.toString();
}

QWidget *ValueDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    return edit;
}

void ValueDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    static_cast<QLineEdit *>(editor)->setText(displayText(index.data(Qt::EditRole), {}));
    static_cast<QLineEdit *>(editor)->selectAll(); // typing replaces the cell
}

QVariant ValueDelegate::parse(const QString &raw) const
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return QVariant(QMetaType(m_kind == Kind::Date ? QMetaType::QDate
                                  : m_kind == Kind::Integer ? QMetaType::Int
                                                            : QMetaType::Double));
    switch (m_kind) {
    case Kind::Integer: {
        int v = 0;
        return toInt32(text, v) ? QVariant(v) : QVariant();
    }
    case Kind::Decimal: {
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
        if (!number.match(text).hasMatch())
            return {};
        const double v = text.toDouble();
        if (std::abs(v) > m_maxAbs)
            return {};
        return v;
    }
    case Kind::Date: {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyy-M-d"));
        return d.isValid() ? QVariant(d) : QVariant();
    }
    }
    return {};
}

QString ValueDelegate::refusal() const
{
    switch (m_kind) {
    case Kind::Integer:
        return QStringLiteral("请输入整数。");
    case Kind::Decimal:
        return m_maxAbs < 1e15 ? QStringLiteral("请输入数字，绝对值不超过%1。").arg(m_maxAbs, 0, 'f', m_decimals < 0 ? 4 : m_decimals)
                               : QStringLiteral("请输入数字。");
    case Kind::Date:
        return QStringLiteral("请按“年-月-日”输入日期，如 2004-2-20。");
    }
    return {};
}

void ValueDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const QVariant v = parse(static_cast<QLineEdit *>(editor)->text());
    if (!v.isValid())
        return; // refused in eventFilter; a focus change away keeps the old value
    const QVariant old = index.data(Qt::EditRole);
    if (v.isNull() ? !old.isNull() : (old.isNull() || displayText(old, {}) != displayText(v, {})))
        model->setData(index, m_kind == Kind::Date && !v.isNull() ? QVariant(v.toDate()) : v, Qt::EditRole);
}

bool ValueDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(object);
    if (edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool leaves = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
                            key == Qt::Key_Enter || key == Qt::Key_Up || key == Qt::Key_Down;
        if (leaves && !parse(edit->text()).isValid()) {
            Dialogs::instance().message(edit, refusal());
            return true; // the cell stays in edit
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
