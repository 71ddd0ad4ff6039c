#include "tests/support/TestMain.h"
#include "widgets/GridProxy.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"
#include "widgets/WorkForm.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QFont>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// Wages by staff: names, money as the server gives it (exact text) and as the embedded engine does.
ResultTable wages()
{
    ResultTable t({ResultColumn::text(s("staffCode"), s("姓名")), ResultColumn::integer(s("qty"), s("数量")),
                   ResultColumn::money(s("money"), s("金额"), 2), ResultColumn::date(s("dateD"), s("日期"))});
    t.addRow({s("张三"), 30, s("12.3450"), QDate(2024, 3, 1)});
    t.addRow({s("李四"), 5, 100.0, QDate(2024, 3, 2)});
    t.addRow({s("阿强"), 12, QVariant(), QDate(2024, 3, 1)});
    t.addRow({s("王五"), 30, 1.005, QVariant()});
    t.sumTotals(s("合计"), {s("qty"), s("money")});
    return t;
}

QStringList column(const QAbstractItemModel &m, int c)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, c).data().toString();
    return out;
}

QStringList firstColumn(const QAbstractItemModel &m) { return column(m, 0); }

// The view's way of reading a cell's alignment.
struct Delegate : QStyledItemDelegate
{
    Qt::Alignment alignmentOf(const QModelIndex &index) const
    {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option.displayAlignment;
    }
};
} // namespace

class TestResultModel : public QObject
{
    Q_OBJECT

private slots:
    // Cells as ResultTable shows them, values as they are, the header roles the grid's menu reads, and the
    // totals row last.
    void showsTheTable()
    {
        ResultModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setTable(wages());
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.columnCount(), 4);

        QCOMPARE(column(model, 2), (QStringList{s("12.35"), s("100.00"), QString(), s("1.01"), s("113.35")}));
        QCOMPARE(column(model, 0).last(), s("合计"));
        QCOMPARE(column(model, 3).first(), s("2024-3-1"));
        QCOMPARE(model.index(0, 2).data(Qt::EditRole), QVariant(s("12.3450")));
        QCOMPARE(model.index(0, 3).data(Qt::EditRole), QVariant(QDate(2024, 3, 1)));
        QCOMPARE(model.index(4, 1).data(Qt::EditRole).toLongLong(), 77);

        QVERIFY(model.index(4, 0).data(GridProxy::TotalsRowRole).toBool());
        QVERIFY(!model.index(3, 0).data(GridProxy::TotalsRowRole).toBool());
        QVERIFY(model.index(4, 0).data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(model.index(0, 0), s("x")));

        const Delegate delegate;
        QCOMPARE(delegate.alignmentOf(model.index(0, 2)) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(delegate.alignmentOf(model.index(0, 0)) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), s("金额"));
        QCOMPARE(model.headerData(2, Qt::Horizontal, TableModel::FieldNameRole).toString(), s("money"));
        QCOMPARE(GridProxy::fieldName(&model, 0), s("staffCode"));
        QVERIFY(GridProxy::isNumericColumn(&model, 1));
        QVERIFY(GridProxy::isNumericColumn(&model, 2));
        QVERIFY(!GridProxy::isNumericColumn(&model, 3));

        // A new table replaces the old at once; one without totals has no totals row.
        ResultTable plain({ResultColumn::text(s("c"), s("颜色"))});
        plain.addRow({s("RED")});
        model.setTable(plain);
        QCOMPARE(reset.size(), 2);
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!model.index(0, 0).data(GridProxy::TotalsRowRole).toBool());
    }

    // The grid's sort, in either order and on any column, keeps the totals row last.
    void sortKeepsTotalsLast_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        const auto asc = int(Qt::AscendingOrder), desc = int(Qt::DescendingOrder);
        QTest::newRow("names ascending, by pinyin") << 0 << asc << QStringList{s("阿强"), s("李四"), s("王五"), s("张三")};
        QTest::newRow("names descending") << 0 << desc << QStringList{s("张三"), s("王五"), s("李四"), s("阿强")};
        QTest::newRow("money ascending, empty first") << 2 << asc << QStringList{s("阿强"), s("王五"), s("张三"), s("李四")};
        QTest::newRow("money descending") << 2 << desc << QStringList{s("李四"), s("张三"), s("王五"), s("阿强")};
        QTest::newRow("quantity ascending") << 1 << asc << QStringList{s("李四"), s("阿强"), s("张三"), s("王五")};
    }
    void sortKeepsTotalsLast()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        ResultModel model(wages());
        GridProxy proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.sort(column, Qt::SortOrder(order));
        QCOMPARE(firstColumn(proxy), expected + QStringList{s("合计")});
    }

    // A filter shows the matching rows without the totals row (its figures are those of every row), and
    // the totals row comes back last when the filter goes.
    void filterHidesTotals()
    {
        ResultModel model(wages());
        GridProxy proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.filterByValue(1, 30, false);
        QCOMPARE(firstColumn(proxy), (QStringList{s("张三"), s("王五")}));
        QCOMPARE(proxy.filterText(), s("qty = 30"));
        proxy.filterByValue(0, s("合计"), true);
        QCOMPARE(proxy.rowCount(), 0);
        proxy.filterByValue(2, s("12.345"), false);
        QCOMPARE(firstColumn(proxy), QStringList{s("张三")});
        proxy.cancelFilter();
        proxy.sort(0, Qt::DescendingOrder);
        QCOMPARE(firstColumn(proxy), (QStringList{s("张三"), s("王五"), s("李四"), s("阿强"), s("合计")}));
    }

    // In the data grid: read-only, and the grid menu's sort and filter work on the cell the user stands on.
    void inTheGrid()
    {
        ResultModel model(wages());
        TMyDBGrid grid;
        grid.setResultModel(&model);
        grid.show();
        grid.setCurrentIndex(grid.model()->index(0, 1));
        QTest::keyClicks(&grid, s("9"));
        QCOMPARE(grid.model()->index(0, 1).data().toString(), s("30")); // nothing can be typed
        grid.sortCurrentColumn();
        QCOMPARE(firstColumn(*grid.model()), (QStringList{s("李四"), s("阿强"), s("张三"), s("王五"), s("合计")}));
        grid.setCurrentIndex(grid.model()->index(2, 1));
        grid.filterCurrentValue();
        QCOMPARE(firstColumn(*grid.model()), (QStringList{s("张三"), s("王五")}));
        grid.cancelFilter();
        QCOMPARE(grid.model()->rowCount(), 5);
    }
    // Columns show their titles and values whole at load (a given width as the least), a width the user
    // drags stays over reloads and a new opening of the window, and a value cut by a narrow column is
    // the cell's tooltip.
    void columnWidths()
    {
        QTemporaryDir settings;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        const auto table = [] {
            ResultTable t({ResultColumn::text(s("makeCode"), s("制单")), ResultColumn::money(s("tax"), s("个人所得税")),
                           ResultColumn::integer(s("qty"), s("数"))});
            t.addRow({s("M2026-0001-加长款式"), s("39461.50"), 7});
            t.addRow({s("M2026-0002"), s("0"), 12345678});
            return t;
        };
        const auto open = [&](WorkForm &form) {
            auto *grid = new TMyDBGrid(&form);
            grid->setObjectName(s("grdMain"));
            auto *model = new ResultModel(&form);
            grid->setResultModel(model);
            grid->resize(600, 300);
            model->setTable(table());
            grid->setColumnWidthByField(s("qty"), 150); // a given width stays as the least
            return std::pair{grid, model};
        };
        WorkForm form(s("窗"), QString());
        form.setObjectName(s("TwidthFrm"));
        auto [grid, model] = open(form);
        form.resize(640, 320);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QFontMetrics fm(grid->font());
        QVERIFY2(grid->columnWidth(0) > fm.horizontalAdvance(s("M2026-0001-加长款式")), qPrintable(QString::number(grid->columnWidth(0))));
        QVERIFY(grid->columnWidth(1) > fm.horizontalAdvance(grid->model()->index(0, 1).data().toString()));
        QVERIFY(grid->columnWidth(1) >= grid->horizontalHeader()->sectionSizeHint(1)); // the whole title
        QCOMPARE(grid->columnWidth(2), 150);

        // The user drags the first column's right edge to 60 px.
        QHeaderView *header = grid->horizontalHeader();
        const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(edge - 60, y), header->viewport()->mapToGlobal(QPointF(edge - 60, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - 60, y));
        const int dragged = grid->columnWidth(0);
        QVERIFY2(dragged < fm.horizontalAdvance(s("M2026-0001-加长款式")), qPrintable(QString::number(dragged)));
        QCOMPARE(grid->userWidth(s("makeCode")), dragged);

        // The whole text of a cut cell is its tooltip.
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(grid->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), s("M2026-0001-加长款式"));
        QToolTip::hideText();

        model->setTable(table()); // F5
        QCOMPARE(grid->columnWidth(0), dragged);
        WorkForm again(s("窗"), QString());
        again.setObjectName(s("TwidthFrm"));
        auto [grid2, model2] = open(again);
        QCOMPARE(grid2->columnWidth(0), dragged);
        QVERIFY(grid2->columnWidth(1) > fm.horizontalAdvance(grid->model()->index(0, 1).data().toString()));
    }
    // Row numbers count the rows as shown after a sort or a filter; the totals row has none.
    void rowNumbersFollowTheOrder()
    {
        ResultModel model;
        model.setTable(wages());
        GridProxy proxy;
        proxy.setSourceModel(&model);
        proxy.sort(1, Qt::DescendingOrder);
        QStringList numbers;
        for (int r = 0; r < proxy.rowCount(); ++r)
            numbers << proxy.headerData(r, Qt::Vertical).toString();
        QCOMPARE(numbers, (QStringList{s("1"), s("2"), s("3"), s("4"), QString()}));
        QCOMPARE(proxy.index(3, 0).data().toString(), s("李四")); // the fewest pieces, last before the totals
    }
};

QORVEL_TEST_MAIN(TestResultModel)
#include "tst_resultmodel.moc"
