#include "tests/support/TestMain.h"
#include "widgets/DateBox.h"
#include "widgets/FormKit.h"
#include "widgets/Dialogs.h"
#include "widgets/GridProxy.h"
#include "widgets/HelpHook.h"
#include "widgets/TableModel.h"
#include "widgets/WorkForm.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QDate>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCalendarWidget>
#include <QComboBox>
#include <QChart>
#include <QChartView>
#include <QGraphicsTextItem>
#include <QHBoxLayout>
#include <QValueAxis>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace {

// A table whose header says which columns hold numbers, counting how often it is asked.
class CountingTable : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    mutable int numericAsked = 0;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == TableModel::NumericRole && orientation == Qt::Horizontal) {
            ++numericAsked;
            return section == 0;
        }
        return QStandardItemModel::headerData(section, orientation, role);
    }
};

// A chart alone in a window of 600 × 400, shown.
struct ShownChart
{
    QWidget window;
    QChartView *view = makeChart(&window, QStringLiteral("cht"));
    ShownChart()
    {
        (new QHBoxLayout(&window))->addWidget(view);
        window.resize(600, 400);
        window.show();
    }
};

} // namespace

class TestGridKit : public QObject
{
    Q_OBJECT
private slots:
    // Numbers sort as numbers and text as Chinese text; whether a column holds numbers is asked once a sort.
    void sortByValue()
    {
        CountingTable table(0, 2);
        const QList<int> numbers{100, 9, 10, 2500, 1, 33};
        const QStringList names{QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("阿"),
                                QStringLiteral("张"), QStringLiteral("陈"), QStringLiteral("白")};
        for (int r = 0; r < numbers.size(); ++r)
            table.appendRow({new QStandardItem(QString::number(numbers[r])), new QStandardItem(names[r])});
        GridProxy proxy;
        proxy.setSourceModel(&table);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        table.numericAsked = 0;
        proxy.sortAscending(0);
        QStringList sorted;
        for (int r = 0; r < proxy.rowCount(); ++r)
            sorted << proxy.index(r, 0).data().toString();
        QCOMPARE(sorted, (QStringList{QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("10"),
                                      QStringLiteral("33"), QStringLiteral("100"), QStringLiteral("2500")}));
        QVERIFY2(table.numericAsked <= 1, qPrintable(QString::number(table.numericAsked)));
        proxy.sortAscending(1); // by pinyin: a, b, c, l, w, z
        QCOMPARE(proxy.index(0, 1).data().toString(), QStringLiteral("阿"));
        QCOMPARE(proxy.index(5, 1).data().toString(), QStringLiteral("张"));

        // Text with numbers in it (rates, numbered steps) sorts by the numbers' values.
        QStandardItemModel mixed(0, 2);
        const QStringList rates{QStringLiteral("100%"), QStringLiteral("12%"), QStringLiteral("9%")};
        const QStringList steps{QStringLiteral("10  上领"), QStringLiteral("2   合肩"), QStringLiteral("1   裁片")};
        for (int r = 0; r < rates.size(); ++r)
            mixed.appendRow({new QStandardItem(rates[r]), new QStandardItem(steps[r])});
        proxy.setSourceModel(&mixed);
        const auto column = [&](int c) {
            QStringList out;
            for (int r = 0; r < proxy.rowCount(); ++r)
                out << proxy.index(r, c).data().toString();
            return out;
        };
        proxy.sortAscending(0);
        QCOMPARE(column(0), (QStringList{QStringLiteral("9%"), QStringLiteral("12%"), QStringLiteral("100%")}));
        proxy.sortAscending(1);
        QCOMPARE(column(1), (QStringList{steps[2], steps[1], steps[0]}));
    }

    // Cancelling a filter shows every row and leaves no filter described; a sort made before stays (the worst
    // worker of 产值失常监督 stays first), through the filter and after it.
    void cancelledFilterIsGone()
    {
        QStandardItemModel table(0, 2);
        const QList<std::pair<const char *, int>> rows{{"S", 30}, {"M", 5}, {"S", 20}, {"L", 1}, {"M", 40}};
        for (const auto &[size, qty] : rows)
            table.appendRow({new QStandardItem(QString::fromLatin1(size)), new QStandardItem(QString::number(qty))});
        GridProxy proxy;
        proxy.setSourceModel(&table);
        const auto quantities = [&] {
            QStringList out;
            for (int r = 0; r < proxy.rowCount(); ++r)
                out << proxy.index(r, 1).data().toString();
            return out.join(QLatin1Char(','));
        };
        proxy.sortAscending(1);
        proxy.filterByValue(0, QStringLiteral("S"), true);
        QCOMPARE(quantities(), QStringLiteral("20,30"));
        QVERIFY(!proxy.filterText().isEmpty());
        proxy.cancelFilter();
        QCOMPARE(quantities(), QStringLiteral("1,5,20,30,40"));
        QCOMPARE(proxy.filterText(), QString());
        proxy.filterByValue(0, QStringLiteral("M"), true);
        QCOMPARE(quantities(), QStringLiteral("5,40"));
    }

    // A date filter keeps the rows of that day, whether the engine gave dates or ISO text.
    void dateFilter()
    {
        QStandardItemModel table(0, 1);
        for (const QVariant &v : {QVariant(QDate(2026, 12, 1)), QVariant(QStringLiteral("2026-12-01")),
                                  QVariant(QDate(2026, 12, 2)), QVariant(QStringLiteral("2026-11-30"))}) {
            auto *item = new QStandardItem;
            item->setData(v, Qt::EditRole);
            table.appendRow(item);
        }
        GridProxy proxy;
        proxy.setSourceModel(&table);
        proxy.filterByValue(0, QDate(2026, 12, 1), false);
        QCOMPARE(proxy.rowCount(), 2);
    }

    // A date typed over the whole box gives that date, whatever the box showed; the window hears of it once,
    // when the date is finished, never in the middle of the keys.
    void dateBoxTakesTypedDate_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("finish"); // "enter", "leave" or "" (still typing)
        QTest::addColumn<QDate>("date");     // the box's date afterwards
        QTest::addColumn<int>("entered");    // dateEntered signals
        QTest::addColumn<int>("messages");
        const QDate start(2025, 3, 9);
        QTest::newRow("iso, Enter") << "2026-11-01" << "enter" << QDate(2026, 11, 1) << 1 << 0;
        QTest::newRow("short, leaving") << "2026-11-1" << "leave" << QDate(2026, 11, 1) << 1 << 0;
        QTest::newRow("slashes") << "2026/2/28" << "enter" << QDate(2026, 2, 28) << 1 << 0;
        QTest::newRow("packed") << "20261212" << "enter" << QDate(2026, 12, 12) << 1 << 0;
        QTest::newRow("typing") << "2026-12-1" << "" << start << 0 << 0;
        QTest::newRow("no such day") << "2026-2-30" << "enter" << start << 0 << 1;
        QTest::newRow("not a date") << "2026-" << "leave" << start << 0 << 1;
        QTest::newRow("same day") << "2025-3-9" << "enter" << start << 0 << 0;
    }
    void dateBoxTakesTypedDate()
    {
        QFETCH(QString, keys);
        QFETCH(QString, finish);
        QFETCH(QDate, date);
        QFETCH(int, entered);
        QFETCH(int, messages);
        ScriptedDialogs dialogs;
        QWidget window;
        auto *box = new DateBox(QDate(2025, 3, 9), &window);
        auto *other = new QLineEdit(&window);
        other->move(0, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        QSignalSpy spy(box, &DateBox::dateEntered);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, keys);
        QCOMPARE(spy.count(), 0);
        if (finish == QLatin1String("enter"))
            QTest::keyClick(box, Qt::Key_Return);
        else if (finish == QLatin1String("leave"))
            other->setFocus();
        QCOMPARE(box->date(), date);
        QCOMPARE(spy.count(), entered);
        if (entered)
            QCOMPARE(spy.at(0).at(0).toDate(), date);
        QCOMPARE(dialogs.messages.size(), messages);
        if (!finish.isEmpty())
            QCOMPARE(box->text(), date.toString(QStringLiteral("yyyy-M-d"))); // the typed text is gone
    }

    // Steps by arrow keys wait for the date to be finished; a date set by the program (or the calendar) is
    // finished at once.
    void dateBoxSteps()
    {
        QWidget window;
        auto *box = new DateBox(QDate(2026, 12, 12), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        QSignalSpy spy(box, &DateBox::dateEntered);
        box->setCurrentSection(QDateTimeEdit::DaySection);
        QTest::keyClick(box, Qt::Key_Up);
        QTest::keyClick(box, Qt::Key_Up);
        QCOMPARE(spy.count(), 0);
        QTest::keyClick(box, Qt::Key_Enter);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(box->enteredDate(), QDate(2026, 12, 14));
        box->setDate(QDate(2027, 1, 1));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(box->calendarWidget()->locale().language(), QLocale::Chinese);
    }

    // The value axis runs in round steps to a round top above the largest bar, its labels as exact as
    // the steps.
    void niceAxes_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("decimals");
        QTest::newRow("902 pieces") << 902.0 << true << 1000.0 << 200.0 << 0;
        QTest::newRow("5.5") << 5.5 << false << 6.0 << 1.0 << 0;
        QTest::newRow("one person") << 1.0 << true << 1.0 << 1.0 << 0;
        QTest::newRow("tenths") << 0.3 << false << 0.3 << 0.05 << 2;
        QTest::newRow("exact top") << 1000.0 << true << 1000.0 << 200.0 << 0;
        QTest::newRow("12345") << 12345.0 << true << 14000.0 << 2000.0 << 0;
    }
    void niceAxes()
    {
        QFETCH(double, top);
        QFETCH(bool, whole);
        const NiceAxis axis = niceAxis(top, whole);
        QTEST(axis.max, "max");
        QTEST(axis.step, "step");
        QTEST(axis.decimals, "decimals");
    }

    // A chart of many long labels: as many of the largest categories as stand upright side by side in its
    // width, whole (never "…"), the rest as 其他 with their sum; a 其他 that would flatten the others runs
    // off an axis scaled to them and says its sum in its label; the axis labelled with the decimals of its
    // values; the chart follows its window.
    void chartReadable()
    {
        QStringList orders;
        QList<double> pieces;
        double total = 0;
        for (int i = 1; i <= 30; ++i) {
            orders << QStringLiteral("M2026-%1").arg(i, 4, 10, QLatin1Char('0'));
            pieces << i * 10.5;
            total += i * 10.5;
        }
        ShownChart onScreen;
        QWidget &window = onScreen.window;
        QChartView *view = onScreen.view;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fillChart(view, QStringLiteral("本日各制单完成"), orders, {{QStringLiteral("本日完成"), pieces}});
        QVERIFY(view->isVisible());
        const auto xAxis = [view] { return qobject_cast<QBarCategoryAxis *>(view->chart()->axes(Qt::Horizontal).value(0)); };
        const auto yAxis = [view] { return qobject_cast<QValueAxis *>(view->chart()->axes(Qt::Vertical).value(0)); };
        const auto bars = [view] { return qobject_cast<QBarSeries *>(view->chart()->series().value(0))->barSets().first(); };
        QTRY_COMPARE(xAxis()->categories().size(), 20);
        const QStringList shown = xAxis()->categories();
        QCOMPARE(shown.first(), QStringLiteral("M2026-0012")); // the 19 largest, in their order
        QCOMPARE(shown.last(), QStringLiteral("其他 693"));    // the eleven smallest: 66 × 10.5
        double sum = 0;
        for (int i = 0; i < bars()->count(); ++i)
            sum += bars()->at(i);
        QCOMPARE(sum, total);
        QCOMPARE(yAxis()->max(), 350.0); // the largest shown, 315, not 其他
        QVERIFY(!xAxis()->truncateLabels());
        QTRY_VERIFY(xAxis()->labelsAngle() != 0);
        QVERIFY(!xAxis()->labelsTruncated());
        QCOMPARE(yAxis()->labelFormat(), QStringLiteral("%.0f"));

        // A narrow window: fewer categories, each upright label with its room.
        window.resize(300, 400);
        QTRY_VERIFY(xAxis()->categories().size() < 20);
        QTRY_VERIFY(double(xAxis()->categories().size() * QFontMetrics(view->chart()->font()).height()) <= view->chart()->plotArea().width());
        QVERIFY(xAxis()->categories().last().startsWith(QStringLiteral("其他")));
        // Wider again: the chart grows, with room for more.
        const int before = view->width();
        window.resize(900, 400);
        QTRY_VERIFY(view->width() > before);
        QTRY_COMPARE(xAxis()->categories().size(), 20);

        fillChart(view, QString(), {QStringLiteral("高一二")}, {{QStringLiteral("件数"), {0.25}}});
        QCOMPARE(yAxis()->labelFormat(), QStringLiteral("%.2f"));
        QCOMPARE(yAxis()->max(), 0.25);
    }

    // A day's ten orders in a chart from its window's size to maximised: every label stays, under its
    // own bar. (Labels turned to an angle between upright and level were placed off their bars by the
    // chart and the outer ones dropped, as soon as a wider window gave them room for one.)
    void chartLabelsUnderTheirBars()
    {
        QStringList orders;
        QList<double> pieces;
        for (int i = 1; i <= 10; ++i) {
            orders << QStringLiteral("M2026-%1").arg(i, 4, 10, QLatin1Char('0'));
            pieces << 500 + 30 * (i % 4);
        }
        ShownChart onScreen;
        QVERIFY(QTest::qWaitForWindowExposed(&onScreen.window));
        QChartView *view = onScreen.view;
        fillChart(view, QStringLiteral("本日各制单完成"), orders, {{QStringLiteral("本日完成"), pieces}});
        for (const int width : {400, 600, 900, 1366}) {
            onScreen.window.resize(width, 560);
            QTest::qWait(50);
            const auto xAxis = [view] { return qobject_cast<QBarCategoryAxis *>(view->chart()->axes(Qt::Horizontal).value(0)); };
            QTRY_COMPARE(xAxis()->categories().size(), 10);
            const int angle = int(xAxis()->labelsAngle());
            QVERIFY2(angle == 0 || angle == -90, qPrintable(QStringLiteral("%1 at width %2").arg(angle).arg(width)));
            const QRectF plot = view->chart()->plotArea();
            int found = 0;
            for (QGraphicsItem *item : view->scene()->items()) {
                auto *text = dynamic_cast<QGraphicsTextItem *>(item);
                const qsizetype i = text ? orders.indexOf(text->toPlainText()) : -1;
                if (i < 0)
                    continue;
                ++found;
                QVERIFY2(text->isVisible(), qPrintable(text->toPlainText()));
                const double bar = plot.left() + (double(i) + 0.5) * plot.width() / 10;
                const double centre = text->sceneBoundingRect().center().x();
                QVERIFY2(qAbs(centre - bar) < plot.width() / 20,
                         qPrintable(QStringLiteral("%1 at %2, its bar at %3 (width %4)").arg(text->toPlainText()).arg(centre).arg(bar).arg(width)));
            }
            QCOMPARE(found, 10);
        }
    }

    // The mouse over a bar shows its category and exact value, also once it rests there.
    void chartBarTooltip()
    {
        ShownChart onScreen;
        QChartView *view = onScreen.view;
        QVERIFY(QTest::qWaitForWindowExposed(&onScreen.window));
        fillChart(view, QStringLiteral("本日各制单完成"), {QStringLiteral("M2026-0001"), QStringLiteral("M2026-0002")},
                  {{QStringLiteral("本日完成"), {580, 760.5}}});
        QTRY_VERIFY(view->chart()->plotArea().width() > 0);
        // The second bar's middle: the right half of the plot, halfway up its height.
        const QRectF plot = view->chart()->plotArea();
        const QPoint at = view->mapFromScene(view->chart()->mapToScene(QPointF(plot.left() + plot.width() * 0.75,
                                                                              plot.bottom() - plot.height() * 0.3)));
        QTest::mouseMove(view->viewport(), at - QPoint(0, 5));
        QTest::mouseMove(view->viewport(), at);
        const QString tip = QStringLiteral("M2026-0002\n本日完成：760.5");
        QTRY_COMPARE(QToolTip::text(), tip);
        // The mouse rests: the view asks its scene for the tooltip, which must keep the bar's.
        QHelpEvent rest(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &rest);
        QTest::qWait(500);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
        QToolTip::hideText();
    }

    // A padded picker too narrow for its padded text shows the parts closer together, the name in sight;
    // a wide one shows the padded columns.
    void pickerShowsName()
    {
        QWidget window;
        const PaddedItem worker = buildPaddedItem({{QStringLiteral("车缝"), 20}, {QStringLiteral("1"), 4}, {QStringLiteral("陈小红"), 20}}, 7);
        QComboBox *combo = picker(&window, QStringLiteral("cbbS1"), {worker}, 24);
        combo->setGeometry(0, 0, 220, 30);
        window.resize(900, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        combo->setCurrentIndex(0);
        QCOMPARE(combo->currentText(), worker.text);
        QCOMPARE(pickerShownText(combo), QStringLiteral("车缝  1  陈小红"));
        QCOMPARE(combo->toolTip(), QStringLiteral("车缝  1  陈小红"));
        combo->setGeometry(0, 0, 800, 30);
        QCOMPARE(pickerShownText(combo), worker.text);
    }

    // The help hook is cleared only by the form that installed it: a form closing late never takes its
    // successor's help away.
    void helpHookOwner()
    {
        auto *first = new WorkForm(QStringLiteral("一"), QStringLiteral("first help"));
        auto *second = new WorkForm(QStringLiteral("二"), QStringLiteral("second help"));
        QVERIFY(helpHook::isSet());
        first->close();
        QVERIFY(helpHook::isSet()); // still the second form's
        delete first;
        QVERIFY(helpHook::isSet());
        auto *silent = new WorkForm(QStringLiteral("三"), QString()); // a form without help leaves the hook
        QVERIFY(helpHook::isSet());
        delete silent;
        second->close();
        QVERIFY(!helpHook::isSet());
        delete second;
    }
};

QORVEL_TEST_MAIN(TestGridKit)
#include "tst_gridkit.moc"
