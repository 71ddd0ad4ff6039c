#include "production/gui/PieceDesk.h"

#include "widgets/WindowWorkspace.h"
#include "production/PieceWork.h"
#include "production/gui/PieceForms.h"
#include "widgets/DateBox.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridMenu.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

bool isDigitKey(const QKeyEvent *key)
{
    const QString text = key->text();
    return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9') &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// Whether `popup` was opened by a widget of `desk` (a popup is a window of its own: its parent chain leads
// back to the widget that opened it).
bool opensFrom(const QWidget *popup, const QWidget *desk)
{
    for (const QWidget *w = popup; w; w = w->parentWidget())
        if (w == desk)
            return true;
    return false;
}

// A reader types where the keyboard is, and a popup of the desk holds it while it is open: the day's
// calendar (whose own editor would take the digits and whose Enter would set a day), a grid's context menu
// (whose Enter would run the highlighted command), a picker's list. The first digit of a burst closes the
// desk's popups and goes to the entry edit with the rest of the burst after it, so no ticket is taken by a
// popup. Keys other than digits stay the popup's own (arrows, Escape, a menu's letters).
// A dialog of the desk (a question, a message) is answered, not closed: while it is open a reader's digits
// are held, the Enter that ends them is not taken for the answer, and the tickets held are recorded once the
// dialog is closed, in the order read. Keys other than digits, and an Enter with no digits before it, stay
// the dialog's own.
class PopupBurst : public QObject
{
public:
    PopupBurst(QWidget *desk, QLineEdit *input) : QObject(desk), m_desk(desk), m_input(input)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            dialog && !QApplication::activePopupWidget() && opensFrom(dialog, m_desk))
            return holdFor(dialog, static_cast<QKeyEvent *>(event));
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup || !opensFrom(popup, m_desk) || !isDigitKey(static_cast<QKeyEvent *>(event)))
            return false;
        while ((popup = QApplication::activePopupWidget()) && opensFrom(popup, m_desk))
            popup->close();
        m_input->setFocus();
        QCoreApplication::sendEvent(m_input, event);
        return true;
    }

private:
    bool holdFor(QDialog *dialog, const QKeyEvent *key)
    {
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!isDigitKey(key) && !(enter && !m_held.isEmpty()))
            return false;
        if (m_watched != dialog) {
            m_watched = dialog;
            // A dialog shown again later is connected again: a second release finds nothing left to do.
            connect(dialog, &QDialog::finished, this, [this] { QTimer::singleShot(0, this, [this] { release(); }); });
        }
        if (enter) {
            m_tickets << m_held;
            m_held.clear();
        } else {
            m_held += key->text();
        }
        return true;
    }

    // The dialog is closed: what was read meanwhile goes to the entry edit as the reader typed it. Digits
    // without an Enter count when they are a whole ticket (a reader set to send no Enter).
    void release()
    {
        m_watched = nullptr;
        if (m_held.size() >= 10)
            m_tickets << m_held;
        m_held.clear();
        const QStringList tickets = std::exchange(m_tickets, {});
        for (const QString &ticket : tickets) {
            m_input->setFocus();
            m_input->setText(ticket);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(m_input, &enter);
        }
    }

    QWidget *m_desk;
    QLineEdit *m_input;
    QPointer<QDialog> m_watched;
    QString m_held;
    QStringList m_tickets;
};

} // namespace

DateBox *makeWorkDayPicker(QWidget *parent)
{
    auto *date = new DateBox(QDate::currentDate().addDays(-1), parent);
    date->setObjectName(s("cbbDate"));
    date->setContextMenuPolicy(Qt::PreventContextMenu);
    return date;
}

QComboBox *makePaddedPicker(QWidget *parent, int minimumChars)
{
    auto *combo = new QComboBox(parent);
    QFont mono(s("Noto Sans Mono CJK SC"));
    mono.setStyleHint(QFont::Monospace);
    combo->setFont(mono);
    combo->setContextMenuPolicy(Qt::PreventContextMenu);
    combo->setMinimumContentsLength(minimumChars);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

PieceDeskForm::PieceDeskForm(WindowWorkspace &ws, std::unique_ptr<piecework::Desk> desk, const Names &names, QWidget *parent)
    : WorkForm(names.caption, names.help, parent), m_ws(ws), m_desk(std::move(desk))
{
    setObjectName(names.form);
    m_date = makeWorkDayPicker(this);
    m_staff = makePaddedPicker(this, 50);
    m_staff->setObjectName(s("cbbStaff"));
    for (const PaddedItem &item : piecework::staffItems(ws.dc.mainDb))
        m_staff->addItem(item.text, item.id);
    m_staff->setCurrentIndex(-1);
    m_input = new QLineEdit(this);
    m_input->setObjectName(names.input);
    m_input->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_input->installEventFilter(this);
    new PopupBurst(this, m_input);
    m_rate = new QLineEdit(s("1.00"), this);
    m_rate->setObjectName(s("edtRate"));
    m_rate->setEnabled(piecework::mayChangeRate(ws.login));

    m_grid = new TMyDBGrid(this);
    m_grid->setObjectName(names.grid);
    m_list = new ResultModel(this);
    m_grid->setResultModel(m_list);
    QMenu *menu = makeSortFilterMenu(m_grid);
    menu->addSeparator();
    QAction *del = menu->addAction(names.deleteCaption);
    del->setObjectName(names.deleteAction);
    connect(del, &QAction::triggered, this, [this] { guarded(this, [&] { deleteCurrent(); }); });
    // Who entered each record: a column shown on request.
    QAction *who = menu->addAction(QStringLiteral("显示录入人"));
    who->setObjectName(QStringLiteral("popShowEnteredBy"));
    who->setCheckable(true);
    connect(who, &QAction::toggled, this, [this](bool shown) {
        // Read only while shown: the list read again after each scan stays as light as it was.
        m_desk->setListsWho(shown);
        guarded(this, [&] { refreshList(); });
        if (const int c = m_grid->columnOf(QStringLiteral("enteredBy")); c >= 0)
            m_grid->setColumnHidden(c, !shown);
    });
    m_refused = new RefusalPanel(names.refusalTitle, this);
    connect(m_refused, &RefusalPanel::cleared, this, [this] { backToInput(true); });
    m_refused->setWorkerOf([this] { return m_staff->currentIndex() < 0 ? QString() : m_staff->currentText().simplified(); });

    connect(m_staff, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [&] { refreshList(); }); });
    connect(m_date, &DateBox::dateEntered, this, [this] {
        confirmDayAndRate();
        guarded(this, [&] { refreshList(); });
    });
    connect(m_rate, &QLineEdit::editingFinished, this, [this] { confirmDayAndRate(); });
    m_takenDay = m_date->date();
    m_takenRate = m_rate->text();
}

bool PieceDeskForm::dayAndRateTaken() const
{
    const QDate day = m_date->date();
    const QString rate = m_rate->text().trimmed();
    return piecework::unusualDayAndRate(day, rate, QDate::currentDate()).isEmpty() ||
           (day == m_confirmedDay && rate == m_confirmedRate);
}

void PieceDeskForm::takeDayAndRate()
{
    m_takenDay = m_date->date();
    m_takenRate = m_rate->text().trimmed();
    if (!piecework::unusualDayAndRate(m_takenDay, m_takenRate, QDate::currentDate()).isEmpty()) {
        m_confirmedDay = m_takenDay;
        m_confirmedRate = m_takenRate;
    }
}

bool PieceDeskForm::confirmDayAndRate()
{
    if (dayAndRateTaken()) {
        takeDayAndRate();
        return true;
    }
    const QList<piecework::Unusual> unusual = piecework::unusualDayAndRate(m_date->date(), m_rate->text(), QDate::currentDate());
    if (Dialogs::instance().confirm(this, piecework::unusualQuestion(unusual))) {
        takeDayAndRate();
        return true;
    }
    // 否: the day and factor last taken, and the list of that day.
    const QSignalBlocker quiet(m_rate);
    m_rate->setText(m_takenRate);
    if (m_date->date() != m_takenDay)
        m_date->setDate(m_takenDay);
    return false;
}

PieceDeskForm::~PieceDeskForm() = default;

int PieceDeskForm::chosen(const QComboBox *combo) { return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt(); }

void PieceDeskForm::redirectKeysOf(const QList<QComboBox *> &pickers)
{
    m_pickers = pickers;
    for (QComboBox *picker : pickers) {
        picker->installEventFilter(this);
        picker->view()->installEventFilter(this);
        connect(picker, &QComboBox::activated, this, [this] { backToInput(false); });
    }
    m_grid->installEventFilter(this);
}

void PieceDeskForm::backToInput(bool always)
{
    if (always || readyForInput())
        m_input->setFocus();
}

bool PieceDeskForm::redirectToInput(QObject *watched, QKeyEvent *key)
{
    // A key with Ctrl or Alt is the user's own, never a reader's.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        m_digitsSent = false;
        return false;
    }
    // Digits, and the Enter that ends them; any other Enter is the widget's own (a pick in the popup).
    const QString text = key->text();
    const bool digit = text.size() == 1 && text.at(0).isDigit();
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && std::exchange(m_digitsSent, false);
    m_digitsSent = digit;
    if (!digit && !enter)
        return false;
    for (QComboBox *picker : std::as_const(m_pickers))
        if (watched == picker->view())
            picker->hidePopup();
    m_input->setFocus();
    QCoreApplication::sendEvent(m_input, key);
    return true;
}

bool PieceDeskForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return WorkForm::eventFilter(watched, event);
    if (watched != m_input)
        return redirectToInput(watched, static_cast<QKeyEvent *>(event));
    // Without the right nothing may be typed at all, not only recorded.
    if (!piecework::mayRecord(m_ws.login)) {
        m_input->clear();
        Dialogs::instance().message(this, s("您没有录入工票的权限"));
        backToInput(true);
        return true;
    }
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    enter();
    return true;
}

void PieceDeskForm::refreshList()
{
    m_list->setTable(m_desk->list(staffId(), m_date->date()));
    if (!m_listOpen) {
        m_listOpen = true;
        m_grid->hideFields(m_desk->hiddenColumns());
        // The columns of either desk's list (a field the list lacks is passed over).
        for (const auto &[field, width] : {std::pair{"MakeCode", 90}, {"StyleCode", 80}, {"PorderID", 50}, {"ProcessCode", 120},
                                           {"BedNo", 45}, {"bindID", 70}, {"ColorCode", 60}, {"sizeCode", 50}, {"Qty", 50},
                                           {"price", 70}, {"rate", 60}, {"money", 80}})
            m_grid->setColumnWidthByField(QLatin1String(field), width);
    }
}

void PieceDeskForm::showRecorded()
{
    m_grid->cancelFilter();
    refreshList();
}

void PieceDeskForm::deleteCurrent()
{
    if (!piecework::mayRecord(m_ws.login)) {
        Dialogs::instance().message(this, s("您没有删除工票的权限"));
        backToInput(true);
        return;
    }
    const QModelIndex current = m_grid->currentIndex();
    if (!m_listOpen || !current.isValid())
        return;
    const int row = m_grid->proxy()->mapToSource(current).row();
    if (row < 0 || m_list->isTotalsRow(row))
        return; // the totals row stands for no record
    m_desk->removeRow(staffId(), m_date->date(), m_list->table(), row);
    refreshList();
    backToInput(true);
}
