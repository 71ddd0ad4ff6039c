/*
 * Builds the grids' context menus and exports what a grid shows to a spreadsheet or CSV file. The
 * menu actions call the grid's own sort and filter, and the general error display catches their
 * errors. An export first turns the grid into an xlsx::Sheet: column indexes in header order and
 * source row indexes in proxy order. It pairs that sheet with a copy of the result table titled as
 * the header shows it. ExportTableToExcel then asks for a file name and writes in the background.
 * A sheet row index at or past the table's row count stands for the totals row.
 */
#include "widgets/GridMenu.h"

#include "widgets/ErrorDisplay.h"
#include "widgets/TMyDBGrid.h"

#include "data/export/CsvWriter.h"
#include "data/export/XlsxWriter.h"
#include "widgets/BackgroundRead.h"
#include "widgets/Dialogs.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"

#include <QHeaderView>
#include <QMenu>

#include <algorithm>

QMenu *makeSortFilterMenu(TMyDBGrid *grid)
{
    auto *menu = new QMenu(grid);
    QAction *sort = menu->addAction(QStringLiteral("排序该列"));
    sort->setObjectName(QStringLiteral("popSort"));
    menu->addSeparator();
    QAction *filter = menu->addAction(QStringLiteral("筛选该值"));
    filter->setObjectName(QStringLiteral("popFilter"));
    QAction *unfilter = menu->addAction(QStringLiteral("筛选取消"));
    unfilter->setObjectName(QStringLiteral("popUnFilter"));
    // Sorting and filtering can throw on the grid's data; guarded shows the error in a message box
    // so it never leaves the slot.
    QObject::connect(sort, &QAction::triggered, grid, [grid] { guarded(grid, [&] { grid->sortCurrentColumn(); }); });
    QObject::connect(filter, &QAction::triggered, grid, [grid] { guarded(grid, [&] { grid->filterCurrentValue(); }); });
    // Unlike the two actions above, cancelling is called without guarded, so an exception from it
    // is not caught here.
    QObject::connect(unfilter, &QAction::triggered, grid, [grid] { grid->cancelFilter(); });
    grid->setContextMenu(menu);
    return menu;
}

void addExportAction(QMenu *menu, TMyDBGrid *grid)
{
    menu->addSeparator();
    QAction *excel = menu->addAction(QStringLiteral("导至EXCEL"));
    excel->setObjectName(QStringLiteral("popExcel"));
    QObject::connect(excel, &QAction::triggered, grid, [grid] { ExportGridToExcel(grid); });
}

QMenu *makeSortExportMenu(TMyDBGrid *grid)
{
    QMenu *menu = makeSortFilterMenu(grid);
    addExportAction(menu, grid);
    return menu;
}

void ExportGridToExcel(TMyDBGrid *grid, const std::function<void(ResultTable &)> &amend)
{
    const auto *proxy = grid->proxy();
    const auto *source = proxy ? qobject_cast<const ResultModel *>(proxy->sourceModel()) : nullptr;
    // Only a grid whose proxy sits over a ResultModel can be exported. A missing proxy, another
    // model or a table without columns ends with a message and writes nothing.
    if (!source || source->table().columnCount() == 0) {
        Dialogs::instance().message(grid, QStringLiteral("没有数据可供导出！"));
        return;
    }
    // The table as the grid shows it: titles from the header, columns in their shown order, rows as sorted
    // and filtered.
    ResultTable table = source->table();
    xlsx::Sheet sheet;
    const QHeaderView *header = grid->horizontalHeader();
    // Walking visual positions makes the sheet's columns follow the order the user dragged them
    // into. Hidden columns and columns the table lacks are skipped.
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (grid->isColumnHidden(c) || c >= table.columnCount())
            continue;
        // Pixel width becomes character units at about seven pixels a character: 100 px gives (100
        // + 6) / 7 = 15, and a zero-width column still gets 1.
        sheet.columns << xlsx::Column{c, std::max(1, (grid->columnWidth(c) + 6) / 7)};
    }
    // Source row indexes in the proxy's order, so the sheet keeps the current sort and leaves out
    // rows the filter hides.
    for (int r = 0; r < proxy->rowCount(); ++r)
        sheet.rows << proxy->mapToSource(proxy->index(r, 0)).row();
    QList<ResultColumn> titled = table.columns();
    // Captions come from the model's header, the titles the grid displays, rather than from the
    // table's own columns.
    for (int c = 0; c < titled.size(); ++c)
        titled[c].caption = source->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    ResultTable shown(titled);
    // Every source row is copied; sheet.rows alone decides which rows are written and in what
    // order.
    for (int r = 0; r < table.rowCount(); ++r)
        shown.addRow(table.row(r));
    if (table.hasTotals())
        shown.setTotals(table.totalsLabel(), table.totals(), table.totalsLabelColumn());
    if (amend) {
        amend(shown);
        // rowCount() is one past the last data row, the index sheetTable reads as the totals row;
        // it is appended only when the totals came from amend.
        if (shown.hasTotals() && !table.hasTotals())
            sheet.rows << shown.rowCount(); // the totals row the window shows under its grid
    }

    ExportTableToExcel(grid, shown, sheet);
}

// Projects a table onto a sheet: columns in sheet order, then each listed row. A row index past
// the data stands for the totals row and is kept only when the table has totals. Other
// out-of-range indexes are dropped.
ResultTable sheetTable(const ResultTable &table, const xlsx::Sheet &sheet)
{
    QList<ResultColumn> columns;
    for (const xlsx::Column &c : sheet.columns)
        columns << table.column(c.column);
    ResultTable out(columns);
    const auto pick = [&](const ResultTable::Row &row) {
        ResultTable::Row values;
        for (const xlsx::Column &c : sheet.columns)
            values << row.value(c.column);
        return values;
    };
    for (const int r : sheet.rows) {
        if (r < table.rowCount()) {
            out.addRow(pick(table.row(r)));
        } else if (table.hasTotals()) {
            // The totals label moves to where its column landed among the picked columns; if that
            // column was not picked, the label goes in the first column.
            int labelAt = 0;
            for (int i = 0; i < sheet.columns.size(); ++i)
                if (sheet.columns[i].column == table.totalsLabelColumn())
                    labelAt = i;
            out.setTotals(table.totalsLabel(), pick(table.totals()), labelAt);
        }
    }
    return out;
}

void ExportTableToExcel(QWidget *parent, const ResultTable &shown, const xlsx::Sheet &sheet)
{
    // A spreadsheet or comma-separated text, by the type chosen in the dialog (or the name's ending).
    const QString xlsxFilter = QStringLiteral("Excel 工作簿 (*.xlsx)");
    const QString csvFilter = QStringLiteral("CSV 文本，逗号分隔 (*.csv)");
    QString chosen = xlsxFilter;
    QString fileName = Dialogs::instance().saveFileName(parent, QStringLiteral("导至EXCEL"),
                                                        xlsxFilter + QStringLiteral(";;") + csvFilter, &chosen);
    if (fileName.isEmpty())
        return;
    // A .csv name always means CSV; the CSV filter wins only when the name does not end in .xlsx.
    // With the CSV filter, "report" becomes report.csv, while "report.xlsx" stays a spreadsheet.
    const bool asCsv = fileName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ||
                       (chosen == csvFilter && !fileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive));
    const QString suffix = asCsv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    if (!fileName.endsWith(suffix, Qt::CaseInsensitive))
        fileName += suffix;

    // Written in the background with its progress and 取消: a cancelled export writes nothing, and a file
    // of that name stays as it was.
    WorkProgress progress;
    try {
        runInBackground(parent, QStringLiteral("正在导出…"), progress, [&] {
            // Once the file is complete it replaces the old one: the export goes to its end.
            const auto replace = [&] {
                try {
                    // commit signals a cancel by throwing WorkCancelled; it is turned into false
                    // for the writer here.
                    progress.commit();
                    return true;
                } catch (const WorkCancelled &) {
                    return false;
                }
            };
            bool done = false;
            if (asCsv) {
                // The command line's CSV: UTF-8 without a byte order mark, dates as YYYY-MM-DD, so that a
                // file from either reads the same in whatever reads it.
                csv::Options options;
                options.isoDates = true;
                done = csv::write(sheetTable(shown, sheet), fileName, options, replace);
            } else {
                done = xlsx::write(shown, sheet, fileName, [&](int rows, int total) {
                    progress.total = total;
                    progress.done = rows;
                    // Each call feeds the progress dialog, and a false return asks the writer to
                    // stop. The last row (rows == total) goes through replace instead of a cancel
                    // check.
                    return rows == total ? replace() : !progress.cancelRequested();
                });
            }
            // A writer that stopped early is reported as WorkCancelled, the same exception commit
            // throws on a cancel.
            if (!done)
                throw WorkCancelled();
        });
    } catch (const DbError &e) {
        // Only DbError is caught here and shown with a prefix naming the export.
        Dialogs::instance().message(parent, QStringLiteral("转移数据至Excel出错：") + e.text());
    }
}
