/*
 * A work form where a clerk picks a work day and a worker, then scans tickets into an edit. Enter
 * passes the worker, the day, the scanned text and the rate text to the ScanDesk, which records
 * the ticket or throws a Refusal or a DbError. Only after a successful record is the edit cleared
 * and the worker's list of that day read again into the grid. Changing the worker or the day
 * reloads that list, and the grid's menu deletes the record of the current row. The recording
 * right is checked on every key pressed in the scan edit and again before a deletion.
 */
#include "production/TscanFrm.h"

#include "data/session/Workspace.h"
#include "production/PieceWork.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridMenu.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

QDateEdit *makeWorkDayPicker(QWidget *parent)
{
    // Opens on yesterday: opened on the 10th, the picker shows the 9th.
    auto *date = new QDateEdit(QDate::currentDate().addDays(-1), parent);
    date->setObjectName(s("cbbDate"));
    date->setDisplayFormat(s("yyyy-M-d"));
    date->setCalendarPopup(true);
    date->setContextMenuPolicy(Qt::PreventContextMenu);
    return date;
}

// The monospaced font lines up the padded item texts; minimumChars sets the width in characters.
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
    // Each item carries the staff id as its data, which staffId() reads back.
    for (const PaddedItem &item : piecework::staffItems(ws.dc.cnMain))
        m_staff->addItem(item.text, item.id);
    // No worker is chosen at first, so staffId() gives 0 until the clerk picks one, and that pick
    // loads the list.
    m_staff->setCurrentIndex(-1);
    m_scan = new QLineEdit(this);
    m_scan->setObjectName(s("edtScan"));
    m_scan->setContextMenuPolicy(Qt::PreventContextMenu);
    // With the input method off, a reader's digits arrive as plain key presses and are not
    // composed.
    m_scan->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_scan->installEventFilter(this);
    m_rate = new QLineEdit(s("1.00"), this);
    m_rate->setObjectName(s("edtRate"));
    m_rate->setMaximumWidth(60);
    // The rate stays "1.00" unless the login may change it, and its text reaches record()
    // unparsed.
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
    layout->addLayout(bar);
    layout->addWidget(m_grid, 1);
    resize(1000, 560);
    // Focus given to the form goes to the scan edit.
    setFocusProxy(m_scan);

    connect(m_staff, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [&] { RefreshScanList(); }); });
    connect(m_date, &QDateEdit::dateChanged, this, [this] { guarded(this, [&] { RefreshScanList(); }); });
}

TscanFrm::~TscanFrm() = default;

// An index of -1 (no worker chosen) maps to 0.
int TscanFrm::staffId() const { return m_staff->currentIndex() < 0 ? 0 : m_staff->currentData().toInt(); }

bool TscanFrm::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses in the scan edit are handled here; everything else goes to the base filter.
    if (watched != m_scan || event->type() != QEvent::KeyPress)
        return WorkForm::eventFilter(watched, event);
    // Without the right nothing may be typed at all, not only recorded.
    if (!piecework::mayRecord(m_ws.login)) {
        m_scan->clear();
        Dialogs::instance().message(this, s("您没有录入工票的权限"));
        return true;
    }
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Other keys are not consumed, so the edit takes them as typed text.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    edtScanEnter();
    return true;
}

void TscanFrm::edtScanEnter()
{
    try {
        // A Refusal is an entry the desk declined; a DbError is a database failure. Each is
        // handled without recording.
        m_desk->record(staffId(), m_date->date(), m_scan->text(), m_rate->text());
    } catch (const piecework::Refusal &r) {
        if (!r.keepInput)
            m_scan->clear();
        else
            m_scan->selectAll(); // kept to be read, and the next scan or entry replaces it
        Dialogs::instance().message(this, r.text());
        return;
    } catch (const DbError &e) {
        showError(this, e.text()); // the scanned text stays
        m_scan->selectAll();
        return;
    }
    // Reached only after a successful record: the list is read again so the new record shows, and
    // the focus comes back for the next ticket.
    m_scan->clear();
    guarded(this, [&] { RefreshScanList(); });
    m_scan->setFocus();
}

void TscanFrm::RefreshScanList()
{
    m_list->setTable(m_desk->list(staffId(), m_date->date()));
    // Column widths are set only on the first load, so widths the clerk changes afterwards stay.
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
        return;
    }
    const QModelIndex current = m_grid->currentIndex();
    // Nothing can be deleted before the list has been loaded or while no row is current.
    if (!m_listOpen || !current.isValid())
        return;
    // Maps through the grid's sort and filter proxy, so a sorted or filtered grid deletes the row
    // the clerk sees.
    const int row = m_grid->proxy()->mapToSource(current).row();
    if (row < 0 || m_list->isTotalsRow(row))
        return; // the totals row stands for no record
    const ResultTable &t = m_list->table();
    // The record is identified by the worker, the day, and the row's bindID and PorderID; the list
    // is then read again.
    m_desk->remove(staffId(), m_date->date(), t.value(row, t.columnIndex(s("bindID"))).toInt(),
                   t.value(row, t.columnIndex(s("PorderID"))).toInt());
    RefreshScanList();
}
