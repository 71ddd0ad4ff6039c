#include "tests/support/TestMain.h"
#include "widgets/GridProxy.h"
#include "widgets/HelpHook.h"
#include "widgets/TableModel.h"
#include "widgets/WorkForm.h"

#include <QAbstractItemModelTester>
#include <QStandardItemModel>
#include <QDate>
#include <QTest>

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

    // Cancelling a filter shows every row and leaves no filter described.
    void cancelledFilterIsGone()
    {
        QStandardItemModel table(0, 1);
        for (const char *v : {"S", "M", "S"})
            table.appendRow(new QStandardItem(QString::fromLatin1(v)));
        GridProxy proxy;
        proxy.setSourceModel(&table);
        proxy.filterByValue(0, QStringLiteral("S"), true);
        QCOMPARE(proxy.rowCount(), 2);
        QVERIFY(!proxy.filterText().isEmpty());
        proxy.cancelFilter();
        QCOMPARE(proxy.rowCount(), 3);
        QCOMPARE(proxy.filterText(), QString());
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
