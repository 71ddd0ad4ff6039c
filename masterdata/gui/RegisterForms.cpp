/*
 * Builds the register windows. RegisterForm shows the table of one RegisterDef in a grid, and four
 * small subclasses each pick a definition; TDeptFrm also shows its groups column as a count.
 * TstaffFrm is built by hand: it adds delegates for department, date, money and flag columns, plus
 * a remark memo kept on the current row. Each form gets its rows from openTable. That sets
 * read-only from the login's right type and throws DbError if the first select fails, so the
 * form's constructor fails instead of showing an empty grid. The import action in each menu is
 * enabled only when the model is writable.
 */
#include "masterdata/gui/RegisterForms.h"

#include "data/RowStore.h"
#include "data/session/Session.h"
#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "masterdata/gui/ImportForm.h"
#include "widgets/GridMenu.h"
#include "widgets/GridProxy.h"
#include "widgets/Delegates.h"
#include "widgets/ErrorDisplay.h"
#include "masterdata/Registers.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"

#include <QDataWidgetMapper>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Pairs each column's field name (read as Latin-1) with its title (read as UTF-8), in the
// definition's order, which is the order showColumns receives them.
QList<QPair<QString, QString>> titles(const std::vector<RegisterColumn> &columns)
{
    QList<QPair<QString, QString>> out;
    for (const RegisterColumn &c : columns)
        out.append({QString::fromLatin1(c.field), QString::fromUtf8(c.title)});
    return out;
}

void applyWidths(TMyDBGrid *grid, const std::vector<RegisterColumn> &columns)
{
    // Widths are set per field name first; widenToContents then runs over the result.
    for (const RegisterColumn &c : columns)
        grid->setColumnWidthByField(QString::fromLatin1(c.field), c.width);
    grid->widenToContents(); // a figure is never cut off (a rated wage of 214748.3647)
}

// Opens the rows of a register form; the manager's copy is read-only.
TableModel *openTable(QObject *owner, RowStore rows, const Session &session)
{
    // The model is parented to `owner`, so it is deleted with the form.
    auto *model = new TableModel(std::move(rows), owner);
    // Read-only is set before the first select, so the rows are never editable for a right type
    // that should not edit them.
    model->setReadOnly(registers::readOnlyFor(session.login.rightType));
    // This is called from the constructors' member initialisers, so a failed select aborts the
    // whole form with the model's error text.
    if (!model->select())
        throw DbError(model->lastErrorText());
    return model;
}

// The width at which every column of the grid shows without scrolling sideways.
int widthShowingAllColumns(const TMyDBGrid *grid)
{
    // Adds the fixed parts: the vertical header, both frame edges, one scroll bar's extent and 4
    // pixels of slack. The loop then adds every visible column. With a header of 30, a frame of 1
    // and a scroll bar of 16, that is 30 + 2 + 16 + 4 = 52 plus the columns.
    int width = grid->verticalHeader()->width() + 2 * grid->frameWidth() +
                grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            width += grid->columnWidth(c);
    return width;
}

} // namespace

RegisterForm::RegisterForm(const RegisterDef &def, const Session &session, QWidget *parent)
    : WorkForm(QString::fromUtf8(def.caption), QString::fromUtf8(def.helpText), parent), m_grid(new TMyDBGrid(this)),
      m_model(openTable(this, registers::rows(session, def), session))
{
    m_grid->setObjectName(QString::fromLatin1(def.gridName));
    m_grid->setTableModel(m_model);
    m_grid->showColumns(titles(def.columns));
    applyWidths(m_grid, def.columns);
    // Called once the model is attached and the columns are set up.
    m_grid->goFirst();
    // The grid's menu: 导入… of registers from a spreadsheet (not for the manager, whose copy is read-only).
    auto *menu = new QMenu(m_grid);
    // Import is enabled only when the model is writable, so the read-only copy still shows the
    // action but greyed out.
    addImportAction(menu, int(ImportForm::What::Registers))->setEnabled(!m_model->isReadOnly());
    m_grid->setContextMenu(menu);
    setFocusProxy(m_grid);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // At least 640 pixels wide, wider when the columns need it; 400 high.
    resize(qMax(640, widthShowingAllColumns(m_grid)), 400);
}

TDeptFrm::TDeptFrm(const Session &session, QWidget *parent) : RegisterForm(registers::dept(), session, parent)
{
    setObjectName(QStringLiteral("TDeptFrm"));
    grid()->setFieldDelegate(QStringLiteral("groups"), ValueDelegate::count(grid()));
}

TprocessFrm::TprocessFrm(const Session &session, QWidget *parent)
    : RegisterForm(registers::process(), session, parent)
{
    setObjectName(QStringLiteral("TprocessFrm"));
}

TcolorFrm::TcolorFrm(const Session &session, QWidget *parent) : RegisterForm(registers::color(), session, parent)
{
    setObjectName(QStringLiteral("TcolorFrm"));
}

TsizeFrm::TsizeFrm(const Session &session, QWidget *parent) : RegisterForm(registers::size(), session, parent)
{
    setObjectName(QStringLiteral("TsizeFrm"));
}

TstaffFrm::TstaffFrm(const Session &session, QWidget *parent)
    : WorkForm(QStringLiteral("员工登记"), staff::helpText(), parent), m_grid(new TMyDBGrid(this)),
      m_model(openTable(this, staff::rows(session), session)), m_memo(new QPlainTextEdit(this)),
      m_mapper(new QDataWidgetMapper(this)), m_departments(std::make_unique<CodeCache>())
{
    setObjectName(QStringLiteral("TstaffFrm"));
    // Departments are loaded into the cache before the DeptID delegate below is created over it.
    staff::loadDepartments(session.db, *m_departments);
    // New-row hooks from the staff definition: one fills a new row, the other runs before it is
    // first posted.
    m_model->primeNewRow = staff::primeNewRow;
    m_model->beforePostNew = staff::beforePostNew;

    m_grid->setObjectName(QStringLiteral("grdMain"));
    m_grid->setTableModel(m_model);
    m_grid->showColumns(titles(staff::columns()));
    applyWidths(m_grid, staff::columns());
    // A raw pointer is captured because m_departments owns the cache for the form's whole life.
    // The lambda asks the cache for its codes each time it is called.
    CodeCache *departments = m_departments.get();
    m_grid->setFieldDelegate(QStringLiteral("DeptID"),
                             new CodeDelegate(*departments, [departments] { return departments->codes(); }, m_grid));
    m_grid->setFieldDelegate(QStringLiteral("GroupNo"), ValueDelegate::count(m_grid));
    m_grid->setFieldDelegate(QStringLiteral("BirthDay"), new ValueDelegate(ValueDelegate::Kind::Date, m_grid));
    m_grid->setFieldDelegate(QStringLiteral("LevelSalary"), ValueDelegate::money(m_grid, false));
    m_grid->setFieldDelegate(QStringLiteral("Firedd"), new FlagDelegate(m_grid));
    // The import action goes into the grid's sort and filter menu rather than a separate menu.
    addImportAction(makeSortFilterMenu(m_grid), int(ImportForm::What::Staff))->setEnabled(!m_model->isReadOnly());

    m_memo->setObjectName(QStringLiteral("DBMemo1"));
    m_memo->setContextMenuPolicy(Qt::PreventContextMenu);
    // The memo follows the model's read-only state, so the remark cannot be typed where the grid
    // cannot be.
    m_memo->setReadOnly(m_model->isReadOnly());
    // The mapper works over the grid's proxy, so its row numbers are proxy rows, the same rows the
    // selection model reports.
    m_mapper->setModel(m_grid->proxy());
    m_mapper->addMapping(m_memo, m_grid->columnOf(QStringLiteral("Remark")));
    // The connection is made before goFirst, so a current-row change made by goFirst also reaches
    // the mapper and fills the memo.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, m_mapper,
            [this](const QModelIndex &current) { m_mapper->setCurrentIndex(current.row()); });
    m_grid->goFirst();
    setFocusProxy(m_grid);

    auto *strip = new QWidget(this);
    // A fixed 61-pixel strip under the grid, holding a 41-pixel caption and then the memo.
    strip->setFixedHeight(61);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    auto *caption = new QLabel(QStringLiteral("备注"), strip);
    caption->setFixedWidth(41);
    caption->setAlignment(Qt::AlignCenter);
    caption->setFrameShape(QFrame::Panel);
    stripLayout->addWidget(caption);
    stripLayout->addWidget(m_memo);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_grid);
    layout->addWidget(strip);
    resize(760, 480);
}

// Defined here, where CodeCache is a complete type, because the header only forward-declares it
// and std::unique_ptr needs the full type to delete it.
TstaffFrm::~TstaffFrm() = default;
