#pragma once

#include "data/Gbk.h"

#include <QList>
#include <QString>
#include <QVariantList>

class QComboBox;
class QListWidget;
class TdcFrm;

// Replace the items by the first column of the query's rows; when the query fails the items stay as they
// were and the error reaches the caller.
void FillComboFromSql(const TdcFrm &dc, const QString &sql, const QVariantList &binds, QComboBox *combo);
void FillListFromSql(const TdcFrm &dc, const QString &sql, const QVariantList &binds, QListWidget *list);

// Fill a padded picker: its text in the monospace CJK font so the fixed-width fields line up, the id kept
// as each item's data.
void fillPaddedCombo(QComboBox *combo, const QList<PaddedItem> &items);
