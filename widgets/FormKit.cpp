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
#include <QSplitter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QValueAxis>

#include <QCursor>
#include <QFontMetrics>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <numeric>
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

namespace {

QString compacted(const QString &padded) { return padded.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(s("  ")); }

// A padded picker draws its picked item compacted when the padded text would be cut.
class PaddedPicker final : public QComboBox
{
public:
    explicit PaddedPicker(QWidget *parent) : QComboBox(parent)
    {
        connect(this, &QComboBox::currentIndexChanged, this,
                [this] { setToolTip(currentIndex() < 0 ? QString() : compacted(currentText())); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = pickerShownText(this);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

QString pickerShownText(const QComboBox *combo)
{
    const QString text = combo->currentText();
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    if (combo->fontMetrics().horizontalAdvance(text) <= field.width())
        return text;
    return compacted(text);
}

QComboBox *picker(QWidget *parent, const QString &name, const QList<PaddedItem> &items, int minimumChars)
{
    auto *combo = new PaddedPicker(parent);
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
    view->setMinimumWidth(240);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    view->hide();
    return view;
}

QSplitter *gridAndChart(QWidget *parent, QWidget *grid, QWidget *chart)
{
    auto *body = new QSplitter(Qt::Horizontal, parent);
    body->setObjectName(QStringLiteral("splBody"));
    body->addWidget(grid);
    body->addWidget(chart);
    body->setStretchFactor(0, 3);
    body->setStretchFactor(1, 2);
    body->setChildrenCollapsible(false);
    body->setSizes({620, 360});
    return body;
}

NiceAxis niceAxis(double top, bool whole, int maxTicks)
{
    NiceAxis axis;
    if (!(top > 0))
        return axis;
    const double rough = top / std::max(1, maxTicks - 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= rough - 1e-12 * power) {
            step = m * power;
            break;
        }
    // Counts of pieces and people: never a step below one.
    axis.step = whole ? std::max(step, 1.0) : step;
    step = axis.step;
    axis.max = std::ceil(top / step - 1e-9) * step;
    axis.decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return axis;
}

void keepLargest(QStringList &categories, ChartSets &sets, int limit)
{
    const qsizetype n = categories.size();
    if (limit < 2 || n <= limit)
        return;
    QList<double> sums(n, 0);
    for (const auto &set : sets)
        for (qsizetype i = 0; i < n && i < set.second.size(); ++i)
            sums[i] += set.second[i];
    QList<qsizetype> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return sums[a] > sums[b]; });
    QList<bool> kept(n, false);
    for (qsizetype k = 0; k < limit - 1; ++k)
        kept[order[k]] = true;
    QStringList keptCategories;
    for (qsizetype i = 0; i < n; ++i)
        if (kept[i])
            keptCategories << categories[i];
    keptCategories << QString::fromUtf8("其他");
    for (auto &set : sets) {
        QList<double> values;
        double rest = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const double v = i < set.second.size() ? set.second[i] : 0;
            if (kept[i])
                values << v;
            else
                rest += v;
        }
        values << rest;
        set.second = values;
    }
    categories = keptCategories;
}

namespace {

QString exact(double v)
{
    // The bar's value as a figure: whole numbers without decimals, others to at most four.
    if (v == std::floor(v) && std::abs(v) < 1e15)
        return QString::number(qlonglong(v));
    QString text = QString::number(v, 'f', 4);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

// Turns the category labels when they cannot stand whole side by side: level, else upright. Never to an
// angle in between: the chart centres a label turned so on its bar, which puts its end beside the next
// bar, and drops the outer labels that then reach past the plot (a maximised 日报分析 lost two of ten).
void fitLabels(QChart *chart, QBarCategoryAxis *axis, int leastAngle)
{
    const QStringList labels = axis->categories();
    if (labels.isEmpty())
        return;
    const QFontMetrics fm(axis->labelsFont());
    int widest = 0;
    for (const QString &l : labels)
        widest = std::max(widest, fm.horizontalAdvance(l));
    const double room = chart->plotArea().width() / double(labels.size());
    const int angle = leastAngle == 0 && widest + 6 <= room ? 0 : -90;
    if (axis->labelsAngle() != angle)
        axis->setLabelsAngle(angle);
}

} // namespace

namespace {

// What a chart was last filled with, kept on its view so that it can be drawn again for another width.
class ChartInput final : public QObject
{
public:
    using QObject::QObject;
    QString title;
    QStringList categories;
    ChartSets sets;
    ChartOptions options;
    int drawnWidth = -1; // the view's width the bars were last laid out for
    int drawnLimit = -1;
};

// How many categories stand side by side with their labels upright and whole in the chart's width.
int categoriesThatFit(const QChartView *view, const ChartOptions &options)
{
    const QFontMetrics fm(view->chart()->font());
    const QRectF plot = view->chart()->plotArea();
    // Before the first layout the plot area is unknown: the view less the value axis and margins.
    const double room = plot.width() > 0 ? plot.width() : view->width() - 8.0 * fm.horizontalAdvance(QLatin1Char('0'));
    const int fit = int(room / (fm.height() * 1.15));
    return std::clamp(fit, 2, std::max(2, options.maxCategories));
}

void drawChart(QChartView *view, ChartInput &in, int limit)
{
    QChart *chart = view->chart();
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis; // with the label fitting tied to it
    }
    chart->setTitle(in.title);
    in.drawnWidth = view->width();
    in.drawnLimit = limit;
    if (in.categories.isEmpty() || in.sets.isEmpty()) {
        if (in.options.hideWhenEmpty)
            view->hide();
        return;
    }
    QStringList shown = in.categories;
    ChartSets values = in.sets;
    keepLargest(shown, values, limit);
    const bool rest = shown.size() < in.categories.size(); // the last category sums the others

    double top = 0, keptTop = 0, restTop = 0;
    bool whole = true;
    auto *series = new QBarSeries;
    for (const auto &[name, numbers] : values) {
        auto *set = new QBarSet(name);
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            const double v = numbers[i];
            *set << v;
            top = std::max(top, v);
            double &slot = rest && i == numbers.size() - 1 ? restTop : keptTop;
            slot = std::max(slot, v);
            whole = whole && v == std::floor(v);
        }
        series->append(set);
    }
    // 其他 sums hundreds of categories on a busy day: scaled with it, the largest ones would be a line each.
    // Then the axis is the largest ones', 其他 runs off its top and says its sum in its label.
    if (rest && restTop > 2 * keptTop && keptTop > 0) {
        top = keptTop;
        if (values.size() == 1)
            shown.last() = QStringLiteral("%1 %2").arg(shown.last(), exact(restTop));
    }
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(shown);
    x->setTruncateLabels(false);
    x->setLabelsAngle(in.options.labelAngle);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);

    auto *y = new QValueAxis;
    const NiceAxis nice = niceAxis(top, whole);
    y->setRange(0, nice.max);
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    y->setTickInterval(nice.step);
    y->setLabelFormat(nice.decimals == 0 ? QStringLiteral("%.0f") : QStringLiteral("%.%1f").arg(nice.decimals));
    y->setMinorTickCount(0);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart->legend()->setVisible(in.options.legend || values.size() > 1);

    // Every bar tells its exact value. The text is the chart's tooltip while the mouse is over the bar:
    // once the mouse rests, the view asks its scene for the tooltip of what lies under it, and a chart
    // without one would hide the text shown on entering the bar.
    QObject::connect(series, &QBarSeries::hovered, view, [view, shown](bool on, int index, QBarSet *set) {
        if (!on || index < 0 || index >= shown.size()) {
            view->chart()->setToolTip(QString());
            QToolTip::hideText();
            return;
        }
        const QString text = QStringLiteral("%1\n%2：%3").arg(shown[index], set->label(), exact(set->at(index)));
        view->chart()->setToolTip(text);
        QToolTip::showText(QCursor::pos(), text, view);
    });
    const int least = in.options.labelAngle;
    QObject::connect(chart, &QChart::plotAreaChanged, x, [chart, x, least, view, &in] {
        fitLabels(chart, x, least);
        // The window was resized: as many categories as now fit, drawn again once the resize is done.
        if (view->width() != in.drawnWidth && in.categories.size() > 2 &&
            categoriesThatFit(view, in.options) != in.drawnLimit) {
            in.drawnWidth = view->width();
            QTimer::singleShot(0, &in, [view, &in] { drawChart(view, in, categoriesThatFit(view, in.options)); });
        }
    });
    fitLabels(chart, x, least);
    view->show();
}

} // namespace

void fillChart(QChartView *view, const QString &title, const QStringList &categories, const ChartSets &sets,
               const ChartOptions &options)
{
    auto *in = dynamic_cast<ChartInput *>(view->findChild<QObject *>(QStringLiteral("chartInput"), Qt::FindDirectChildrenOnly));
    if (!in) {
        in = new ChartInput(view);
        in->setObjectName(QStringLiteral("chartInput"));
    }
    in->title = title;
    in->categories = categories;
    in->sets = sets;
    in->options = options;
    drawChart(view, *in, categoriesThatFit(view, options));
}
