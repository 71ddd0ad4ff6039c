#include "production/gui/TscanFrm.h"

#include "production/PieceWork.h"
#include "production/gui/PieceForms.h"
#include "widgets/DateBox.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/TMyDBGrid.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "widgets/WindowWorkspace.h"

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

TscanFrm::TscanFrm(WindowWorkspace &ws, QWidget *parent)
    : PieceDeskForm(ws, std::make_unique<piecework::ScanDesk>(ws.session()),
                    {s("收录工票"), piecework::scanHelpText(), s("TscanFrm"), s("edtScan"), s("grdScan"), s("删除重扫"),
                     s("popDelete"), s("工票")},
                    parent)
{
    m_input->setContextMenuPolicy(Qt::PreventContextMenu);
    m_rate->setMaximumWidth(60);

    auto *bar = new QHBoxLayout;
    const auto label = [this](const char *text) { return new QLabel(s(text), this); };
    bar->addWidget(label("选择日期"));
    bar->addWidget(m_date);
    bar->addWidget(label("选择员工"));
    bar->addWidget(m_staff, 1);
    bar->addWidget(label("扫描录入"));
    bar->addWidget(m_input);
    bar->addWidget(label("工价系数"));
    bar->addWidget(m_rate);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *lists = new QHBoxLayout;
    lists->addWidget(m_grid, 3);
    lists->addWidget(m_refused, 1);
    layout->addLayout(bar);
    layout->addLayout(lists, 1);
    resize(1240, 560);
    setFocusProxy(m_input);

    redirectKeysOf({m_staff});
    // The day and the factor take digits themselves: only a whole ticket read there is taken from them.
    for (QWidget *own : {static_cast<QWidget *>(m_date), static_cast<QWidget *>(m_rate)})
        new TicketBurst(own, [this](const QString &ticket) {
            m_input->setFocus();
            m_input->setText(ticket);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(m_input, &enter);
        });
    connect(m_date->calendarWidget(), &QCalendarWidget::clicked, this, [this] { backToInput(true); });
}

void TscanFrm::enter()
{
    const QString text = m_input->text();
    // A bare Enter (pressed by itself, or a reader's empty read) is no ticket: nothing recorded or listed.
    if (text.trimmed().isEmpty()) {
        m_input->clear();
        return;
    }
    // The edit is emptied whatever happens: a refused ticket is kept in the list of refusals, with the
    // database's own text when the database refused it, and the next scan starts on an empty edit.
    m_input->clear();
    // A scan never waits for a question (the reader's next ticket would answer it): a day or factor far
    // outside the usual that was not confirmed when it was set is listed as refused.
    if (!dayAndRateTaken()) {
        QStringList why;
        for (const piecework::Unusual &u : piecework::unusualDayAndRate(m_date->date(), m_rate->text(), QDate::currentDate()))
            why << u.text;
        m_refused->add(text, why.join(QString()) + s("没有录入：请重新选定日期或工价系数并确认。"));
        backToInput(true);
        return;
    }
    try {
        static_cast<piecework::ScanDesk &>(*m_desk).record(staffId(), m_date->date(), text, m_rate->text());
    } catch (const DbError &e) { // a Refusal or the database's error
        m_refused->add(text, e.text());
        backToInput(true);
        return;
    }
    guarded(this, [&] { showRecorded(); });
    backToInput(true);
}

void TscanFrm::refreshList()
{
    PieceDeskForm::refreshList();
    // The newest records are where the clerk looks: at the end, before the totals row.
    m_grid->scrollToBottom();
}
