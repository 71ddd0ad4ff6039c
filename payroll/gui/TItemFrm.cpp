/*
 * The 工资设置 window: a grid over one month's salary items, scoped by the year and month pickers,
 * with the staff-code width box and the total print width above it. LoadMonth rescopes and
 * reselects the model, then relocks B00's editable columns and recomputes the width notes.
 * Switching year or month posts the row being edited before reloading. showSumW runs again after
 * each posted row and after a width save, so the totals and notes follow what is stored. The width
 * box is saved when it loses focus, through the event filter.
 */
#include "payroll/gui/TItemFrm.h"

#include "payroll/PaySlip.h"
#include "payroll/print/SlipPrint.h"

#include "data/session/Rights.h"
#include "widgets/WindowWorkspace.h"
#include "payroll/gui/PayrollForms.h"
#include "payroll/Salary.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace {
// Turns a UTF-8 literal into a QString, so every Chinese caption here is decoded as UTF-8.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
// Background of the cells the clerk cannot type into: the kind and code columns, and every cell of
// B00's row.
const QColor skyBlue(166, 202, 240);
} // namespace

TItemFrm::TItemFrm(WindowWorkspace &ws, QWidget *parent) : WorkForm(s("工资设置"), payroll::itemHelpText(), parent), m_ws(ws)
{
    setObjectName(s("TItemFrm"));
    // With true the pickers open on the previous month: in January they show the previous year and
    // 12.
    m_year = makeYearPicker(this, true);
    m_month = makeMonthPicker(this, true);
    m_copy = new QPushButton(s("复制上月设置"), this);
    m_copy->setObjectName(s("btnCopy"));
    m_codeW = new QLineEdit(this);
    m_codeW->setObjectName(s("dbCodeW"));
    // The validator lets an empty box through while typing; saveStaffCodeWidth then finds no
    // number and puts the stored width back.
    m_codeW->setValidator(new QIntValidator(0, 999, m_codeW));
    m_codeW->setContextMenuPolicy(Qt::NoContextMenu);
    // Lets eventFilter see the box losing focus, which is when the width is saved.
    m_codeW->installEventFilter(this);
    m_sumW = new QLabel(this);
    m_sumW->setObjectName(s("lblSumW"));
    m_widthNote = new QLabel(this);
    m_widthNote->setObjectName(s("lblWidthNote"));
    m_widthNote->setStyleSheet(s("color: #c00000;"));
    m_widthNote->setWordWrap(true);
    // Stays hidden until showSumW has a note to show.
    m_widthNote->hide();

    m_grid = new TMyDBGrid(this);
    m_grid->setObjectName(s("grdMain"));
    m_grid->horizontalHeader()->setSectionsMovable(false);
    // Saving a row is the core's action: its right, B00's rule and the item's check come with the rows.
    m_items = new TableModel(payroll::itemRows(ws.session()), this);
    // Rows can neither be added nor removed here; canDelete refuses every row.
    m_items->setInsertAllowed(false);
    m_items->canDelete = [](int) { return false; };
    // The kind caption is derived from the item code; an empty caption becomes a null value, so
    // the cell shows nothing.
    m_items->addComputedColumn(s("NameType"), [](const QSqlRecord &r) -> QVariant {
        const QString caption = payroll::itemKindCaption(r.value(s("ItemCode")).toString());
        return caption.isEmpty() ? QVariant() : QVariant(caption);
    }, false);
    m_items->setColumnReadOnly(s("ItemCode"));
    // The code is compared upper-cased, so a code stored as b00 is coloured like B00.
    m_items->background = [this](int row, int column) -> QVariant {
        const QString field = m_items->fieldName(column);
        const bool system = field == QLatin1String("NameType") || field == QLatin1String("ItemCode") ||
                            m_items->record(row).value(s("ItemCode")).toString().toUpper() == QLatin1String("B00");
        return system ? QVariant(skyBlue) : QVariant();
    };
    m_grid->setTableModel(m_items);
    m_grid->showColumns({{s("NameType"), s("类别")},
                         {s("ItemCode"), s("项目代码")},
                         {s("ItemName"), s("项目名称")},
                         {s("expression"), s("公式或默认值")},
                         {s("printWidth"), s("打印宽度")}});
    m_grid->setColumnWidthByField(s("NameType"), 72);
    m_grid->setColumnWidthByField(s("ItemCode"), 51);
    m_grid->setColumnWidthByField(s("ItemName"), 65);
    m_grid->setColumnWidthByField(s("expression"), 469);
    m_grid->setColumnWidthByField(s("printWidth"), 52);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(s("年份"), this));
    top->addWidget(m_year);
    top->addWidget(new QLabel(s("月份"), this));
    top->addWidget(m_month);
    top->addWidget(m_copy);
    top->addSpacing(20);
    top->addWidget(new QLabel(s("工号宽度"), this));
    top->addWidget(m_codeW);
    top->addWidget(new QLabel(s("总宽度"), this));
    top->addWidget(m_sumW);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(m_widthNote);
    layout->addWidget(m_grid, 1);
    resize(800, 560);

    // Shows the stored width when the window opens.
    m_codeW->setText(QString::number(payroll::staffCodeWidth(ws.session())));
    // Only who may change the items changes the width (the action refuses anyone else as well).
    m_codeW->setReadOnly(!payroll::mayChangeSalary(ws.login));
    // Which columns are locked depends on whether the current row is B00, so the lock is set again
    // on every row change.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { lockB00Columns(); });
    // Loaded before the pickers are connected, so their first selection does not start a second
    // load.
    LoadMonth();
    connect(m_year, &QComboBox::currentIndexChanged, this, [this] {
        // The row being edited is written first (a refusal is shown; the other month is read all the same).
        m_grid->postCurrentRow();
        guarded(this, [&] { LoadMonth(); });
    });
    connect(m_month, &QComboBox::currentIndexChanged, this, [this] {
        // The row being edited is written first (a refusal is shown; the other month is read all the same).
        m_grid->postCurrentRow();
        guarded(this, [&] { LoadMonth(); });
    });
    connect(m_copy, &QPushButton::clicked, this, [this] { guarded(this, [&] { btnCopyClick(); }); });
    // A posted print width changes the totals and notes, which showSumW reads back from the
    // database.
    connect(m_grid, &TMyDBGrid::rowPosted, this, [this] { guarded(this, [&] { showSumW(); }); });
}

// Both read the picker text; an unselected picker has empty text, which gives 0.
int TItemFrm::year() const { return m_year->currentText().toInt(); }
int TItemFrm::month() const { return m_month->currentText().toInt(); }

void TItemFrm::LoadMonth()
{
    // Limits the model to the picked year and month.
    m_items->setScope({{{s("year"), year()}, {s("month"), month()}}, {s("ItemCode")}});
    // The right is checked again on each load rather than once at construction.
    m_items->setReadOnly(!payroll::mayChangeSalary(m_ws.login));
    m_items->select();
    // goFirst may leave the current row unchanged, in which case currentRowChanged does not fire,
    // so the lock is set explicitly afterwards.
    m_grid->goFirst();
    lockB00Columns();
    showSumW();
}

void TItemFrm::lockB00Columns()
{
    // On B00 only the print width can be changed.
    const QModelIndex cur = m_grid->currentIndex();
    // The current index belongs to the grid's proxy; sourceRow maps it to the model row before the
    // record is read. With no current row, as on an empty month, both columns stay editable.
    const bool b00 = cur.isValid() &&
                     m_items->record(m_grid->sourceRow(cur.row())).value(s("ItemCode")).toString().toUpper() == QLatin1String("B00");
    m_items->setColumnReadOnly(s("ItemName"), b00);
    m_items->setColumnReadOnly(s("expression"), b00);
}

void TItemFrm::showSumW()
{
    // The total is read from the database, so it counts only posted widths.
    m_sumW->setText(QString::number(payroll::totalPrintWidth(m_ws.session(), year(), month())));
    // A slip row wider than A4, and the items too narrow for the month's values, are told here, before
    // anyone prints them.
    const QString paper = payroll::slipWidthNote(payroll::slipRowWidthMm(payroll::slipColumns(m_ws.dc.mainDb, year(), month())));
    const QString narrow = payroll::slipNarrowNote(payroll::narrowSlipColumns(m_ws.session(), year(), month()));
    QStringList notes;
    // Only non-empty notes are joined; when both are empty, the tooltip is cleared and the label
    // is hidden.
    for (const QString &n : {paper, narrow})
        if (!n.isEmpty())
            notes << n;
    const QString note = notes.join(QLatin1Char('\n'));
    m_sumW->setToolTip(note);
    m_widthNote->setText(note);
    m_widthNote->setVisible(!note.isEmpty());
}

void TItemFrm::btnCopyClick()
{
    // The right is checked before posting, so a clerk without it only sees the message.
    if (!payroll::mayChangeSalary(m_ws.login)) {
        Dialogs::instance().message(this, payroll::noItemRightText());
        return;
    }
    // If the edited row cannot be posted, nothing is copied.
    if (!m_grid->postCurrentRow())
        return;
    try {
        // A count of zero means nothing changed, so the grid is not reloaded.
        if (payroll::copyLastSettings(m_ws.session(), year(), month()) == 0)
            return;
    } catch (const DbError &e) {
        // The copy's own text: a failure says so; a copy the server could not confirm says to look first.
        Dialogs::instance().message(this, e.text());
        return;
    }
    // Reloads so that the copied items show.
    LoadMonth();
}

void TItemFrm::saveStaffCodeWidth()
{
    bool ok = false;
    const int width = m_codeW->text().toInt(&ok);
    const int stored = payroll::staffCodeWidth(m_ws.session());
    // Text that is not a number restores the stored width and saves nothing.
    if (!ok) {
        m_codeW->setText(QString::number(stored));
        return;
    }
    // Writes only on a real change, so leaving the box unedited costs one read.
    if (width != stored) {
        try {
            payroll::setStaffCodeWidth(m_ws.session(), width);
        } catch (const DbError &) {
            m_codeW->setText(QString::number(stored)); // the box shows what is stored, then the refusal
            // Rethrown so that the guarded call in eventFilter shows the refusal.
            throw;
        }
    }
    showSumW();
}

bool TItemFrm::eventFilter(QObject *watched, QEvent *event)
{
    // The event still goes on to the base filter, so the box loses focus as usual.
    if (watched == m_codeW && event->type() == QEvent::FocusOut)
        guarded(this, [&] { saveStaffCodeWidth(); });
    return WorkForm::eventFilter(watched, event);
}
