#include "production/gui/TticketFrm.h"

#include "data/session/Rights.h"
#include "widgets/WindowWorkspace.h"

#include "widgets/BackgroundRead.h"
#include "widgets/BusyCursor.h"
#include "production/Bundles.h"
#include "production/TicketPrint.h"
#include "production/PieceWork.h"
#include "output/Report.h"
#include "output/gui/ReportHandlers.h"
#include "data/store/Connections.h"
#include "widgets/Delegates.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridProxy.h"
#include "widgets/GridMenu.h"
#include "data/rules/Routines.h"
#include "data/session/Session.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"
#include "admin/gui/AuditHistory.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QSignalBlocker>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// An entry grid of the batch dialog: a code column and a count column, rows typed on the screen only.
TMyDBGrid *entryGrid(QStandardItemModel *rows, const QString &codeTitle, const QString &countTitle, QWidget *parent)
{
    rows->setColumnCount(2);
    rows->setHorizontalHeaderLabels({codeTitle, countTitle});
    auto *grid = new TMyDBGrid(parent);
    grid->setEntryModel(rows);
    grid->setColumnWidth(0, 70);
    grid->setColumnWidth(1, 70);
    return grid;
}

// The rows of an entry grid as (id, count); a missing or unreadable count reads as -1 (refused later).
QList<QPair<int, int>> rowsOf(const QStandardItemModel *t)
{
    QList<QPair<int, int>> out;
    for (int r = 0; r < t->rowCount(); ++r) {
        const QVariant id = t->index(r, 0).data(Qt::EditRole);
        const QVariant count = t->index(r, 1).data(Qt::EditRole);
        const auto blank = [](const QVariant &v) { return v.isNull() || v.toString().isEmpty(); };
        if (blank(id) && blank(count))
            continue; // a blank row at the end
        bool ok = false;
        const int n = count.toInt(&ok);
        out.append({id.toInt(), ok && !blank(count) ? n : -1});
    }
    return out;
}

} // namespace

// --- TticketBatFrm

TticketBatFrm::TticketBatFrm(WindowWorkspace &ws, QWidget *parent)
    : QDialog(parent), m_ws(ws), m_dc(ws.dc), m_sizeRows(new QStandardItemModel(this)), m_colorRows(new QStandardItemModel(this)),
      m_sizes(entryGrid(m_sizeRows, s("尺码"), s("排版数"), this)),
      m_colors(entryGrid(m_colorRows, s("色号"), s("拖布层数"), this)), m_bed(new QLineEdit(s("1"), this)),
      m_sumSize(new QLabel(this)), m_sumColor(new QLabel(this)), m_sumTotal(new QLabel(s("0"), this))
{
    setObjectName(s("TticketBatFrm"));
    setWindowTitle(s("批量生成工票号"));
    m_sizes->setObjectName(s("grdSize"));
    m_colors->setObjectName(s("grdColor"));
    m_bed->setObjectName(s("edtBed"));
    m_sumTotal->setObjectName(s("lblSumTotal"));
    m_sizes->setFieldDelegate(s("尺码"), new CodeDelegate(m_dc.cdsSize, [this] { return m_sizePick; }, m_sizes));
    m_colors->setFieldDelegate(s("色号"), new CodeDelegate(m_dc.cdsColor, [this] { return m_colorPick; }, m_colors));
    m_sizes->setFieldDelegate(s("排版数"), ValueDelegate::count(m_sizes));
    m_colors->setFieldDelegate(s("拖布层数"), ValueDelegate::count(m_colors));
    for (QStandardItemModel *rows : {m_sizeRows, m_colorRows}) {
        connect(rows, &QAbstractItemModel::dataChanged, this, &TticketBatFrm::updateSums);
        connect(rows, &QAbstractItemModel::rowsRemoved, this, &TticketBatFrm::updateSums);
    }
    m_bed->installEventFilter(this);

    auto *side = new QFormLayout;
    side->addRow(s("床次"), m_bed);
    side->addRow(s("每层件数:"), m_sumSize);
    side->addRow(s("合计层数:"), m_sumColor);
    side->addRow(s("总件数:"), m_sumTotal);
    auto *ok = new QPushButton(s("确定"), this);
    ok->setObjectName(s("btnBatOK"));
    auto *cancel = new QPushButton(s("取消"), this);
    cancel->setObjectName(s("BitBtn1"));
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &TticketBatFrm::btnBatOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    side->addRow(ok);
    side->addRow(cancel);
    auto *help = new QLabel(bundles::batchHelpText(), this);
    help->setObjectName(s("lblHelp"));
    help->setWordWrap(true);
    auto *grid = new QGridLayout(this);
    grid->addWidget(m_sizes, 0, 0);
    grid->addWidget(m_colors, 0, 1);
    grid->addLayout(side, 0, 2);
    grid->addWidget(help, 1, 0, 1, 3);
    // The keyboard goes 尺码 → 色号 → 床次 → 确定 → 取消.
    setTabOrder(m_sizes, m_colors);
    setTabOrder(m_colors, m_bed);
    setTabOrder(m_bed, ok);
    setTabOrder(ok, cancel);
    // The help text keeps all its lines at the dialog's width.
    const QSize size(560, 380);
    const QMargins margins = grid->contentsMargins();
    help->setMinimumHeight(help->heightForWidth(size.width() - margins.left() - margins.right()));
    resize(size.expandedTo(sizeHint()));
}

void TticketBatFrm::showEvent(QShowEvent *event)
{
    // Each showing starts empty, with the pick lists of the order chosen in the bundle register.
    const int makeId = m_ws.kept.bundleOrder;
    guarded(this, [&] {
        m_colorPick = bundles::orderColours(m_dc.mainDb, makeId);
        m_sizePick = bundles::orderSizes(m_dc.mainDb, makeId);
    });
    for (QStandardItemModel *rows : {m_sizeRows, m_colorRows})
        rows->setRowCount(1);
    m_sizes->goFirst();
    m_colors->goFirst();
    updateSums();
    QDialog::showEvent(event);
    m_sizes->setFocus(); // sizes come first
}

void TticketBatFrm::hideEvent(QHideEvent *event)
{
    m_sizeRows->setRowCount(0);
    m_colorRows->setRowCount(0);
    QDialog::hideEvent(event);
}

void TticketBatFrm::reject()
{
    // Escape, 取消 or closing the window throw away what was typed: only after asking.
    const bool typed = !rowsOf(m_sizeRows).isEmpty() || !rowsOf(m_colorRows).isEmpty();
    if (typed && !Dialogs::instance().confirm(this, s("已录入的尺码和色号将被放弃，确定要关闭吗？")))
        return;
    QDialog::reject();
}

bool TticketBatFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bed && event->type() == QEvent::FocusOut && isVisible() && !IsPositiveInteger(m_bed->text())) {
        Dialogs::instance().message(this, s("非法字符正整数，请重新一个正整数！"));
        m_bed->setFocus();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TticketBatFrm::updateSums()
{
    const auto sum = [](const QStandardItemModel *t) {
        qint64 total = 0;
        bool any = false;
        for (const auto &[id, count] : rowsOf(t)) {
            if (count >= 0) {
                total += count;
                any = true;
            }
        }
        return any ? QString::number(total) : QString();
    };
    m_sumSize->setText(sum(m_sizeRows));
    m_sumColor->setText(sum(m_colorRows));
    if (!m_sumSize->text().isEmpty() && !m_sumColor->text().isEmpty())
        m_sumTotal->setText(QString::number(m_sumSize->text().toLongLong() * m_sumColor->text().toLongLong()));
}

QString TticketBatFrm::sumsText() const
{
    return m_sumSize->text() + QLatin1Char('/') + m_sumColor->text() + QLatin1Char('/') + m_sumTotal->text();
}

void TticketBatFrm::btnBatOKClick()
{
    // A cell still being edited counts, once its text is checked.
    if (!m_sizes->commitEditor() || !m_colors->commitEditor())
        return;
    QList<bundles::SizeRow> sizes;
    for (const auto &[id, count] : rowsOf(m_sizeRows))
        sizes.append({id, count});
    QList<bundles::ColorRun> colors;
    for (const auto &[id, count] : rowsOf(m_colorRows))
        colors.append({id, count});
    try {
        {
            BusyCursor busy;
            bundles::generateSpread(m_ws.session(), m_ws.kept.bundleOrder, m_bed->text(), sizes, colors,
                                    QDate::currentDate());
        }
        Dialogs::instance().message(this, s("票号已经全部自动生成，请核对！"));
        accept();
    } catch (const bundles::SpreadRefusal &e) {
        Dialogs::instance().message(this, e.text());
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::OutcomeUnknown) {
            // Perhaps stored: no invitation to try again, and nothing left to press twice.
            Dialogs::instance().message(this, e.text());
            reject();
            return;
        }
        // Nothing of the spread was stored; the rows stay for another try.
        Dialogs::instance().message(this, s("自动处理失败，请稍候重试。\n") + e.text());
    }
}

// --- TticketFrm

TticketFrm::TticketFrm(WindowWorkspace &ws, TticketBatFrm *batch, QWidget *parent)
    : WorkForm(s("制作工票"), bundles::helpText(), parent), m_ws(ws), m_dc(ws.dc), m_batch(batch), m_cbbMake(new QComboBox(this)),
      m_grid(new TMyDBGrid(this)), m_makeQty(new QLabel(s("--"), this)), m_cut(new QLabel(this)),
      m_lack(new QLabel(s("--"), this)), m_rate(new QLabel(s("--"), this))
{
    setObjectName(s("TticketFrm"));
    m_cbbMake->setObjectName(s("cbbMake"));
    m_makeQty->setObjectName(s("lblMakeQty"));
    m_cut->setObjectName(s("DBText1"));
    m_lack->setObjectName(s("lblLack"));
    m_rate->setObjectName(s("lblRate"));
    m_grid->setObjectName(s("grdTicket"));
    m_dc.LoadColorCache();
    m_dc.LoadSizeCache();

    m_cbbMake->setEditable(true);
    m_cbbMake->setInsertPolicy(QComboBox::NoInsert);
    // Wide enough for a full order code of 20 characters, capitals included (the combo box counts its
    // minimum contents in widths of an "x").
    m_cbbMake->setMinimumContentsLength(20);
    m_cbbMake->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_cbbMake->setMinimumWidth(m_cbbMake->minimumSizeHint().width() +
                               m_cbbMake->fontMetrics().horizontalAdvance(QString(20, QLatin1Char('M'))) -
                               m_cbbMake->fontMetrics().horizontalAdvance(QString(20, QLatin1Char('x'))));
    m_cbbMake->setContextMenuPolicy(Qt::PreventContextMenu);
    m_cbbMake->addItems(bundles::openOrderCodes(m_dc.mainDb));
    m_cbbMake->setCurrentIndex(-1);
    m_cbbMake->clearEditText();
    connect(m_cbbMake, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        guarded(this, [&] { cbbMakeChange(text); });
    });

    auto *btnBatch = new QPushButton(s("批量录入"), this);
    btnBatch->setObjectName(s("btnBatch"));
    btnBatch->setStyleSheet(s("color: green"));
    auto *btnDel = new QPushButton(s("删除该票"), this);
    btnDel->setObjectName(s("btnDel"));
    btnDel->setStyleSheet(s("color: red"));
    auto *btnPreview = new QPushButton(s("工票预览"), this);
    btnPreview->setObjectName(s("BitBtn1"));
    connect(btnPreview, &QPushButton::clicked, this, &TticketFrm::BitBtn1Click);
    attachReportWindows(m_report, this);
    m_report.settings.jobTitle = s("工票"); // the print job's and the saved PDF's title, as the command line's
    connect(btnBatch, &QPushButton::clicked, this, &TticketFrm::btnBatchClick);
    connect(btnDel, &QPushButton::clicked, this, &TticketFrm::btnDelClick);

    auto *side = new QFormLayout;
    side->addRow(s("选择制单"), m_cbbMake);
    side->addRow(btnBatch);
    side->addRow(btnDel);
    side->addRow(btnPreview);
    side->addRow(s("制单数"), m_makeQty);
    side->addRow(s("已裁数"), m_cut);
    side->addRow(s("尚缺数"), m_lack);
    side->addRow(s("完成率"), m_rate);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->addWidget(m_grid, 1);
    layout->addLayout(side);
    resize(820, 520);
    // What happened to the bundle: its pieces, its order, its scans deleted.
    addHistoryAction(makeSortFilterMenu(m_grid), m_grid, m_ws, s("makeID"), s("bindID"));
    m_grid->setFieldDelegate(s("bindID"), new ColouredColumnDelegate(QColor(255, 210, 210), m_grid));
    m_grid->setFieldDelegate(s("ColorID"), new CodeDelegate(m_dc.cdsColor, [this] { return m_colorPick; }, m_grid));
    m_grid->setFieldDelegate(s("SizeID"), new CodeDelegate(m_dc.cdsSize, [this] { return m_sizePick; }, m_grid));
    for (const char *f : {"BedNo", "Qty"})
        m_grid->setFieldDelegate(QLatin1String(f), ValueDelegate::count(m_grid));
    m_grid->setFieldDelegate(s("dateD"), new ValueDelegate(ValueDelegate::Kind::Date, m_grid));
    m_grid->setDropRefusedNewRows(true);
    setFocusProxy(m_cbbMake); // the order comes first

    // The form starts with no order chosen: no list until one is, and no spread for an order chosen in an
    // earlier opening of the form.
    m_ws.kept.bundleOrder = 0;
}

QString TticketFrm::label(const char *name) const
{
    const auto *l = findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QString();
}

void TticketFrm::closeEvent(QCloseEvent *event)
{
    WorkForm::closeEvent(event);
    if (!event->isAccepted())
        return;
    m_dc.cdsColor.clear();
    m_dc.cdsSize.clear();
}

void TticketFrm::cbbMakeChange(const QString &text)
{
    // Another order leaves the bundle being edited like any other way of leaving it: it is written first,
    // and when it is refused (with its message) the order stays.
    if (m_tdTicket && !m_grid->postCurrentRow()) {
        const QSignalBlocker keep(m_cbbMake);
        m_cbbMake->setEditText(m_orderText);
        return;
    }
    // The order, its quantity, pick lists and bundles change together: when reading fails, all stay.
    const int oldOrder = m_ws.kept.bundleOrder;
    const QString oldQty = m_makeQty->text();
    const QStringList oldColours = m_colorPick, oldSizes = m_sizePick;
    try {
        m_ws.kept.bundleOrder = m_dc.LookupIdByCode(s("objMake"), s("MakeID"), s("MakeCode"), text);
        m_makeQty->setText(QString::number(m_dc.LookupIdByCode(s("objMake"), s("qty"), s("MakeCode"), text)));
        m_colorPick = bundles::orderColours(m_dc.mainDb, m_ws.kept.bundleOrder);
        m_sizePick = bundles::orderSizes(m_dc.mainDb, m_ws.kept.bundleOrder);
        RefreshBindList();
    } catch (const DbError &) {
        m_ws.kept.bundleOrder = oldOrder;
        m_makeQty->setText(oldQty);
        m_colorPick = oldColours;
        m_sizePick = oldSizes;
        const QSignalBlocker keep(m_cbbMake);
        m_cbbMake->setEditText(m_orderText);
        throw;
    }
    m_orderText = text;
}

void TticketFrm::RefreshBindList()
{
    const int makeId = m_ws.kept.bundleOrder;
    auto *model = new TableModel(bundles::bundleStore(m_ws.session(), makeId), this);
    // Bundles belong to an order: with none chosen (or an unknown code typed) nothing can be entered.
    model->setReadOnly(!bundles::mayEnter(m_ws.login) || makeId <= 0);
    model->primeNewRow = [this](QSqlRecord &rec) {
        rec.setValue(s("BedNo"), m_ws.kept.lastBundleBed);
        rec.setValue(s("ColorID"), m_ws.kept.lastBundleColor);
    };
    // Every saved bundle belongs to the chosen order and is dated today, a changed one re-dated.
    model->beforePost = [makeId](QSqlRecord &rec) {
        rec.setValue(s("dateD"), QDate::currentDate());
        rec.setValue(s("makeID"), makeId);
    };
    // A bundle whose tickets were scanned stays: its scans would drop out of every wage.
    model->canDelete = [this, model](int row) {
        try {
            piecework::checkBundleDeletable(m_dc.mainDb, model->idOf(row).toInt());
            return true;
        } catch (const DbError &e) {
            showError(this, e.text());
            return false;
        }
    };
    if (!model->select())
        throw DbError(model->lastErrorText());
    m_grid->setTableModel(model);
    delete m_tdTicket;
    m_tdTicket = model;
    m_grid->showColumns({{s("bindID"), s("票号")}, {s("BedNo"), s("床次")}, {s("ColorID"), s("色号")},
                         {s("SizeID"), s("尺码")}, {s("Qty"), s("件数")}, {s("dateD"), s("记录日")}});
    for (const auto &[field, width] : {std::pair{"bindID", 80}, {"BedNo", 50}, {"ColorID", 70}, {"SizeID", 60},
                                       {"Qty", 60}, {"dateD", 90}})
        m_grid->setColumnWidthByField(QLatin1String(field), width);
    m_grid->widenToContents();
    // A saved or deleted bundle updates the cut quantity at once; the list keeps the row the clerk is on
    // (the saved row shows what was stored), so entry goes on without a jump to the top.
    connect(m_grid, &TMyDBGrid::rowPosted, model, [this](int row) {
        const QSqlRecord rec = m_tdTicket->record(row);
        m_ws.kept.lastBundleBed = rec.value(s("BedNo")).toInt();
        m_ws.kept.lastBundleColor = rec.value(s("ColorID")).toInt();
        guarded(this, [&] { showProgress(); });
    });
    connect(m_grid, &TMyDBGrid::rowDeleted, model, [this] { guarded(this, [&] { showProgress(); }); });
    connect(model, &TableModel::rowReread, this, [this] { guarded(this, [&] { showProgress(); }); });
    m_grid->goFirst();
    showProgress();
}

void TticketFrm::showProgress()
{
    const bundles::CutProgress p =
        bundles::readCutProgress(m_dc.mainDb, m_ws.kept.bundleOrder, m_makeQty->text().toInt());
    m_cut->setText(p.cut);
    m_lack->setText(p.lack);
    m_rate->setText(p.rate);
}

void TticketFrm::btnBatchClick()
{
    if (!bundles::mayEnter(m_ws.login)) {
        Dialogs::instance().message(this, s("你没有录入工票的权限！"));
        return;
    }
    // Bundles of no order belong to nothing.
    if (m_ws.kept.bundleOrder <= 0) {
        Dialogs::instance().message(this, s("请先在“选择制单”中选定一个制单，再批量录入。"));
        return;
    }
    if (!m_grid->postCurrentRow())
        return;
    if (m_batch && m_batch->exec() == QDialog::Accepted)
        guarded(this, [&] { RefreshBindList(); });
}

void TticketFrm::btnDelClick()
{
    if (!bundles::mayEnter(m_ws.login)) {
        Dialogs::instance().message(this, s("你没有权限删除工票！"));
        return;
    }
    if (!m_tdTicket || !m_grid->currentIndex().isValid())
        return;
    const int row = m_grid->sourceRow(m_grid->currentIndex().row());
    if (!m_tdTicket->deleteRow(row)) {
        if (!m_tdTicket->lastErrorText().isEmpty()) // empty: refused and said so already
            showError(this, m_tdTicket->lastErrorText());
        return;
    }
    guarded(this, [&] { RefreshBindList(); });
}

void TticketFrm::BitBtn1Click()
{
    Dialogs &dialogs = Dialogs::instance();
    const QString invalid = s("无效的正整数,请重新录入!");
    const std::optional<QString> first = dialogs.input(this, s("开始票号"), s("从:"), QString());
    if (!first)
        return;
    if (!IsPositiveInteger(*first)) {
        dialogs.message(this, invalid);
        return;
    }
    const std::optional<QString> last = dialogs.input(this, s("截止票号"), s("到:"), QString());
    if (!last)
        return;
    if (!IsPositiveInteger(*last)) {
        dialogs.message(this, invalid);
        return;
    }
    guarded(this, [&] {
        // Staged off the GUI thread on a connection of its own, with 取消: a cancelled staging prints
        // nothing (its rows, if it got as far as writing them, are cleared by the next print).
        const CurrentLogin login = m_ws.login;
        const qint64 from = first->trimmed().toLongLong(), to = last->trimmed().toLongLong();
        std::optional<tickets::StagedPrint> staged = readInBackground<tickets::StagedPrint>(
            this, m_dc.mainDb, s("正在准备工票，请稍候…"), [&](const Db &db) { return tickets::stage(Session{db, login}, from, to); });
        if (!staged)
            return;
        const tickets::StagedPrint &print = *staged;
        ReportProject project;
        project.setProjectFile(reportFile(s("ticket.rav")));
        project.open();
        m_report.execute(project, s("report1"), print.rows);
        project.close();
    });
}
