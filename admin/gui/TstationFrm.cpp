/*
 * A dialog with two tabs that manages the shop-floor station: workers' PINs and which departments
 * may record there. fill copies a ResultTable into a read-only QTableWidget and keeps each cell's
 * raw value under Qt::UserRole; column 0 holds the row's id, which currentStaff and the department
 * handler read back. The PIN buttons act on the selected worker through station and then reload
 * the worker table while keeping the selection. In the department table, column 2 becomes a
 * checkbox. Each toggle writes at once, and m_filling stops the checkbox changes made while
 * refilling from being written back.
 */
#include "admin/gui/TstationFrm.h"

#include "station/core/Station.h"
#include "widgets/WindowWorkspace.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A result table into a plain table widget, the hidden columns keeping the row's id.
void fill(QTableWidget *grid, const ResultTable &t)
{
    // clear removes both the items and the header labels, so the counts and captions are rebuilt
    // from this table every time.
    grid->clear();
    grid->setColumnCount(t.columnCount());
    grid->setRowCount(t.rowCount());
    QStringList captions;
    for (const ResultColumn &c : t.columns())
        captions << c.caption;
    grid->setHorizontalHeaderLabels(captions);
    for (int r = 0; r < t.rowCount(); ++r)
        for (int c = 0; c < t.columnCount(); ++c) {
            auto *item = new QTableWidgetItem(t.text(r, c));
            // The display text and the raw value are stored separately; ids and the department
            // flag are read back from UserRole, not from the text.
            item->setData(Qt::UserRole, t.value(r, c));
            // Cells are selectable but not editable; the department checkbox flags are set
            // afterwards in fillDepts.
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            grid->setItem(r, c, item);
        }
    for (int c = 0; c < t.columnCount(); ++c)
        grid->setColumnHidden(c, station::hiddenColumns().contains(t.column(c).name));
    grid->resizeColumnsToContents();
}

} // namespace

TstationFrm::TstationFrm(WindowWorkspace &ws, QWidget *parent)
    : QDialog(parent), m_ws(ws), m_workers(new QTableWidget(this)), m_depts(new QTableWidget(this)), m_locked(new QLabel(this))
{
    setObjectName(QStringLiteral("TstationFrm"));
    setWindowTitle(QStringLiteral("工位登录"));
    m_workers->setObjectName(QStringLiteral("grdStaffPin"));
    m_depts->setObjectName(QStringLiteral("grdDeptStation"));
    m_locked->setObjectName(QStringLiteral("lblLocked"));
    m_locked->setStyleSheet(QStringLiteral("color: #c00;"));
    for (QTableWidget *g : {m_workers, m_depts}) {
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->verticalHeader()->hide();
        g->horizontalHeader()->setStretchLastSection(true);
    }

    auto *workersPage = new QWidget(this);
    auto *setPin = new QPushButton(QStringLiteral("设置PIN码…"), workersPage);
    auto *clearPin = new QPushButton(QStringLiteral("清除PIN码"), workersPage);
    auto *unlock = new QPushButton(QStringLiteral("解锁"), workersPage);
    setPin->setObjectName(QStringLiteral("btnSetPin"));
    clearPin->setObjectName(QStringLiteral("btnClearPin"));
    unlock->setObjectName(QStringLiteral("btnUnlock"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(setPin);
    buttons->addWidget(clearPin);
    buttons->addWidget(unlock);
    buttons->addStretch();
    auto *wl = new QVBoxLayout(workersPage);
    wl->addWidget(m_locked);
    wl->addWidget(m_workers);
    wl->addLayout(buttons);

    auto *deptPage = new QWidget(this);
    auto *dl = new QVBoxLayout(deptPage);
    dl->addWidget(new QLabel(QStringLiteral("勾选的部门，员工可以在工位录入自己的工票；其他部门的员工只能查看自己的记录。"), deptPage));
    dl->addWidget(m_depts);

    m_noneRecords = new QLabel(station::noDepartmentRecords(), this);
    m_noneRecords->setObjectName(QStringLiteral("lblNoneRecords"));
    m_noneRecords->setStyleSheet(QStringLiteral("color: #c00;"));
    m_noneRecords->setWordWrap(true);
    auto *tabs = new QTabWidget(this);
    tabs->addTab(workersPage, QStringLiteral("员工PIN码"));
    tabs->addTab(deptPage, QStringLiteral("部门"));
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_noneRecords);
    layout->addWidget(tabs);
    layout->addWidget(close);
    resize(560, 460);

    connect(setPin, &QPushButton::clicked, this, [this] { btnSetPinClick(); });
    connect(clearPin, &QPushButton::clicked, this, [this] { btnClearPinClick(); });
    connect(unlock, &QPushButton::clicked, this, [this] { btnUnlockClick(); });
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // itemChanged also fires for every item that fill and fillDepts set, so anything arriving
    // while m_filling is set, or outside the checkbox column, is ignored.
    connect(m_depts, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_filling || item->column() != 2)
            return;
        // The department id is the raw value of column 0 in the same row.
        const int deptId = m_depts->item(item->row(), 0)->data(Qt::UserRole).toInt();
        const bool on = item->checkState() == Qt::Checked;
        // When the write fails, the table is reloaded so the checkbox goes back to the stored
        // state.
        if (!guarded(this, [&] { station::setMayRecord(m_ws.session(), deptId, on); }))
            fillDepts();
        // The no-department warning is rechecked after every toggle, because unchecking the last
        // department makes it appear.
        showRecording();
    });
    fillWorkers();
    fillDepts();
}

void TstationFrm::fillWorkers()
{
    guarded(this, [&] {
        // The selected worker's id is saved before the refill clears the table, and the matching
        // row is selected again afterwards.
        const int keep = currentStaff();
        fill(m_workers, station::pinTable(m_ws.session()));
        // Locked workers are counted on the main database connection, not through the session.
        const int locked = station::lockedCount(m_ws.dc.mainDb);
        // With no locked workers the banner is emptied and hidden.
        m_locked->setText(locked ? QStringLiteral("有%1名员工的PIN码因连续输错被锁定（排在最前），核实后请解锁。").arg(locked) : QString());
        m_locked->setVisible(locked > 0);
        for (int r = 0; r < m_workers->rowCount(); ++r)
            if (m_workers->item(r, 0)->data(Qt::UserRole).toInt() == keep)
                m_workers->selectRow(r);
    });
}

void TstationFrm::fillDepts()
{
    guarded(this, [&] {
        // m_filling stays set while the rows are rebuilt, so the itemChanged handler ignores the
        // check states set below.
        m_filling = true;
        fill(m_depts, station::deptTable(m_ws.session()));
        for (int r = 0; r < m_depts->rowCount(); ++r) {
            QTableWidgetItem *item = m_depts->item(r, 2);
            // The stored flag in column 2 is turned into a checkbox: the text is removed, and a
            // nonzero raw value means checked.
            item->setText(QString());
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(item->data(Qt::UserRole).toInt() ? Qt::Checked : Qt::Unchecked);
        }
        m_filling = false;
    });
    // The flag is cleared again outside guarded because, if fill throws, the line inside is
    // skipped and every later toggle would be ignored.
    m_filling = false;
    showRecording();
}

void TstationFrm::showRecording()
{
    // The warning is visible only while no department records at the station.
    guarded(this, [&] { m_noneRecords->setVisible(station::recordingDepartments(m_ws.dc.mainDb) == 0); });
}

int TstationFrm::currentStaff() const
{
    const int row = m_workers->currentRow();
    // 0 means no worker is selected, either because there is no current row or because the row has
    // no item; each button checks for 0 first.
    return row < 0 || !m_workers->item(row, 0) ? 0 : m_workers->item(row, 0)->data(Qt::UserRole).toInt();
}

void TstationFrm::btnSetPinClick()
{
    const int staffId = currentStaff();
    if (!staffId) {
        Dialogs::instance().message(this, QStringLiteral("请先选择员工。"));
        return;
    }
    // The worker's name is taken from column 3's text and used in the prompt and the confirmation.
    const QString name = m_workers->item(m_workers->currentRow(), 3)->text();
    const std::optional<QString> pin =
        Dialogs::instance().secret(this, QStringLiteral("设置PIN码"), QStringLiteral("%1的新PIN码（%2到%3位数字）").arg(name).arg(station::minPinDigits).arg(station::maxPinDigits));
    if (!pin)
        return;
    // The confirmation is shown only when setPin succeeded; the list is reloaded either way.
    if (guarded(this, [&] { station::setPin(m_ws.session(), staffId, *pin); }))
        Dialogs::instance().message(this, QStringLiteral("%1的PIN码已设置。").arg(name));
    fillWorkers();
}

void TstationFrm::btnClearPinClick()
{
    const int staffId = currentStaff();
    if (!staffId) {
        Dialogs::instance().message(this, QStringLiteral("请先选择员工。"));
        return;
    }
    const QString name = m_workers->item(m_workers->currentRow(), 3)->text();
    // Clearing a PIN asks first, because afterwards the worker cannot log in at the station.
    if (!Dialogs::instance().confirm(this, QStringLiteral("清除%1的PIN码？清除后他不能在工位登录。").arg(name)))
        return;
    guarded(this, [&] { station::clearPin(m_ws.session(), staffId); });
    fillWorkers();
}

void TstationFrm::btnUnlockClick()
{
    const int staffId = currentStaff();
    if (!staffId) {
        Dialogs::instance().message(this, QStringLiteral("请先选择员工。"));
        return;
    }
    // Unlocking asks nothing; the reload that follows also updates or hides the locked banner.
    guarded(this, [&] { station::unlock(m_ws.session(), staffId); });
    fillWorkers();
}
