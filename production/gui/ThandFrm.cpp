#include "production/gui/ThandFrm.h"

#include "data/session/Workspace.h"
#include "production/PieceWork.h"
#include "production/gui/PieceForms.h"
#include "production/ScanInput.h"
#include "production/gui/TscanFrm.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridMenu.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include "widgets/DateBox.h"
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <utility>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
// A ticket read at this desk, wherever it was typed.
QString ticketRefused() { return s("这是一张工票：无工票计件不收录工票，请在收录工票中扫描。"); }
} // namespace

ThandFrm::ThandFrm(Workspace &ws, QWidget *parent)
    : WorkForm(s("无工票计件"), piecework::handHelpText(), parent), m_ws(ws),
      m_desk(std::make_unique<piecework::HandDesk>(ws.session()))
{
    setObjectName(s("ThandFrm"));
    m_date = makeWorkDayPicker(this);
    m_staff = makePaddedPicker(this, 50);
    m_staff->setObjectName(s("cbbStaff"));
    for (const PaddedItem &item : piecework::staffItems(ws.dc.mainDb))
        m_staff->addItem(item.text, item.id);
    m_staff->setCurrentIndex(-1);
    m_make = makePaddedPicker(this, 40);
    m_make->setObjectName(s("cbbMake"));
    for (const PaddedItem &item : piecework::orderItems(ws.dc.mainDb))
        m_make->addItem(item.text, item.id);
    m_make->setCurrentIndex(-1);
    m_porder = makePaddedPicker(this, 34);
    m_porder->setObjectName(s("cbbPorder"));
    m_qty = new QLineEdit(this);
    m_qty->setObjectName(s("edtQty"));
    m_qty->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_qty->installEventFilter(this);
    m_rate = new QLineEdit(s("1.00"), this);
    m_rate->setObjectName(s("edtRate"));
    m_rate->setEnabled(piecework::mayChangeRate(ws.login));

    m_grid = new TMyDBGrid(this);
    m_grid->setObjectName(s("grdHand"));
    m_list = new ResultModel(this);
    m_grid->setResultModel(m_list);
    QMenu *menu = makeSortFilterMenu(m_grid);
    menu->addSeparator();
    QAction *del = menu->addAction(s("删除此行"));
    del->setObjectName(s("N6"));
    connect(del, &QAction::triggered, this, [this] { guarded(this, [&] { deleteHandEntry(); }); });

    auto *qtyRow = new QHBoxLayout;
    qtyRow->addWidget(m_qty);
    qtyRow->addWidget(new QLabel(s("(在此回车执行录入)"), this));
    auto *side = new QFormLayout;
    side->addRow(s("选择日期"), m_date);
    side->addRow(s("选择员工"), m_staff);
    side->addRow(s("选择制单"), m_make);
    side->addRow(s("选择工序"), m_porder);
    side->addRow(s("件数"), qtyRow);
    side->addRow(s("工价系数"), m_rate);
    m_refused = new RefusalPanel(s("录入"), this);
    auto *column = new QVBoxLayout;
    column->addLayout(side);
    column->addWidget(m_refused, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_grid, 1);
    layout->addLayout(column);
    resize(1180, 520);
    setFocusProxy(m_staff);

    for (QComboBox *picker : {m_staff, m_make, m_porder}) {
        picker->installEventFilter(this);
        picker->view()->installEventFilter(this);
        connect(picker, &QComboBox::activated, this, [this] { backToQty(false); });
    }
    m_grid->installEventFilter(this);
    // A ticket read into the day or the factor: they are put back as they were, and it is refused.
    for (QWidget *own : {static_cast<QWidget *>(m_date), static_cast<QWidget *>(m_rate)})
        new TicketBurst(own, [this](const QString &ticket) {
            m_refused->add(ticket, ticketRefused());
            backToQty(true);
        });
    connect(m_refused, &RefusalPanel::cleared, this, [this] { backToQty(true); });

    connect(m_staff, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [&] { RefreshHandList(); }); });
    connect(m_date, &DateBox::dateEntered, this, [this] { guarded(this, [&] { RefreshHandList(); }); });
    connect(m_make, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [&] { cbbMakeChange(); }); });
}

ThandFrm::~ThandFrm() = default;

int ThandFrm::chosen(const QComboBox *combo) { return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt(); }

void ThandFrm::cbbMakeChange()
{
    // Another order: its steps without tickets, none chosen yet.
    m_porder->clear();
    for (const PaddedItem &item : piecework::handStepItems(m_ws.dc.mainDb, chosen(m_make)))
        m_porder->addItem(item.text, item.id);
    m_porder->setCurrentIndex(-1);
}

void ThandFrm::backToQty(bool always)
{
    // After a pick the keys go to the quantity once all three are chosen; after anything else at once.
    if (always || (chosen(m_staff) && chosen(m_make) && chosen(m_porder)))
        m_qty->setFocus();
}

bool ThandFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_qty && event->type() == QEvent::KeyPress) {
        // A digit sent to a picker (closed or open) or the grid would search there and could pick another
        // worker, order or step: it goes to the quantity edit instead, and so does the Enter that ends
        // such digits (any other Enter is the picker's own).
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        const bool digit = text.size() == 1 && text.at(0).isDigit() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && std::exchange(m_digitsSent, false);
        m_digitsSent = digit;
        if (digit || enter) {
            for (QComboBox *picker : {m_staff, m_make, m_porder})
                if (watched == picker->view())
                    picker->hidePopup();
            m_qty->setFocus();
            QCoreApplication::sendEvent(m_qty, key);
            return true;
        }
        return WorkForm::eventFilter(watched, event);
    }
    if (watched != m_qty || event->type() != QEvent::KeyPress)
        return WorkForm::eventFilter(watched, event);
    if (!piecework::mayRecord(m_ws.login)) {
        m_qty->clear();
        Dialogs::instance().message(this, s("您没有录入工票的权限"));
        backToQty(true);
        return true;
    }
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    edtQtyEnter();
    return true;
}

void ThandFrm::edtQtyEnter()
{
    const QString qty = m_qty->text();
    // What was entered, as the list of refusals shows it: the worker, the order, the step and the pieces.
    const auto entry = [&] {
        QStringList parts;
        if (chosen(m_staff))
            parts << piecework::staffNameOf(m_staff->currentText());
        if (chosen(m_make))
            parts << piecework::orderCodeOf(m_make->currentText());
        if (chosen(m_porder))
            parts << s("第%1道").arg(chosen(m_porder));
        parts << s("×%1").arg(qty);
        return parts.join(QLatin1Char(' '));
    };
    if (piecework::looksLikeTicket(qty)) {
        m_qty->clear();
        m_refused->add(qty, ticketRefused());
        backToQty(true);
        return;
    }
    try {
        m_desk->record(chosen(m_staff), m_date->date(), chosen(m_make), chosen(m_porder), qty, m_rate->text());
    } catch (const piecework::Refusal &r) {
        if (!r.keepInput)
            m_qty->clear();
        else
            m_qty->selectAll(); // kept to be read, and the next entry replaces it
        m_refused->add(entry(), r.text());
        backToQty(true);
        return;
    } catch (const DbError &e) {
        m_qty->selectAll();
        m_refused->add(entry(), e.text());
        backToQty(true);
        return;
    }
    m_qty->clear();
    guarded(this, [&] { RefreshHandList(); });
    backToQty(true);
}

void ThandFrm::RefreshHandList()
{
    m_list->setTable(m_desk->list(chosen(m_staff), m_date->date()));
    if (!m_listOpen) {
        m_listOpen = true;
        m_grid->setColumnHidden(m_grid->columnOf(s("makeID")), true);
        for (const auto &[field, width] : {std::pair{"MakeCode", 90}, {"StyleCode", 80}, {"PorderID", 50},
                                           {"ProcessCode", 120}, {"qty", 50}, {"price", 70}, {"rate", 60}, {"money", 80}})
            m_grid->setColumnWidthByField(QLatin1String(field), width);
    }
}

void ThandFrm::deleteHandEntry()
{
    if (!piecework::mayRecord(m_ws.login)) {
        Dialogs::instance().message(this, s("您没有删除工票的权限"));
        backToQty(true);
        return;
    }
    const QModelIndex current = m_grid->currentIndex();
    if (!m_listOpen || !current.isValid())
        return;
    const int row = m_grid->proxy()->mapToSource(current).row();
    if (row < 0 || m_list->isTotalsRow(row))
        return;
    const ResultTable &t = m_list->table();
    m_desk->remove(chosen(m_staff), m_date->date(), t.value(row, t.columnIndex(s("makeID"))).toInt(),
                   t.value(row, t.columnIndex(s("PorderID"))).toInt());
    RefreshHandList();
    backToQty(true);
}
