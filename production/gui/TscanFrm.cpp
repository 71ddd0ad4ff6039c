#include "production/gui/TscanFrm.h"

#include "data/session/Workspace.h"
#include "production/PieceWork.h"
#include "production/gui/PieceForms.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridMenu.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include "widgets/DateBox.h"
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <utility>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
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

TscanFrm::TscanFrm(Workspace &ws, QWidget *parent)
    : WorkForm(s("收录工票"), piecework::scanHelpText(), parent), m_ws(ws),
      m_desk(std::make_unique<piecework::ScanDesk>(ws.session()))
{
    setObjectName(s("TscanFrm"));
    m_date = makeWorkDayPicker(this);
    m_staff = makePaddedPicker(this, 50);
    m_staff->setObjectName(s("cbbStaff"));
    for (const PaddedItem &item : piecework::staffItems(ws.dc.mainDb))
        m_staff->addItem(item.text, item.id);
    m_staff->setCurrentIndex(-1);
    m_scan = new QLineEdit(this);
    m_scan->setObjectName(s("edtScan"));
    m_scan->setContextMenuPolicy(Qt::PreventContextMenu);
    m_scan->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_scan->installEventFilter(this);
    m_rate = new QLineEdit(s("1.00"), this);
    m_rate->setObjectName(s("edtRate"));
    m_rate->setMaximumWidth(60);
    m_rate->setEnabled(piecework::mayChangeRate(ws.login));

    m_grid = new TMyDBGrid(this);
    m_grid->setObjectName(s("grdScan"));
    m_list = new ResultModel(this);
    m_grid->setResultModel(m_list);
    QMenu *menu = makeSortFilterMenu(m_grid);
    menu->addSeparator();
    QAction *del = menu->addAction(s("删除重扫"));
    del->setObjectName(s("popDelete"));
    connect(del, &QAction::triggered, this, [this] { guarded(this, [&] { popDeleteClick(); }); });

    auto *bar = new QHBoxLayout;
    const auto label = [this](const char *text) { return new QLabel(s(text), this); };
    bar->addWidget(label("选择日期"));
    bar->addWidget(m_date);
    bar->addWidget(label("选择员工"));
    bar->addWidget(m_staff, 1);
    bar->addWidget(label("扫描录入"));
    bar->addWidget(m_scan);
    bar->addWidget(label("工价系数"));
    bar->addWidget(m_rate);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_refused = new RefusalPanel(s("工票"), this);
    auto *lists = new QHBoxLayout;
    lists->addWidget(m_grid, 3);
    lists->addWidget(m_refused, 1);
    layout->addLayout(bar);
    layout->addLayout(lists, 1);
    resize(1240, 560);
    setFocusProxy(m_scan);

    // A scan sent to the worker picker (closed or open) or the grid must not search or pick there: its keys
    // go on to the scan edit.
    for (QObject *other : {static_cast<QObject *>(m_staff), static_cast<QObject *>(m_staff->view()),
                           static_cast<QObject *>(m_grid)})
        other->installEventFilter(this);
    // The day and the factor take digits themselves: only a whole ticket read there is taken from them.
    for (QWidget *own : {static_cast<QWidget *>(m_date), static_cast<QWidget *>(m_rate)})
        new TicketBurst(own, [this](const QString &ticket) {
            m_scan->setFocus();
            m_scan->setText(ticket);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(m_scan, &enter);
        });
    connect(m_staff, &QComboBox::activated, this, [this] { backToScan(); });
    connect(m_date->calendarWidget(), &QCalendarWidget::clicked, this, [this] { backToScan(); });
    connect(m_refused, &RefusalPanel::cleared, this, [this] { backToScan(); });

    connect(m_staff, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [&] { RefreshScanList(); }); });
    connect(m_date, &DateBox::dateEntered, this, [this] { guarded(this, [&] { RefreshScanList(); }); });
}

TscanFrm::~TscanFrm() = default;

int TscanFrm::staffId() const { return m_staff->currentIndex() < 0 ? 0 : m_staff->currentData().toInt(); }

void TscanFrm::backToScan()
{
    m_scan->setFocus();
}

bool TscanFrm::redirectToScan(QObject *watched, QKeyEvent *key)
{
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
    if (watched == m_staff->view())
        m_staff->hidePopup();
    m_scan->setFocus();
    QCoreApplication::sendEvent(m_scan, key);
    return true;
}

bool TscanFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_scan && event->type() == QEvent::KeyPress &&
        (watched == m_staff || watched == m_staff->view() || watched == m_grid))
        return redirectToScan(watched, static_cast<QKeyEvent *>(event));
    if (watched != m_scan || event->type() != QEvent::KeyPress)
        return WorkForm::eventFilter(watched, event);
    // Without the right nothing may be typed at all, not only recorded.
    if (!piecework::mayRecord(m_ws.login)) {
        m_scan->clear();
        Dialogs::instance().message(this, s("您没有录入工票的权限"));
        backToScan();
        return true;
    }
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    edtScanEnter();
    return true;
}

void TscanFrm::edtScanEnter()
{
    const QString text = m_scan->text();
    // The edit is emptied whatever happens: a refused ticket is kept in the list of refusals, with the
    // database's own text when the database refused it, and the next scan starts on an empty edit.
    m_scan->clear();
    try {
        m_desk->record(staffId(), m_date->date(), text, m_rate->text());
    } catch (const DbError &e) { // a Refusal or the database's error
        m_refused->add(text, e.text());
        backToScan();
        return;
    }
    guarded(this, [&] { RefreshScanList(); });
    backToScan();
}

void TscanFrm::RefreshScanList()
{
    m_list->setTable(m_desk->list(staffId(), m_date->date()));
    if (!m_listOpen) {
        m_listOpen = true;
        for (const auto &[field, width] : {std::pair{"MakeCode", 90}, {"StyleCode", 80}, {"PorderID", 50},
                                           {"ProcessCode", 120}, {"BedNo", 45}, {"bindID", 70}, {"ColorCode", 60},
                                           {"sizeCode", 50}, {"Qty", 50}, {"price", 70}, {"rate", 60}, {"money", 80}})
            m_grid->setColumnWidthByField(QLatin1String(field), width);
    }
    // The newest records are where the clerk looks: at the end, before the totals row.
    m_grid->scrollToBottom();
}

void TscanFrm::popDeleteClick()
{
    if (!piecework::mayRecord(m_ws.login)) {
        Dialogs::instance().message(this, s("您没有删除工票的权限"));
        backToScan();
        return;
    }
    const QModelIndex current = m_grid->currentIndex();
    if (!m_listOpen || !current.isValid())
        return;
    const int row = m_grid->proxy()->mapToSource(current).row();
    if (row < 0 || m_list->isTotalsRow(row))
        return; // the totals row stands for no record
    const ResultTable &t = m_list->table();
    m_desk->remove(staffId(), m_date->date(), t.value(row, t.columnIndex(s("bindID"))).toInt(),
                   t.value(row, t.columnIndex(s("PorderID"))).toInt());
    RefreshScanList();
    backToScan();
}
