#pragma once

#include "data/rules/Gbk.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QChartView;
class QComboBox;
class DateBox;
class QPushButton;
class QWidget;

// The small widgets the read-only windows (analyses, salary analyses) are built of.

// A date box with its calendar, showing yyyy-M-d; a window reads its data on dateEntered.
DateBox *datePicker(QWidget *parent, const QString &name, const QDate &date);
// A padded picker in the monospace CJK font, nothing chosen.
QComboBox *picker(QWidget *parent, const QString &name, const QList<PaddedItem> &items, int minimumChars);
// The id of the picked item, 0 when nothing is picked.
int chosen(const QComboBox *combo);
// A flat green button, the analyses' "执行".
QPushButton *greenButton(QWidget *parent, const QString &name, const QString &caption);

// A chart view for fillChart, hidden until it has something to show.
QChartView *makeChart(QWidget *parent, const QString &name);

struct ChartOptions
{
    int labelAngle = 0;        // the category labels' angle (-60: many or long labels)
    bool hideWhenEmpty = true; // an empty chart hides its view, else it stays as an empty frame
    bool legend = false;       // a legend of the sets (shown anyway when there are several)
};
// A bar chart of `sets` (name, one value per category) with whole numbers on a value axis of round ticks.
void fillChart(QChartView *view, const QString &title, const QStringList &categories,
               const QList<QPair<QString, QList<double>>> &sets, const ChartOptions &options = {});
