/*
 * Builds the order form as three tabs: the order list with a remark memo bound to its current row,
 * the colour × size quantities of that order beside three matrices (ordered, delivered, lacking),
 * and the order's routing with piece prices. Each time a detail tab is entered, its table model is
 * built afresh for the list's current order and replaces the previous one. Leaving a tab first
 * posts the row being edited, and a refused post keeps the user on that tab. The colour, size and
 * process caches are loaded when the form is built and cleared only when a close is accepted. The
 * matrices are refilled whenever a quantity row is posted, deleted or reread.
 */
#include "production/gui/TmakeFrm.h"

#include "data/session/Rights.h"
#include "masterdata/gui/ImportForm.h"
#include "widgets/WindowWorkspace.h"

#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "widgets/Delegates.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridProxy.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/GridMenu.h"
#include "admin/gui/AuditHistory.h"
#include "widgets/TableModel.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDataWidgetMapper>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// A fixed-width, centred, framed caption that wraps its text, placed to the left of a grid or of
// the memo.
QLabel *captionPanel(const QString &text, int width, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Panel);
    label->setWordWrap(true);
    return label;
}


// The three matrices stacked: the top and the bottom each take a third of the height (rounded down), the
// middle the rest.
class MatrixStack : public QWidget
{
public:
    // The three parts are reparented here and positioned by hand in resizeEvent, with no layout.
    // The stack itself may start without a parent, because the layout it is later added to
    // reparents it.
    MatrixStack(QWidget *parent, QWidget *top, QWidget *middle, QWidget *bottom)
        : QWidget(parent), m_parts{top, middle, bottom}
    {
        setObjectName(QStringLiteral("pnlStringGrid"));
        for (QWidget *w : m_parts)
            w->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Worked example: at a height of 100, third is 33. The top band covers 0–33, the middle
        // starts at 33 and is 34 high, and the bottom starts at 67, so the rounding remainder goes
        // to the middle band.
        const int third = height() / 3;
        m_parts[0]->setGeometry(0, 0, width(), third);
        m_parts[1]->setGeometry(0, third, width(), height() - 2 * third);
        m_parts[2]->setGeometry(0, height() - third, width(), third);
    }

private:
    QWidget *m_parts[3];
};

// The returned panel has no parent until MatrixStack adopts it. The grid passed in is reparented
// into the panel by the layout.
QWidget *matrixPanel(const char *name, const QString &caption, QTableWidget *grid, const QColor &colour)
{
    auto *panel = new QWidget;
    panel->setObjectName(QLatin1String(name));
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(captionPanel(caption, 70, panel));
    layout->addWidget(grid);
    // The matrices only display figures that fillMatrix writes, so editing, the context menu and
    // both headers are turned off.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setContextMenuPolicy(Qt::PreventContextMenu);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setDefaultSectionSize(32);
    grid->verticalHeader()->setDefaultSectionSize(16);
    QPalette pal = grid->palette();
    pal.setColor(QPalette::Base, colour);
    grid->setPalette(pal);
    return panel;
}

// Row 0 and column 0 act as the matrix's own headers and are shaded with the palette's button
// brush. The column count comes from the first row, so a shorter row leaves trailing cells empty.
// An empty matrix leaves a 0×0 grid.
void fillMatrix(QTableWidget *grid, const orders::Matrix &m)
{
    grid->clear();
    grid->setRowCount(int(m.size()));
    grid->setColumnCount(m.isEmpty() ? 0 : int(m.first().size()));
    for (int r = 0; r < m.size(); ++r) {
        for (int c = 0; c < m[r].size(); ++c) {
            auto *item = new QTableWidgetItem(m[r][c]);
            if (r == 0 || c == 0) // the fixed row and column
                item->setBackground(grid->palette().button());
            grid->setItem(r, c, item);
        }
    }
    if (!m.isEmpty()) {
        // The usual widths, widened where a figure (or code) needs more.
        const int last = int(m.first().size()) - 1;
        for (int c = 0; c <= last; ++c) {
            grid->resizeColumnToContents(c);
            grid->setColumnWidth(c, qMax(grid->columnWidth(c), c == 0 ? 75 : c == last ? 38 : 32));
        }
    }
}

} // namespace

// The three matrix grids are created without a parent and end up owned through matrixPanel's
// layouts inside the stack.
TmakeFrm::TmakeFrm(WindowWorkspace &ws, int rightType, QWidget *parent)
    : WorkForm(s("制单"), orders::helpText(0), parent), m_ws(ws), m_dc(ws.dc), m_rightType(rightType), m_tabs(new QTabWidget(this)),
      m_grdList(new TMyDBGrid(this)), m_tdList(new TableModel(orders::orderStore(ws.session()), this)),
      m_memo(new QPlainTextEdit(this)), m_mapper(new QDataWidgetMapper(this)), m_grdQty(new TMyDBGrid(this)),
      m_grdOrder(new TMyDBGrid(this)), m_matrices{new QTableWidget, new QTableWidget, new QTableWidget},
      m_qtyHeader(new QLabel(this)), m_orderHeader(new QLabel(this))
{
    setObjectName(s("TmakeFrm"));
    // The same read-only decision, derived from the right type, governs the list, the memo and the
    // import action.
    const bool readOnly = orders::readOnlyFor(rightType);
    // These caches back the code delegates on ColorID, SizeID and ProcessID. closeEvent clears
    // them again.
    m_dc.LoadColorCache();
    m_dc.LoadSizeCache();
    m_dc.LoadProcessCache();

    // 清单
    m_tdList->setReadOnly(readOnly);
    m_tdList->addComputedColumn(s("lackQty"), [](const QSqlRecord &r) { return orders::lackOf(r, "qty", "sendQty"); });
    m_tdList->canDelete = [](int) { return false; }; // orders are never deleted
    m_tdList->neverDeletedText = s("制单不能删除：它的扎、工票和计件记录都按制单记录。");
    // A failed first select throws out of the constructor, so the form is never built around an
    // unreadable list.
    if (!m_tdList->select())
        throw DbError(m_tdList->lastErrorText());
    m_grdList->setObjectName(s("grdList"));
    m_grdList->setTableModel(m_tdList);
    addHistoryAction(makeSortFilterMenu(m_grdList), m_grdList, m_ws, s("MakeID"));
    m_grdList->showColumns({{s("MakeCode"), s("制单号")}, {s("StyleCode"), s("款式号")}, {s("Customer"), s("客户")},
                            {s("MakeDate"), s("接单日")}, {s("DeliveryDate"), s("交货日")}, {s("qty"), s("制单数")},
                            {s("sendQty"), s("已交数")}, {s("lackQty"), s("尚缺数")}, {s("stopp"), s("结束")}});
    for (const char *f : {"MakeDate", "DeliveryDate"})
        m_grdList->setFieldDelegate(QLatin1String(f), new ValueDelegate(ValueDelegate::Kind::Date, m_grdList));
    for (const char *f : {"qty", "sendQty"})
        m_grdList->setFieldDelegate(QLatin1String(f), ValueDelegate::count(m_grdList));
    m_grdList->setFieldDelegate(s("stopp"), new FlagDelegate(m_grdList));
    // Double-click is reserved for switching to the 明细 tab (connected below) instead of opening a
    // cell editor.
    m_grdList->setEditOnDoubleClick(false); // a double click opens the order's 明细
    {
        // 导入…: an order with its quantities and routing from the customer's spreadsheet.
        auto *menu = new QMenu(m_grdList);
        addImportAction(menu, int(ImportForm::What::Order))->setEnabled(!readOnly);
        m_grdList->setContextMenu(menu);
    }
    m_memo->setObjectName(s("DBMemo1"));
    m_memo->setContextMenuPolicy(Qt::PreventContextMenu);
    m_memo->setReadOnly(readOnly);
    // The mapper works on the grid's proxy model, so it is handed the proxy row from the
    // current-row signal. The memo therefore edits the Remark of whichever row is shown as
    // current, even when the list is sorted or filtered.
    m_mapper->setModel(m_grdList->proxy());
    m_mapper->addMapping(m_memo, m_grdList->columnOf(s("Remark")));
    connect(m_grdList->selectionModel(), &QItemSelectionModel::currentRowChanged, m_mapper,
            [this](const QModelIndex &current) { m_mapper->setCurrentIndex(current.row()); });
    connect(m_grdList, &QAbstractItemView::doubleClicked, this, [this] { m_tabs->setCurrentIndex(1); });
    m_grdList->goFirst();
    setFocusProxy(m_grdList);
    auto *tabList = new QWidget;
    tabList->setObjectName(s("tabList"));
    {
        auto *layout = new QVBoxLayout(tabList);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(m_grdList);
        auto *strip = new QWidget(tabList);
        strip->setFixedHeight(61);
        auto *stripLayout = new QHBoxLayout(strip);
        stripLayout->setContentsMargins(0, 0, 0, 0);
        stripLayout->setSpacing(0);
        stripLayout->addWidget(captionPanel(s("备注"), 41, strip));
        stripLayout->addWidget(m_memo);
        layout->addWidget(strip);
    }

    // 明细
    const orders::PickLists picks = orders::allCodes(m_dc.mainDb);
    // Wraps a list read once here into a callable that returns it. The code pickers therefore
    // offer the lists as they stood when the form was built.
    const auto pick = [](const QStringList &list) { return [list] { return list; }; };
    m_grdQty->setObjectName(s("grdQty"));
    m_grdQty->setDropRefusedNewRows(true);
    auto *navigator = new QToolBar(this);
    navigator->setObjectName(s("DBNavigator1"));
    // These toolbar buttons send synthetic key presses to the quantity grid, so they go through
    // the grid's own key handling (Ctrl+Home, Up, Down, Ctrl+End, Ctrl+Delete). The event lives on
    // the stack, which is possible because sendEvent delivers it before returning.
    const auto navigate = [this](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return [this, key, mods] {
            QKeyEvent press(QEvent::KeyPress, key, mods);
            QCoreApplication::sendEvent(m_grdQty, &press);
        };
    };
    const struct
    {
        const char *text, *hint;
        std::function<void()> act;
    } buttons[] = {{"|◀", "到最前", navigate(Qt::Key_Home, Qt::ControlModifier)},
                   {"◀", "前移一行", navigate(Qt::Key_Up)},
                   {"▶", "后移一行", navigate(Qt::Key_Down)},
                   {"▶|", "到最后", navigate(Qt::Key_End, Qt::ControlModifier)},
                   {"+", "添加新行", [this] { m_grdQty->appendRow(); }},
                   {"−", "删除该行", navigate(Qt::Key_Delete, Qt::ControlModifier)}};
    for (const auto &b : buttons) {
        QAction *a = navigator->addAction(QString::fromUtf8(b.text));
        a->setToolTip(QString::fromUtf8(b.hint));
        a->setStatusTip(QString::fromUtf8(b.hint));
        connect(a, &QAction::triggered, this, b.act);
    }
    auto *left = new QWidget;
    {
        auto *layout = new QVBoxLayout(left);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_grdQty);
        layout->addWidget(navigator);
    }
    // The stack starts without a parent and is reparented when body adds it next to the grid, with
    // a 2:3 width split.
    auto *stack = new MatrixStack(
        nullptr, matrixPanel("pnlQty", s("制单明细"), m_matrices[0], QColor(210, 255, 210)),
        matrixPanel("pnlSendQty", s("交货明细"), m_matrices[1], QColor(210, 210, 255)),
        matrixPanel("pnlLack", s("尚缺明细"), m_matrices[2], QColor(255, 210, 210)));
    m_matrices[0]->setObjectName(s("sgrdQty"));
    m_matrices[1]->setObjectName(s("sgrdSendQty"));
    m_matrices[2]->setObjectName(s("sgrdLackQty"));
    auto *tabQty = new QWidget;
    tabQty->setObjectName(s("tabQty"));
    {
        auto *layout = new QVBoxLayout(tabQty);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(m_qtyHeader);
        auto *body = new QHBoxLayout;
        body->addWidget(left, 2);
        body->addWidget(stack, 3);
        layout->addLayout(body, 1);
    }

    // 工序工价
    m_grdOrder->setObjectName(s("grdOrder"));
    m_grdOrder->setDropRefusedNewRows(true);
    // What happened to the order's steps and prices, and to the order.
    addHistoryAction(makeSortFilterMenu(m_grdOrder), m_grdOrder, m_ws, s("MakeID"));
    auto *tabOrder = new QWidget;
    tabOrder->setObjectName(s("TabOrder"));
    {
        auto *layout = new QVBoxLayout(tabOrder);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(m_orderHeader);
        layout->addWidget(m_grdOrder, 1);
    }

    m_tabs->addTab(tabList, s("清单"));
    m_tabs->addTab(tabQty, s("明细"));
    m_tabs->addTab(tabOrder, s("工序工价"));
    // The connection is made after the tabs are added, so filling the tab widget never runs
    // tabChanged.
    connect(m_tabs, &QTabWidget::currentChanged, this, &TmakeFrm::tabChanged);
    // Pages by keyboard, also from inside a cell being edited.
    for (const auto &[keys, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        auto *shortcut = new QShortcut(keys, this);
        // Because of this context, the shortcuts fire while the focus is anywhere inside the form,
        // including an open cell editor.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] {
            // Adding count keeps the left operand non-negative, since % in C++ keeps the sign of a
            // negative operand. With 3 tabs: index 0 and step −1 gives (0−1+3)%3 = 2, and index 2
            // and step +1 gives (2+1+3)%3 = 0.
            m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + m_tabs->count()) % m_tabs->count());
        });
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    resize(900, 560);

    // The cells of the detail grids are set up once; their tables are opened with their tabs.
    m_grdQty->setFieldDelegate(s("ColorID"), new CodeDelegate(m_dc.cdsColor, pick(picks.colours), m_grdQty));
    m_grdQty->setFieldDelegate(s("SizeID"), new CodeDelegate(m_dc.cdsSize, pick(picks.sizes), m_grdQty));
    for (const char *f : {"Qty", "sendQty"})
        m_grdQty->setFieldDelegate(QLatin1String(f), ValueDelegate::count(m_grdQty));
    // PorderID is only tinted here. The routing model makes that column read-only when the tab is
    // shown.
    m_grdOrder->setFieldDelegate(s("PorderID"), new ColouredColumnDelegate(QColor(255, 210, 210), m_grdOrder));
    m_grdOrder->setFieldDelegate(s("ProcessID"), new CodeDelegate(m_dc.cdsProcess, pick(picks.processes), m_grdOrder));
    m_grdOrder->setFieldDelegate(s("price"), ValueDelegate::money(m_grdOrder, true));
    m_grdOrder->setFieldDelegate(s("printt"), new FlagDelegate(m_grdOrder));
}

TmakeFrm::~TmakeFrm() = default;

// If the base class refuses the close, the form stays open and still needs its caches, so they are
// cleared only after an accepted close.
void TmakeFrm::closeEvent(QCloseEvent *event)
{
    WorkForm::closeEvent(event);
    if (!event->isAccepted())
        return;
    m_dc.cdsColor.clear();
    m_dc.cdsSize.clear();
    m_dc.cdsProcess.clear();
}

// This indexes by the enum's integer value, the same mapping refreshMatrices uses when filling the
// grids.
QTableWidget *TmakeFrm::matrix(orders::MatrixValue value) const { return m_matrices[int(value)]; }

// The grid's current row is mapped through the proxy to the source row. Without a current index,
// the method falls back to source row 0, which need not be the first row shown when the list is
// sorted. An empty list gives 0.
int TmakeFrm::currentMakeId() const
{
    const QModelIndex cur = m_grdList->currentIndex();
    const int row = cur.isValid() ? m_grdList->sourceRow(cur.row()) : (m_tdList->rowCount() > 0 ? 0 : -1);
    return row < 0 ? 0 : m_tdList->idOf(row).toInt();
}

QString TmakeFrm::header(int tab) const { return tab == 1 ? m_qtyHeader->text() : m_orderHeader->text(); }

void TmakeFrm::showHeaders()
{
    // Both headers come from the same record of the current order. Only the routing header adds
    // the ordered quantity.
    const int row = m_tdList->rowOfId(currentMakeId());
    const QSqlRecord rec = m_tdList->record(row);
    const QString order = rec.value(s("MakeCode")).toString();
    const QString style = rec.value(s("StyleCode")).toString();
    m_qtyHeader->setText(s("制单: ") + order + s("    款式: ") + style);
    m_orderHeader->setText(s("制单: ") + order + s("    款式: ") + style + s("    数量: ") +
                           rec.value(s("qty")).toString());
}

// currentChanged reports only the new index, so m_currentTab is what identifies the tab being
// left. The signal blocker lets the index go back without re-entering this method, and
// m_currentTab stays unchanged on that path.
void TmakeFrm::tabChanged(int index)
{
    // Leaving a tab writes what it was editing; a refused row keeps the user where it is.
    TMyDBGrid *leaving = m_currentTab == 0 ? m_grdList : m_currentTab == 1 ? m_grdQty : m_grdOrder;
    if (!leaving->postCurrentRow()) {
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(m_currentTab);
        return;
    }
    m_currentTab = index;
    setHelpText(orders::helpText(index));
    TMyDBGrid *grids[] = {m_grdList, m_grdQty, m_grdOrder};
    // The focus proxy follows the visible tab, so focusing the form lands on that tab's grid.
    setFocusProxy(grids[index]);
    grids[index]->setFocus();
    guarded(this, [&] {
        if (index == 0) {
            // The current order's id is taken before reselecting, because a reselect can move or
            // reset the current row. After goFirst, the grid returns to that order's MakeCode cell
            // if the order is still listed; otherwise it stays on the first row.
            const QVariant id = currentMakeId();
            if (!m_tdList->select())
                throw DbError(m_tdList->lastErrorText());
            const int row = m_tdList->rowOfId(id);
            m_grdList->goFirst();
            if (row >= 0)
                m_grdList->setCurrentIndex(m_grdList->proxy()->mapFromSource(m_tdList->index(row, m_grdList->columnOf(s("MakeCode")))));
        } else if (index == 1) {
            tabQtyShow();
        } else {
            TabOrderShow();
        }
    });
}

// A new model is built for the current order each time. The grid is switched to it before the old
// model is deleted, so the grid never points at a destroyed model.
void TmakeFrm::tabQtyShow()
{
    showHeaders();
    const int makeId = currentMakeId();
    auto *model = new TableModel(orders::quantityStore(m_ws.session(), makeId), this);
    // The model is read-only when the right type denies editing or when there is no order (id 0).
    model->setReadOnly(orders::readOnlyFor(m_rightType) || makeId == 0);
    model->addComputedColumn(s("lackQty"), [](const QSqlRecord &r) { return orders::lackOf(r, "Qty", "sendQty"); });
    // A new row gets the order id and the colour last posted, kept in the workspace. The rowPosted
    // handler below updates that colour, so consecutive new rows start in the same colour.
    model->primeNewRow = [this, makeId](QSqlRecord &rec) { orders::primeQuantityRow(rec, makeId, m_ws.kept.lastQuantityColor); };
    // The totals check gets the row's original record when an existing row is edited, and an empty
    // record for a new row.
    model->beforePost = [this, model](QSqlRecord &rec) {
        const int row = model->pendingRow();
        orders::checkQuantityTotals(m_dc.mainDb, rec, model->isNewRow(row) ? QSqlRecord() : model->originalRecord(row));
    };
    if (!model->select())
        throw DbError(model->lastErrorText());
    m_grdQty->setTableModel(model);
    delete m_tdQty;
    m_tdQty = model;
    m_grdQty->showColumns({{s("ColorID"), s("色号")}, {s("SizeID"), s("尺寸")}, {s("Qty"), s("制单数")},
                           {s("sendQty"), s("已交货")}, {s("lackQty"), s("尚缺")}});
    // The model is the context object of these connections, so they are dropped when the model is
    // deleted on the next tab show instead of piling up. The handler reads m_tdQty, which by then
    // is this same model.
    connect(m_grdQty, &TMyDBGrid::rowPosted, model, [this](int row) {
        m_ws.kept.lastQuantityColor = m_tdQty->record(row).value(s("ColorID")).toInt();
        refreshMatrices();
    });
    connect(m_grdQty, &TMyDBGrid::rowDeleted, model, [this] { refreshMatrices(); });
    // Wrapped in guarded, because a reread can emit this signal outside tabChanged's own guard.
    connect(model, &TableModel::rowReread, this, [this] { guarded(this, [&] { refreshMatrices(); }); });
    m_grdQty->goFirst();
    refreshMatrices();
}

void TmakeFrm::TabOrderShow()
{
    showHeaders();
    const int makeId = currentMakeId();
    auto *model = new TableModel(orders::routingStore(m_ws.session(), makeId), this);
    model->setReadOnly(orders::readOnlyFor(m_rightType) || makeId == 0);
    model->setColumnReadOnly(s("PorderID"));
    model->canDelete = [](int) { return false; }; // routing steps are never deleted
    model->neverDeletedText = s("工序不能删除：工票号含工序号，已印的工票和计件记录都按工序号对应这一行。");
    // A new routing step is primed with the order id and the model's row count at that moment;
    // with three steps already listed, 3 is passed.
    model->primeNewRow = [model, makeId](QSqlRecord &rec) {
        orders::primeRoutingStep(rec, makeId, model->rowCount());
    };
    if (!model->select())
        throw DbError(model->lastErrorText());
    m_grdOrder->setTableModel(model);
    delete m_tdOrder;
    m_tdOrder = model;
    m_grdOrder->showColumns({{s("PorderID"), s("工序号")}, {s("ProcessID"), s("工序名")}, {s("price"), s("工价")},
                             {s("printt"), s("打印")}});
    m_grdOrder->goFirst();
}

void TmakeFrm::refreshMatrices()
{
    // With an empty order list there is no order whose matrices could be filled, so the matrices
    // are left as they were.
    if (m_tdList->rowCount() == 0)
        return;
    const int makeId = currentMakeId();
    guarded(this, [&] {
        for (orders::MatrixValue v : {orders::MatrixValue::Ordered, orders::MatrixValue::Delivered, orders::MatrixValue::Lacking})
            fillMatrix(m_matrices[int(v)], orders::FillQtyGrid(m_dc.mainDb, makeId, v));
    });
}
