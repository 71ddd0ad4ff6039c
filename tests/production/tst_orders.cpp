/*
 * Tests the order matrices and the order form, each data-driven case once per backend from
 * addBackendRows. Every test builds its rows with addOrder and addQty. It then either calls
 * orders::FillQtyGrid directly, or opens TmakeFrm through a Workshop and drives its three pages
 * (order list, colour × size quantities, routing) with keys and mouse. Each checks grid cells, the
 * messages the Workshop's dialogs recorded, and the rows left in the database. The second Workshop
 * argument is the right type: 0 may edit, while 2 only browses.
 */
#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"
#include "data/engine/DbError.h"
#include "widgets/GridProxy.h"
#include "widgets/HelpHook.h"
#include "production/Orders.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"
#include "tests/support/TestDb.h"
#include "production/gui/TmakeFrm.h"
#include "tests/support/Workshop.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace {

// An order with colours 红 (id 1), 蓝 (2) and sizes S, M, L (ids 1-3), and a process 上领.
int addOrder(const Db &db)
{
    // The insertion order fixes the positions that later addQty calls and the lastQuantityColor
    // check of 2 rely on, so 蓝 must stay second.
    for (const char *c : {"红", "蓝"})
        schema::insert(db, s("objColor"), {{s("ColorCode"), s(c)}});
    for (const char *z : {"S", "M", "L"})
        schema::insert(db, s("objSize"), {{s("sizeCode"), s(z)}});
    schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}});
    // The quantity 900 is what the list shows as lackQty before any delivery and what the routing
    // header shows as 数量. The returned MakeID is passed to every later addQty and objMakeOrder
    // row.
    return schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("StyleCode"), s("S9")}, {s("qty"), 900}}).toInt();
}

// sent is a QVariant so a test can store a null delivered quantity, kept apart from 0.
void addQty(const Db &db, int make, int color, int size, int qty, const QVariant &sent)
{
    schema::insert(db, s("objMakeQty"), {{s("MakeID"), make}, {s("ColorID"), color}, {s("SizeID"), size}, {s("Qty"), qty},
                                {s("sendQty"), sent}});
}

// Lets the expected matrices read as literal tables: the header row first, then one row per
// colour, then the totals row.
orders::Matrix table(std::initializer_list<QStringList> rows) { return orders::Matrix(rows); }

} // namespace

class TestOrders : public QObject
{
    Q_OBJECT
private slots:
    void matrices_data() { addBackendRows(); }
    void matrices()
    {
        QFETCH(QString, backend);
        // The database files live in this directory and go away with it at the end of the test.
        QTemporaryDir dir;
        const Db db = createTestDatabase(backend, dir.path(), s("matrices"));
        const int make = addOrder(db);
        // With no objMakeQty rows the matrix is empty, not a header-only table.
        QVERIFY(orders::FillQtyGrid(db, make, orders::MatrixValue::Ordered).isEmpty());

        // Two colours × three sizes; one row without a delivered quantity.
        addQty(db, make, 1, 1, 10, 4);
        addQty(db, make, 1, 2, 20, 20);
        // A null sendQty: the 红 L cell stays empty in the Delivered and Lacking matrices.
        addQty(db, make, 1, 3, 30, QVariant());
        addQty(db, make, 2, 1, 1, 0);
        addQty(db, make, 2, 2, 2, 1);
        addQty(db, make, 2, 3, 3, 3);
        const QString corner = s("颜色\\尺码");
        QCOMPARE(orders::FillQtyGrid(db, make, orders::MatrixValue::Ordered),
                 table({{corner, s("S"), s("M"), s("L"), s("合计")},
                        {s("红"), s("10"), s("20"), s("30"), s("60")},
                        {s("蓝"), s("1"), s("2"), s("3"), s("6")},
                        {s("合计"), s("11"), s("22"), s("33"), s("66")}}));
        // A null cell adds nothing. 红 gives 4+20 = 24, and column L totals 3 from 蓝 alone.
        QCOMPARE(orders::FillQtyGrid(db, make, orders::MatrixValue::Delivered),
                 table({{corner, s("S"), s("M"), s("L"), s("合计")},
                        {s("红"), s("4"), s("20"), QString(), s("24")},
                        {s("蓝"), s("0"), s("1"), s("3"), s("4")},
                        {s("合计"), s("4"), s("21"), s("3"), s("28")}}));
        // Each cell is ordered minus delivered: 红 S 10−4 = 6, 红 M 20−20 = 0. 红 L stays empty, so
        // 红's total is 6, and column S totals 6+1 = 7.
        QCOMPARE(orders::FillQtyGrid(db, make, orders::MatrixValue::Lacking),
                 table({{corner, s("S"), s("M"), s("L"), s("合计")},
                        {s("红"), s("6"), s("0"), QString(), s("6")},
                        {s("蓝"), s("1"), s("1"), s("0"), s("2")},
                        {s("合计"), s("7"), s("1"), s("0"), s("8")}}));
        // A second row for the same order, colour and size is refused by the schema.
        QVERIFY_THROWS_EXCEPTION(DbError, addQty(db, make, 2, 3, 5, 0));
    }

    void orderForm_data() { addBackendRows(); }
    void orderForm()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        const int make = addOrder(db);
        auto *form = w.open<TmakeFrm>("acMake");
        // The colour lookup is filled when the form opens; both are emptied again on close, as
        // checked at the end.
        QCOMPARE(w.dc.cdsColor.size(), 2);
        QCOMPARE(form->windowTitle(), s("制单"));
        TMyDBGrid *list = form->grdList();
        // No delivered quantity yet, so all 900 ordered pieces are lacking.
        QCOMPARE(cellText(list, 0, s("lackQty")), s("900"));

        // Orders are never deleted: the user is told why, and asked nothing.
        QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
        // Ctrl+Delete is the grid's delete key; the unchanged count shows the row survived.
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objMake")).toInt(), 1);
        QVERIFY(w.dialogs.messages.last().startsWith(s("制单不能删除")));

        // Quantities: the first row starts without a colour; the next takes the colour posted last.
        form->tabs()->setCurrentIndex(1);
        QCOMPARE(form->header(1), s("制单: M001    款式: S9"));
        TMyDBGrid *qty = form->grdQty();
        // Down on the empty grid appends the first new row.
        QTest::keyClick(qty, Qt::Key_Down);
        QCOMPARE(cellText(qty, 0, s("ColorID")), QString());
        typeCell(qty, 0, s("ColorID"), s("蓝"));
        typeCell(qty, 0, s("SizeID"), s("M"));
        typeCell(qty, 0, s("Qty"), s("12"));
        QTest::keyClick(qty, Qt::Key_Down);
        // Moving off the row posts it and keeps its colour in w.ws; 2 is 蓝.
        QCOMPARE(w.ws.kept.lastQuantityColor, 2);
        QCOMPARE(cellText(qty, 1, s("ColorID")), s("蓝"));
        QCOMPARE(cellText(qty, 0, s("lackQty")), s("12")); // no delivered quantity counts as 0
        // Row 1 of the matrix is 蓝 (row 0 is the header) and column 2 is size M.
        QCOMPARE(form->matrix(orders::MatrixValue::Ordered)->item(1, 2)->text(), s("12"));
        // A refused new row (the same colour and size again) is dropped, and the refusal shown.
        typeCell(qty, 1, s("SizeID"), s("M"));
        typeCell(qty, 1, s("Qty"), s("5"));
        const qsizetype before = w.dialogs.messages.size();
        // Posting fails on the repeated colour and size. The row is removed from the model, so the
        // grid and the table both keep one row.
        leaveRow(qty);
        QCOMPARE(w.dialogs.messages.size(), before + 1);
        QCOMPARE(qty->model()->rowCount(), 1);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objMakeQty")).toInt(), 1);
        // Letters in a quantity are refused before they reach the row.
        const QModelIndex cell = qty->model()->index(0, qty->columnOf(s("sendQty")));
        qty->setCurrentIndex(cell);
        // The editor may already be open after moving the current cell; it is opened only when it
        // is not, so typeText always has a target.
        if (!editorOf(qty))
            qty->edit(cell);
        typeText(editorOf(qty), s("七"));
        // Tab commits the editor, and that commit runs the integer check.
        QTest::keyClick(editorOf(qty), Qt::Key_Tab);
        QCOMPARE(w.dialogs.messages.last(), s("请输入整数。"));
        // Escape drops the rejected text so the row stays clean.
        QTest::keyClick(editorOf(qty), Qt::Key_Escape);

        // Routing: step numbers follow the loaded steps, printing by default; deletion refused silently.
        for (int step = 1; step <= 5; ++step)
            schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), step}, {s("ProcessID"), 1}, {s("price"), 0.1}});
        form->tabs()->setCurrentIndex(2);
        QCOMPARE(form->header(2), s("制单: M001    款式: S9    数量: 900"));
        w.main->execute(s("acHelp"));
        QVERIFY(w.dialogs.messages.last().startsWith(s("工序号自动生成。")));
        TMyDBGrid *route = form->grdOrder();
        // Prices are shown with four decimals.
        QCOMPARE(cellText(route, 0, s("price")), s("0.1000"));
        QCOMPARE(cellText(route, 0, s("ProcessID")), s("上领"));
        // Standing on the last loaded row (index 4), Down appends row 5.
        route->setCurrentIndex(route->model()->index(4, route->columnOf(s("ProcessID"))));
        QTest::keyClick(route, Qt::Key_Down);
        // The new step number is the highest loaded (5) plus one. The column cannot be edited, as
        // checked below.
        QCOMPARE(cellText(route, 5, s("PorderID")), s("6"));
        QCOMPARE(cellText(route, 5, s("printt")), s("y"));
        QVERIFY(!(route->model()->flags(route->model()->index(5, route->columnOf(s("PorderID")))) & Qt::ItemIsEditable));
        // A process name that is not registered is refused: no step without a process.
        typeCell(route, 5, s("ProcessID"), s("上令"));
        QVERIFY(w.dialogs.messages.last().contains(s("“上令”不在")));
        typeCell(route, 5, s("ProcessID"), s("上领"));
        typeCell(route, 5, s("price"), s("0.35"));
        leaveRow(route);
        QCOMPARE(db.scalar(s("SELECT price FROM objMakeOrder WHERE PorderID=6")).toDouble(), 0.35);
        // A price beyond what the column holds, or letters, are refused before they reach the row.
        for (const char *bad : {"300000", "abc"}) {
            const QModelIndex price = route->model()->index(5, route->columnOf(s("price")));
            route->setCurrentIndex(price);
            if (!editorOf(route))
                route->edit(price);
            typeText(editorOf(route), s(bad));
            QTest::keyClick(editorOf(route), Qt::Key_Tab);
            QVERIFY2(w.dialogs.messages.last().startsWith(s("请输入数字")), qPrintable(w.dialogs.messages.last()));
            QTest::keyClick(editorOf(route), Qt::Key_Escape);
        }
        // The stored price is unchanged by either refusal.
        QCOMPARE(db.scalar(s("SELECT price FROM objMakeOrder WHERE PorderID=6")).toDouble(), 0.35);
        QTest::keyClick(route, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objMakeOrder")).toInt(), 6);
        QVERIFY(w.dialogs.messages.last().startsWith(s("工序不能删除")));

        // The last posted colour outlives the form.
        w.open<TmakeFrm>("acMake")->close();
        // Closing the form empties the colour and process lookups, but the colour kept in w.ws
        // stays.
        QVERIFY(w.dc.cdsColor.isEmpty() && w.dc.cdsProcess.isEmpty());
        form = w.open<TmakeFrm>("acMake");
        form->tabs()->setCurrentIndex(1);
        QTest::keyClick(form->grdQty(), Qt::Key_Down);
        // Row 1 is the new row after the one loaded quantity row.
        QCOMPARE(cellText(form->grdQty(), 1, s("ColorID")), s("蓝"));
    }

    // A double click on an order opens its 明细, as the help text promises.
    void doubleClickOpensDetail_data() { addBackendRows(); }
    void doubleClickOpensDetail()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addOrder(w.dc.mainDb);
        auto *form = w.open<TmakeFrm>("acMake");
        TMyDBGrid *list = form->grdList();
        const QRect cell = list->visualRect(list->model()->index(0, list->columnOf(s("StyleCode"))));
        // The single click may open a cell editor over the cell, so the second half must be aimed
        // at whatever widget is there now.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center()); // a double click's first half
        // The second half reaches whatever is under the mouse by then (a cell editor, if one opened).
        QWidget *under = list->viewport()->childAt(cell.center());
        // With no child at that point the viewport itself takes the double click.
        QWidget *target = under ? under : list->viewport();
        QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(list->viewport(), cell.center()));
        QCOMPARE(form->tabs()->currentIndex(), 1);
        // The double click switched to the quantity page and left no cell editor open on the list.
        QVERIFY(!list->openEditor());
    }

    // Quantities, delivered quantities and piece prices are never negative.
    void negativesRefused_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // One row per configured backend and field; tab 0, 1 or 2 selects which page's grid is
        // tried.
        for (const QString &b : configuredBackends()) {
            // The row's name owns its bytes: newRow copies them, a temporary's would be gone by then.
            const auto row = [&](const char *name) { return (b + QLatin1Char(' ') + QLatin1String(name)).toLocal8Bit(); };
            QTest::newRow(row("ordered").constData()) << b << 0 << s("qty") << s("“制单数”不能为负数。请输入不小于0的整数。");
            QTest::newRow(row("delivered").constData()) << b << 0 << s("sendQty") << s("“已交数”不能为负数。请输入不小于0的整数。");
            QTest::newRow(row("colour × size ordered").constData()) << b << 1 << s("Qty") << s("“制单数”不能为负数。请输入不小于0的整数。");
            QTest::newRow(row("colour × size delivered").constData()) << b << 1 << s("sendQty") << s("“已交货”不能为负数。请输入不小于0的整数。");
            QTest::newRow(row("piece price").constData()) << b << 2 << s("price") << s("“工价”不能为负数。请输入数字，范围为0至214748.3647。");
        }
    }
    void negativesRefused()
    {
        QFETCH(QString, backend);
        QFETCH(int, tab);
        QFETCH(QString, field);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        const int make = addOrder(db);
        addQty(db, make, 1, 1, 10, 4);
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), 1}, {s("price"), 0.5}});
        auto *form = w.open<TmakeFrm>("acMake");
        form->tabs()->setCurrentIndex(tab);
        // Picks the grid of the page under test, in the same order as the tabs.
        TMyDBGrid *grid = tab == 0 ? form->grdList() : tab == 1 ? form->grdQty() : form->grdOrder();
        // Kept to show that Escape restores the stored value.
        const QString before = cellText(grid, 0, field);
        standOn(grid, 0, field);
        keyIn(grid, s("-5"));
        press(grid, Qt::Key_Tab);
        QTEST(w.dialogs.messages.last(), "message");
        // After the refusal the editor stays open with the bad text, so the page change below
        // meets it.
        QVERIFY(grid->openEditor());
        // Leaving the page goes through the same check: it is refused too.
        form->tabs()->setCurrentIndex((tab + 1) % 3);
        QCOMPARE(form->tabs()->currentIndex(), tab);
        press(grid, Qt::Key_Escape);
        QCOMPARE(cellText(grid, 0, field), before);
        // Nothing of the -5 stayed in the model's row.
        QVERIFY(!grid->tableModel()->isRowDirty(0));
    }

    // A quantity that would take the order's total beyond what a quantity holds is refused at entry.
    void totalsThatOverflowRefused_data() { addBackendRows(); }
    void totalsThatOverflowRefused()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        const int make = addOrder(db);
        // 2000000000 is already stored; adding 200000000 would make 2200000000, above 2147483647.
        addQty(db, make, 1, 1, 2000000000, 0);
        auto *form = w.open<TmakeFrm>("acMake");
        form->tabs()->setCurrentIndex(1);
        TMyDBGrid *grid = form->grdQty();
        standOn(grid, 0, s("Qty"));
        press(grid, Qt::Key_Down); // a new row
        typeCell(grid, 1, s("ColorID"), s("蓝"));
        typeCell(grid, 1, s("SizeID"), s("M"));
        typeCell(grid, 1, s("Qty"), s("200000000"));
        // Leaving the new row upward posts it, and the total check refuses it.
        press(grid, Qt::Key_Up);
        QCOMPARE(w.dialogs.messages.last(), s("这个制单的“制单数”合计将超过2147483647，无法保存。请检查输入的数量。"));
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objMakeQty")).toInt(), 1);
        // Within the limit it is taken.
        standOn(grid, 0, s("Qty"));
        keyIn(grid, s("1900000000"));
        press(grid, Qt::Key_Tab);
        QVERIFY(grid->postCurrentRow());
        // Read as a long long so the sum is compared whole.
        QCOMPARE(db.scalar(s("SELECT sum(Qty) FROM objMakeQty")).toLongLong(), 1900000000LL);
    }

    // The matrices' cells fit their largest figure.
    void matricesFitTheirFigures()
    {
        // Runs on sqlite only, as managerBrowsesOnly does.
        Workshop w(s("sqlite"), 0);
        const Db &db = w.dc.mainDb;
        const int make = addOrder(db);
        // 25000 is the widest figure, and 3 the narrowest.
        addQty(db, make, 1, 1, 25000, 0);
        addQty(db, make, 1, 2, 3, 0);
        auto *form = w.open<TmakeFrm>("acMake");
        form->tabs()->setCurrentIndex(1);
        QTableWidget *m = form->matrix(orders::MatrixValue::Ordered);
        QCOMPARE(m->item(1, 1)->text(), s("25000"));
        for (int c = 0; c < m->columnCount(); ++c)
            QVERIFY2(m->columnWidth(c) >= static_cast<QAbstractItemView *>(m)->sizeHintForColumn(c), qPrintable(QString::number(c)));
        // Column 2 is size M, whose only figures are the 3 and the column header.
        QCOMPARE(m->columnWidth(2), 32); // a narrow figure keeps the usual width
    }

    void managerBrowsesOnly()
    {
        Workshop w(s("sqlite"), 2);
        const int make = addOrder(w.dc.mainDb);
        addQty(w.dc.mainDb, make, 1, 1, 10, 0);
        schema::insert(w.dc.mainDb, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), 1}});
        auto *form = w.open<TmakeFrm>("acMake");
        QVERIFY(form->tdList()->isReadOnly());
        QVERIFY(form->findChild<QPlainTextEdit *>(s("DBMemo1"))->isReadOnly());
        form->tabs()->setCurrentIndex(1);
        QVERIFY(form->tdQty()->isReadOnly());
        // On a read-only grid Down appends no row.
        QTest::keyClick(form->grdQty(), Qt::Key_Down);
        QCOMPARE(form->grdQty()->model()->rowCount(), 1);
        // Header, one colour, totals: three rows.
        QCOMPARE(form->matrix(orders::MatrixValue::Ordered)->rowCount(), 3);
        form->tabs()->setCurrentIndex(2);
        QVERIFY(form->tdOrder()->isReadOnly());
        // typeCell reports false when the cell cannot be edited.
        QVERIFY(!typeCell(form->grdOrder(), 0, s("price"), s("9")));
        // The step was inserted without a price and still reads 0 after the refused edit.
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT price FROM objMakeOrder")).toDouble(), 0.0);
    }
};

QORVEL_TEST_MAIN(TestOrders)
#include "tst_orders.moc"
