// The grid's display: its models through the proxy, the columns by field name and their widths, the notes
// shown as tooltips, and the menu commands. Editing and the keyboard are in TMyDBGridEditing.cpp.
#include "widgets/TMyDBGrid.h"

#include "widgets/Delegates.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TableModel.h"
#include "widgets/WorkForm.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QToolTip>

TMyDBGrid::TMyDBGrid(QWidget *parent) : QTableView(parent), m_proxy(new GridProxy(this))
{
    setItemDelegate(new GridDelegate(this));
    // Editing starts off; applyEditTriggers turns it on once an editable table or entry model is
    // set.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
    setAlternatingRowColors(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionsMovable(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // The row indicator keeps its width whether or not a row is being edited, so the columns stay put.
    verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("✎")) + 12);
    // Size hints for a column look at up to 300 rows, so fitting a large load stays bounded.
    horizontalHeader()->setResizeContentsPrecision(300);
    // A figure typed or read back widens its column rather than show cut off (texts keep their width and
    // show whole as a tooltip): the columns do not move under the user's hands after every edit.
    connect(m_proxy, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        const QAbstractItemModel *src = m_proxy->sourceModel();
        for (int c = from.column(); c <= to.column(); ++c) {
            // Skips hidden columns, text columns and any column whose width the user has dragged:
            // those keep their width.
            if (isColumnHidden(c) || !src || !GridProxy::isNumericColumn(src, c) ||
                userWidth(GridProxy::fieldName(src, c)) > 0)
                continue;
            int needed = 0;
            for (int r = from.row(); r <= to.row(); ++r)
                needed = qMax(needed, sizeHintForIndex(m_proxy->index(r, c)).width());
            if (needed > columnWidth(c)) {
                // The scroll position is saved and restored around the resize so the edited cell
                // stays where the user sees it.
                const int scrolled = horizontalScrollBar()->value();
                setColumnWidth(c, needed);
                horizontalScrollBar()->setValue(scrolled);
            }
        }
    });
    // Lets eventFilter see presses and releases on the header, so m_userResizing marks resizes
    // made with the user's mouse.
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int width) {
        // Only a drag by the user is stored; widths set by fitColumn run with m_fitting set and
        // are not saved.
        if (m_userResizing && !m_fitting)
            rememberWidth(logical, width);
    });
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { emit OnColWidthChanged(this); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (m_menu)
            m_menu->popup(viewport()->mapToGlobal(pos));
    });
}

void TMyDBGrid::watchRemovals(QAbstractItemModel *model)
{
    // While rows go away the current cell moves by itself: that is no leaving of a row by the user.
    for (const auto &c : m_modelWatch)
        disconnect(c);
    // m_removing counts removals and resets in progress, and currentChanged ignores moves while it
    // is above zero; m_resets lets currentChanged notice a reload that happened during a row
    // write.
    m_modelWatch = {
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { ++m_removing; }),
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { --m_removing; }),
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { ++m_removing; }),
        connect(model, &QAbstractItemModel::modelReset, this,
                [this] {
                    --m_removing;
                    ++m_resets;
                }),
    };
}

void TMyDBGrid::showThroughProxy(QAbstractItemModel *model)
{
    m_proxy->setSourceModel(model);
    // The proxy is set as the view's model and watched only the first time; later calls only swap
    // its source, so the reset connection is never made twice.
    if (QTableView::model() != m_proxy) {
        watchRemovals(m_proxy);
        setModel(m_proxy);
        // New rows (a load, F5): the columns fit what they show, or keep the user's widths. Connected after
        // the headers, which reset their sections first.
        connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] { fitColumns(); });
    }
}

void TMyDBGrid::setTableModel(TableModel *model)
{
    m_table = model;
    showThroughProxy(model);
    // Delegates and edit triggers are reapplied because column positions and the read-only state
    // come from the new table.
    applyFieldDelegates();
    applyEditTriggers();
}

void TMyDBGrid::setResultModel(ResultModel *model)
{
    m_table = nullptr;
    showThroughProxy(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TMyDBGrid::setEntryModel(QAbstractItemModel *model)
{
    m_table = nullptr;
    watchRemovals(model);
    setModel(model);
    applyFieldDelegates();
    applyEditTriggers();
}

void TMyDBGrid::applyEditTriggers()
{
    // No model, or a read-only TableModel: no key or click opens an editor.
    if (!model() || (m_table && m_table->isReadOnly())) {
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        return;
    }
    // Typing and F2 open an editor; a double click does so only while m_editOnDoubleClick is on.
    EditTriggers triggers = QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed;
    if (m_editOnDoubleClick)
        triggers |= QAbstractItemView::DoubleClicked;
    setEditTriggers(triggers);
}

void TMyDBGrid::setEditOnDoubleClick(bool edits)
{
    m_editOnDoubleClick = edits;
    applyEditTriggers();
}

void TMyDBGrid::setFieldDelegate(const QString &field, GridDelegate *delegate)
{
    delegate->setParent(this);
    m_fieldDelegates.insert(field, delegate);
    applyFieldDelegates();
}

void TMyDBGrid::applyFieldDelegates()
{
    if (!model())
        return;
    // Every column's delegate is cleared first, since a field may sit at another column in the new
    // model; columns with no field delegate fall back to the GridDelegate set in the constructor.
    for (int c = 0; c < model()->columnCount(); ++c)
        setItemDelegateForColumn(c, nullptr);
    for (auto it = m_fieldDelegates.cbegin(); it != m_fieldDelegates.cend(); ++it)
        if (const int c = columnOf(it.key()); c >= 0)
            setItemDelegateForColumn(c, it.value());
}

int TMyDBGrid::columnOf(const QString &field) const
{
    // With a TableModel, names come from the proxy's source; otherwise from the view's model.
    // Proxy and source columns agree because GridProxy filters rows only. Names match
    // case-insensitively, so "NAME" finds a column named "name"; -1 when absent or with no model.
    const QAbstractItemModel *src = m_table ? m_proxy->sourceModel() : model();
    for (int c = 0; src && c < src->columnCount(); ++c)
        if (GridProxy::fieldName(src, c).compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void TMyDBGrid::showColumns(const QList<QPair<QString, QString>> &fieldsAndTitles)
{
    QAbstractItemModel *src = m_table ? m_proxy->sourceModel() : model();
    // All columns are hidden first; only the listed fields that exist come back, in list order:
    // for [b, a], b moves to visual position 0 and a to 1, and an unknown field takes no position.
    for (int c = 0; c < src->columnCount(); ++c)
        setColumnHidden(c, true);
    int visual = 0;
    for (const auto &[field, title] : fieldsAndTitles) {
        const int c = columnOf(field);
        if (c < 0)
            continue;
        src->setHeaderData(c, Qt::Horizontal, title);
        setColumnHidden(c, false);
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(c), visual++);
    }
}

void TMyDBGrid::hideFields(const QStringList &fields)
{
    for (const QString &field : fields)
        if (const int c = columnOf(field); c >= 0)
            setColumnHidden(c, true);
}

void TMyDBGrid::widenToContents()
{
    if (!model())
        return;
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        // Only widens: a column already wider than its content and title keeps its width.
        const int needed = qMax(sizeHintForColumn(c), horizontalHeader()->sectionSizeHint(c));
        if (needed > columnWidth(c))
            setColumnWidth(c, needed);
    }
}

void TMyDBGrid::setColumnWidthByField(const QString &field, int width)
{
    const int c = columnOf(field);
    if (c >= 0 && width > 0)
        fitColumn(c, width);
}

int TMyDBGrid::contentWidth(int column) const
{
    // Long texts (names lists, formulas) stop at a width that leaves room for the other columns; their
    // whole text is the tooltip.
    constexpr int longest = 360;
    const int title = horizontalHeader()->sectionSizeHint(column);
    // For example, a title needing 80 and values needing 500 give 360; values needing 50 give 80.
    return qMax(title, qMin(sizeHintForColumn(column), longest));
}

void TMyDBGrid::fitColumn(int column, int minimum)
{
    const QAbstractItemModel *src = m_table ? m_proxy->sourceModel() : model();
    // A width the user dragged wins over both the minimum and the content width.
    const int dragged = src ? userWidth(GridProxy::fieldName(src, column)) : 0;
    // m_fitting keeps the sectionResized handler from saving this width as the user's.
    m_fitting = true;
    setColumnWidth(column, dragged > 0 ? dragged : qMax(minimum, contentWidth(column)));
    m_fitting = false;
}

void TMyDBGrid::fitColumns()
{
    if (!model())
        return;
    // Each column's current width serves as its minimum, so fitting never narrows a column unless
    // the user dragged it narrower.
    for (int c = 0; c < model()->columnCount(); ++c)
        if (!isColumnHidden(c))
            fitColumn(c, columnWidth(c));
}

QString TMyDBGrid::widthKey() const
{
    QString form;
    // The key takes the object name of the nearest enclosing WorkForm or window, as in
    // columnWidths/Form1/grid; with neither, the form part is empty.
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<const WorkForm *>(w) || w->isWindow()) {
            form = w->objectName();
            break;
        }
    return QStringLiteral("columnWidths/%1/%2").arg(form, objectName());
}

int TMyDBGrid::userWidth(const QString &field) const
{
    // Without a field or grid name no key can be formed, so 0 (no remembered width) is returned.
    if (field.isEmpty() || objectName().isEmpty())
        return 0;
    return QSettings().value(widthKey() + QLatin1Char('/') + field, 0).toInt();
}

void TMyDBGrid::rememberWidth(int column, int width)
{
    const QAbstractItemModel *src = m_table ? m_proxy->sourceModel() : model();
    const QString field = src ? GridProxy::fieldName(src, column) : QString();
    if (field.isEmpty() || objectName().isEmpty() || width <= 0)
        return;
    QSettings().setValue(widthKey() + QLatin1Char('/') + field, width);
}

bool TMyDBGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A value cut off by its column shows whole as the tooltip.
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        // Only cells without a tooltip of their own are handled here, and the event is consumed
        // whether or not a tip shows; cells with a ToolTipRole value go to the base class.
        if (index.isValid() && !index.data(Qt::ToolTipRole).isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = visualRect(index);
            // The tip shows only when the cell's size hint is wider than the cell; passing the
            // cell's rectangle hides it once the mouse leaves that cell.
            if (!text.isEmpty() && sizeHintForIndex(index).width() > cell.width())
                QToolTip::showText(help->globalPos(), text, viewport(), cell);
            else
                QToolTip::hideText();
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

QList<int> TMyDBGrid::visibleColumns() const
{
    QList<int> out;
    if (!model())
        return out;
    // Walks visual positions so the list follows on-screen order after showColumns has moved
    // sections, returning logical column numbers.
    for (int v = 0; v < horizontalHeader()->count(); ++v) {
        const int logical = horizontalHeader()->logicalIndex(v);
        if (!isColumnHidden(logical))
            out << logical;
    }
    return out;
}

void TMyDBGrid::goFirst()
{
    const QList<int> columns = visibleColumns();
    if (!model() || model()->rowCount() == 0 || columns.isEmpty())
        return;
    // m_moving tells currentChanged that this move is the program's, so no row is checked or
    // written.
    m_moving = true;
    setCurrentIndex(model()->index(0, columns.first()));
    m_moving = false;
}

int TMyDBGrid::sourceRow(int viewRow) const
{
    // Without a TableModel the view row is returned unchanged.
    if (!m_table)
        return viewRow;
    return m_proxy->mapToSource(m_proxy->index(viewRow, 0)).row();
}

void TMyDBGrid::setContextMenu(QMenu *menu)
{
    m_menu = menu;
    // CustomContextMenu makes the view emit customContextMenuRequested, which the constructor's
    // handler turns into the menu's popup.
    setContextMenuPolicy(menu ? Qt::CustomContextMenu : Qt::PreventContextMenu);
}

void TMyDBGrid::sortCurrentColumn()
{
    // Works only while the proxy is shown and the current row could be left; the column is read
    // after leaveForMenu, which may have dropped the row.
    if (QTableView::model() != m_proxy || !currentIndex().isValid() || !leaveForMenu())
        return;
    m_proxy->sortAscending(currentIndex().column());
}

bool TMyDBGrid::leaveForMenu()
{
    if (!postCurrentRow())
        return false;
    // A new row nothing was typed into goes, as when the row is left: it would stay pending otherwise.
    if (m_table && currentIndex().isValid()) {
        const int row = sourceRow(currentIndex().row());
        if (m_table->isUnchangedNewRow(row))
            m_table->revertRow(row);
    }
    // A reverted new row removes itself, so the current cell may be gone afterwards, and false is
    // returned then.
    return currentIndex().isValid();
}

void TMyDBGrid::filterCurrentValue(bool datesAsText)
{
    if (QTableView::model() != m_proxy || !currentIndex().isValid() || !leaveForMenu())
        return;
    const QModelIndex cur = currentIndex(); // the row may have gone (a refused new row is dropped)
    const int column = cur.column();
    const QVariant value = cur.data(Qt::EditRole);
    const bool isDate = value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime;
    // Numeric columns always compare as numbers; dates compare as text only when datesAsText is
    // set, and other values always compare as text.
    const bool asText = !GridProxy::isNumericColumn(m_proxy->sourceModel(), column) && (datesAsText || !isDate);
    // On a non-text comparison a null value removes the filter instead of adding one.
    m_proxy->filterByValue(column, value, asText);
}

void TMyDBGrid::cancelFilter() { m_proxy->cancelFilter(); }
