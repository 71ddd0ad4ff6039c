#pragma once

#include "data/rules/Gbk.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QChartView;
class QComboBox;
class QSplitter;
class DateBox;
class QPushButton;
class QWidget;

// The small widgets the read-only windows (analyses, salary analyses) are built of.

// A date box with its calendar, showing yyyy-M-d; a window reads its data on dateEntered.
DateBox *datePicker(QWidget *parent, const QString &name, const QDate &date);
// A padded picker in the monospace CJK font, nothing chosen.
QComboBox *picker(QWidget *parent, const QString &name, const QList<PaddedItem> &items, int minimumChars);
// The text a padded picker shows for its picked item: the padded text where the box is wide enough, else
// its parts with the padding between them cut to two blanks, so that the last part (a worker's name) stays
// in sight in a narrow box.
QString pickerShownText(const QComboBox *combo);
// The id of the picked item, 0 when nothing is picked.
int chosen(const QComboBox *combo);
// A flat green button, the analyses' "执行".
QPushButton *greenButton(QWidget *parent, const QString &name, const QString &caption);

// A chart view for fillChart, hidden until it has something to show.
QChartView *makeChart(QWidget *parent, const QString &name);
// A grid and its chart side by side in one window; the user moves the border between them.
QSplitter *gridAndChart(QWidget *parent, QWidget *grid, QWidget *chart);

using ChartSets = QList<QPair<QString, QList<double>>>; // (name, one value per category)

struct ChartOptions
{
    int labelAngle = 0;        // 0: the category labels stand level while they fit, else upright; any other: upright
    bool hideWhenEmpty = true; // an empty chart hides its view, else it stays as an empty frame
    bool legend = false;       // a legend of the sets (shown anyway when there are several)
    int maxCategories = 20;    // more categories than this: the largest ones, the rest summed as 其他
};
// A bar chart of `sets` with whole category labels (turned when they do not fit side by side, never cut),
// the exact value of every bar as its tooltip, and a value axis of round ticks. The chart grows and shrinks
// with its window.
void fillChart(QChartView *view, const QString &title, const QStringList &categories, const ChartSets &sets,
               const ChartOptions &options = {});

// The value axis of a chart whose largest value is `top`: from 0 to `max` in steps of `step` (1, 2 or 5
// times a power of ten; at least 1 for `whole` numbers), the labels with `decimals` decimals.
struct NiceAxis
{
    double max = 1;
    double step = 1;
    int decimals = 0;
};
NiceAxis niceAxis(double top, bool whole = false, int maxTicks = 8);

// The `limit` largest categories (by the sum of their sets' values) in their own order, the others summed
// as one last category 其他; all of them when there are no more than `limit`.
void keepLargest(QStringList &categories, ChartSets &sets, int limit);
