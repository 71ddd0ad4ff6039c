#include "widgets/GridMenu.h"

#include "widgets/ErrorDisplay.h"
#include "widgets/TMyDBGrid.h"

#include <QMenu>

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
    QObject::connect(sort, &QAction::triggered, grid, [grid] { guarded(grid, [&] { grid->sortCurrentColumn(); }); });
    QObject::connect(filter, &QAction::triggered, grid, [grid] { guarded(grid, [&] { grid->filterCurrentValue(); }); });
    QObject::connect(unfilter, &QAction::triggered, grid, [grid] { grid->cancelFilter(); });
    grid->setContextMenu(menu);
    return menu;
}
