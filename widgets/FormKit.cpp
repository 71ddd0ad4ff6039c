#include "widgets/FormKit.h"

#include "widgets/DateBox.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

DateBox *datePicker(QWidget *parent, const QString &name, const QDate &date)
{
    auto *d = new DateBox(date, parent);
    d->setObjectName(name);
    return d;
}

QComboBox *picker(QWidget *parent, const QString &name, const QList<PaddedItem> &items, int minimumChars)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    QFont mono(s("Noto Sans Mono CJK SC"));
    mono.setStyleHint(QFont::Monospace);
    combo->setFont(mono);
    combo->setMinimumContentsLength(minimumChars);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (const PaddedItem &item : items)
        combo->addItem(item.text, item.id);
    combo->setCurrentIndex(-1);
    return combo;
}

int chosen(const QComboBox *combo) { return combo->currentIndex() < 0 ? 0 : combo->currentData().toInt(); }

QPushButton *greenButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(s("color: green"));
    return b;
}

QChartView *makeChart(QWidget *parent, const QString &name)
{
    auto *view = new QChartView(new QChart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumWidth(200);
    view->setMaximumWidth(280);
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    view->hide();
    return view;
}

void fillChart(QChartView *view, const QString &title, const QStringList &categories,
               const QList<QPair<QString, QList<double>>> &sets, const ChartOptions &options)
{
    QChart *chart = view->chart();
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes())
        chart->removeAxis(axis);
    chart->setTitle(title);
    if (categories.isEmpty() || sets.isEmpty()) {
        if (options.hideWhenEmpty)
            view->hide();
        return;
    }
    auto *series = new QBarSeries;
    double top = 0;
    for (const auto &[name, values] : sets) {
        auto *set = new QBarSet(name);
        for (const double v : values) {
            *set << v;
            top = std::max(top, v);
        }
        series->append(set);
    }
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsAngle(options.labelAngle);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    // Whole numbers on round ticks.
    y->setLabelFormat(s("%d"));
    if (top <= 10) {
        const int ceiling = std::max(1, int(std::ceil(top)));
        y->setRange(0, ceiling);
        y->setTickCount(ceiling + 1);
    } else {
        y->setRange(0, top);
        y->applyNiceNumbers();
    }
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart->legend()->setVisible(options.legend || sets.size() > 1);
    view->show();
}
