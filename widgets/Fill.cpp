/*
 * Fills pickers and lists from the first column of a query's rows, or from padded items, keeping
 * each item's id as its data.
 */
#include "widgets/Fill.h"

#include "data/DataModule.h"

#include <QComboBox>
#include <QListWidget>

void FillComboFromSql(const TdcFrm &dc, const QString &sql, const QVariantList &binds, QComboBox *combo)
{
    // The rows are read before clearing, so a query that throws leaves the old items in place.
    const QStringList items = dc.firstColumn(sql, binds);
    combo->clear();
    combo->addItems(items);
}

void FillListFromSql(const TdcFrm &dc, const QString &sql, const QVariantList &binds, QListWidget *list)
{
    const QStringList items = dc.firstColumn(sql, binds);
    list->clear();
    list->addItems(items);
}

void fillPaddedCombo(QComboBox *combo, const QList<PaddedItem> &items)
{
    // The style hint lets Qt fall back to another monospace font where this one is not installed.
    QFont font(QStringLiteral("Noto Sans Mono CJK SC"));
    font.setStyleHint(QFont::Monospace);
    combo->setFont(font);
    combo->clear();
    for (const PaddedItem &item : items)
        combo->addItem(item.text, item.id);
}
