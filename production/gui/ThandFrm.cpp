#include "production/gui/ThandFrm.h"

#include "widgets/WindowWorkspace.h"
#include "production/PieceWork.h"
#include "production/ScanInput.h"
#include "production/gui/PieceForms.h"
#include "widgets/DateBox.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/TMyDBGrid.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
// A ticket read at this desk, wherever it was typed.
QString ticketRefused() { return s("这是一张工票：无工票计件不收录工票，请在收录工票中扫描。"); }
} // namespace

ThandFrm::ThandFrm(WindowWorkspace &ws, QWidget *parent)
    : PieceDeskForm(ws, std::make_unique<piecework::HandDesk>(ws.session()),
                    {s("无工票计件"), piecework::handHelpText(), s("ThandFrm"), s("edtQty"), s("grdHand"), s("删除此行"), s("N6"),
                     s("录入")},
                    parent)
{
    m_make = makePaddedPicker(this, 40);
    m_make->setObjectName(s("cbbMake"));
    for (const PaddedItem &item : piecework::orderItems(ws.dc.mainDb))
        m_make->addItem(item.text, item.id);
    m_make->setCurrentIndex(-1);
    m_porder = makePaddedPicker(this, 34);
    m_porder->setObjectName(s("cbbPorder"));
    // The pickers in the order they are chosen, then the pieces.
    setTabOrder(m_staff, m_make);
    setTabOrder(m_make, m_porder);
    setTabOrder(m_porder, m_input);

    auto *qtyRow = new QHBoxLayout;
    qtyRow->addWidget(m_input);
    qtyRow->addWidget(new QLabel(s("(在此回车执行录入)"), this));
    auto *side = new QFormLayout;
    side->addRow(s("选择日期"), m_date);
    side->addRow(s("选择员工"), m_staff);
    side->addRow(s("选择制单"), m_make);
    side->addRow(s("选择工序"), m_porder);
    side->addRow(s("件数"), qtyRow);
    side->addRow(s("工价系数"), m_rate);
    auto *column = new QVBoxLayout;
    column->addLayout(side);
    column->addWidget(m_refused, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_grid, 1);
    layout->addLayout(column);
    resize(1180, 520);
    setFocusProxy(m_staff);

    redirectKeysOf({m_staff, m_make, m_porder});
    // A ticket read into the day or the factor: they are put back as they were, and it is refused.
    for (QWidget *own : {static_cast<QWidget *>(m_date), static_cast<QWidget *>(m_rate)})
        new TicketBurst(own, [this](const QString &ticket) {
            m_refused->add(ticket, ticketRefused());
            backToInput(true);
        });
    connect(m_make, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [&] { cbbMakeChange(); }); });
}

void ThandFrm::cbbMakeChange()
{
    // Another order: its steps without tickets, none chosen yet.
    m_porder->clear();
    for (const PaddedItem &item : piecework::handStepItems(m_ws.dc.mainDb, chosen(m_make)))
        m_porder->addItem(item.text, item.id);
    m_porder->setCurrentIndex(-1);
}

bool ThandFrm::readyForInput() const { return chosen(m_staff) && chosen(m_make) && chosen(m_porder); }

void ThandFrm::enter()
{
    const QString qty = m_input->text();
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
        m_input->clear();
        m_refused->add(qty, ticketRefused());
        backToInput(true);
        return;
    }
    // Far outside the usual (pieces beyond the order's, a day or factor not confirmed when it was set):
    // stored only after 是.
    QList<piecework::Unusual> unusual = static_cast<piecework::HandDesk &>(*m_desk).unusual(
        m_date->date(), chosen(m_make), chosen(m_porder), qty, m_rate->text(), QDate::currentDate());
    if (dayAndRateTaken())
        unusual.removeIf([](const piecework::Unusual &u) { return u.kind != piecework::Unusual::Kind::Pieces; });
    if (!unusual.isEmpty()) {
        if (!Dialogs::instance().confirm(this, piecework::unusualQuestion(unusual))) {
            m_input->selectAll(); // kept to be corrected
            backToInput(true);
            return;
        }
        takeDayAndRate();
    }
    try {
        static_cast<piecework::HandDesk &>(*m_desk)
            .record(chosen(m_staff), m_date->date(), chosen(m_make), chosen(m_porder), qty, m_rate->text());
    } catch (const piecework::Refusal &r) {
        if (!r.keepInput)
            m_input->clear();
        else
            m_input->selectAll(); // kept to be read, and the next entry replaces it
        m_refused->add(entry(), r.text());
        backToInput(true);
        return;
    } catch (const DbError &e) {
        m_input->selectAll();
        m_refused->add(entry(), e.text());
        backToInput(true);
        return;
    }
    m_input->clear();
    guarded(this, [&] { showRecorded(); });
    backToInput(true);
}
