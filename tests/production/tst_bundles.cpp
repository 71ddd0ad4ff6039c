/*
 * Tests the cutting-ticket bundles: how cut progress is turned into shown text, how a batch spread
 * becomes one bundle per size and colour, which spreads are refused, and how the bundle grid
 * behaves under the keyboard, order changes and rights. Most tests build a Workshop on one
 * backend, seed order M001 with addOrder and open TticketFrm. They then drive the form or its
 * batch dialog and check the datBind rows and the progress labels. addOrder's literal ids 1 and 2
 * rely on a fresh database numbering the colours and sizes in insertion order.
 */
#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"
#include "production/internal/BundlesDb.h"
#include "data/session/Session.h"
#include "widgets/TMyDBGrid.h"
#include "widgets/TableModel.h"
#include "tests/support/TestDb.h"
#include "production/gui/TticketFrm.h"
#include "tests/support/Workshop.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// Colours 红 (1), 蓝 (2); sizes S (1), M (2); order M001 of `qty` pieces with all four combinations.
int addOrder(const Db &db, int qty)
{
    for (const char *c : {"红", "蓝"})
        schema::insert(db, s("objColor"), {{s("ColorCode"), s(c)}});
    for (const char *z : {"S", "M"})
        schema::insert(db, s("objSize"), {{s("sizeCode"), s(z)}});
    // The insert returns the new key, which the per-combination rows and the caller's checks of
    // bundleOrder and makeID use.
    const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("qty"), qty}}).toInt();
    for (int c : {1, 2})
        for (int z : {1, 2})
            schema::insert(db, s("objMakeQty"), {{s("MakeID"), make}, {s("ColorID"), c}, {s("SizeID"), z}, {s("Qty"), qty / 4}});
    return make;
}

// Column 0 takes the size or colour id and column 1 its layout or layer count. Setting the row
// count first makes every index valid and drops rows from an earlier fill.
void fillRows(QStandardItemModel *t, const QList<QPair<int, int>> &rows)
{
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 2; ++c)
            t->setData(t->index(r, c), c == 0 ? rows[r].first : rows[r].second);
}

// A trigger that refuses a bundle of 60 pieces, to break a spread in its middle.
void refuseSixty(const Db &db, bool on)
{
    // SQLite can raise inside a trigger with a WHEN clause. The other branch uses PostgreSQL,
    // where a trigger must call a plpgsql function and the unquoted NEW.qty folds to lower case.
    if (db.dialect().engine() == Dialect::Engine::Sqlite) {
        db.execDdl(on ? s("CREATE TRIGGER refuse60 BEFORE INSERT ON datBind WHEN NEW.Qty = 60 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                   : s("DROP TRIGGER refuse60"));
    } else if (on) {
        db.execDdl(s("CREATE FUNCTION refuse60() RETURNS trigger LANGUAGE plpgsql AS "
                  "$$BEGIN IF NEW.qty = 60 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END$$"));
        db.execDdl(s("CREATE TRIGGER refuse60 BEFORE INSERT ON datBind FOR EACH ROW EXECUTE FUNCTION refuse60()"));
    } else {
        // PostgreSQL names the table in DROP TRIGGER; only the trigger is dropped here, not the
        // function.
        db.execDdl(s("DROP TRIGGER refuse60 ON datBind"));
    }
}

} // namespace

class TestBundles : public QObject
{
    Q_OBJECT
private slots:
    // A null cut QVariant stands for an order with no bundles yet, as opposed to a sum of zero.
    void cutProgress_data()
    {
        QTest::addColumn<int>("ordered");
        QTest::addColumn<QVariant>("cut");
        QTest::addColumn<QString>("shownCut");
        QTest::addColumn<QString>("lack");
        QTest::addColumn<QString>("rate");
        QTest::newRow("half cut") << 1000 << QVariant(500) << s("500") << s("500") << s("50%");
        QTest::newRow("two of three") << 3 << QVariant(2) << s("2") << s("1") << s("67%");
        // 1 of 8 is 12.5%, which is shown as 13%.
        QTest::newRow("half rounds up") << 8 << QVariant(1) << s("1") << s("7") << s("13%");
        QTest::newRow("no bundles") << 1000 << QVariant() << QString() << s("1000") << s("0%");
        // With nothing ordered, lack and rate are both "0", with no percent sign, whatever has
        // been cut.
        QTest::newRow("quantity 0") << 0 << QVariant(10) << s("10") << s("0") << s("0");
        // Cutting 150 of 100 gives a negative lack of -50 and a rate above 100%.
        QTest::newRow("over-cut") << 100 << QVariant(150) << s("150") << s("-50") << s("150%");
    }
    void cutProgress()
    {
        QFETCH(int, ordered);
        QFETCH(QVariant, cut);
        // cutProgress returns ready-made strings; QTEST compares each with the data column of the
        // same name.
        const bundles::CutProgress p = bundles::cutProgress(ordered, cut);
        QTEST(p.cut, "shownCut");
        QTEST(p.lack, "lack");
        QTEST(p.rate, "rate");
    }

    // One row per backend; each test body reads it as the "backend" column.
    void batchSpread_data() { addBackendRows(); }
    void batchSpread()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        const int make = addOrder(db, 1000);
        auto *form = w.open<TticketFrm>("caTicket");
        // Without an order the dialog is refused: bundles of no order belong to nothing.
        form->btnBatchClick();
        QCOMPARE(w.dialogs.messages.last(), s("请先在“选择制单”中选定一个制单，再批量录入。"));
        // Typing a known code chooses the order, and its MakeID is kept as the workspace's bundle
        // order.
        form->cbbMake()->setEditText(s("M001"));
        QCOMPARE(w.ws.kept.bundleOrder, make);
        QCOMPARE(form->label("lblMakeQty"), s("1000"));

        // The dialog already exists before it is shown and starts hidden.
        TticketBatFrm *batch = w.main->batchDialog();
        QVERIFY(batch && !batch->isVisible());
        batch->show();
        fillRows(batch->sizeRows(), {{1, 2}, {2, 3}});          // S 2, M 3
        fillRows(batch->colorRows(), {{1, 20}, {2, 10}});       // red 20, blue 10
        // 2+3 = 5 layouts, 20+10 = 30 layers and 5×30 = 150 pieces.
        QCOMPARE(batch->sumsText(), s("5/30/150"));
        batch->edtBed()->setText(s("7"));

        // A failure in the middle stores nothing and keeps the rows for another try.
        refuseSixty(db, true);
        batch->btnBatOKClick();
        QVERIFY(w.dialogs.messages.last().startsWith(s("自动处理失败，请稍候重试。")));
        QVERIFY(batch->isVisible());
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datBind")).toInt(), 0);
        refuseSixty(db, false);
        // With the trigger gone, the same rows still in the dialog are stored.
        batch->btnBatOKClick();
        QCOMPARE(w.dialogs.messages.last(), s("票号已经全部自动生成，请核对！"));
        QVERIFY(!batch->isVisible());
        // A successful spread empties the size rows for the next entry.
        QCOMPARE(batch->sizeRows()->rowCount(), 0);

        QSqlQuery q = db.exec(s("SELECT SizeID, ColorID, Qty, BedNo, dateD, makeID FROM datBind ORDER BY bindID"));
        // Sizes form the outer loop and colours the inner: S red 2×20 = 40, S blue 2×10 = 20, M
        // red 60, M blue 30. In bindID order these sum to 150.
        const QList<QList<int>> expected{{1, 1, 40}, {1, 2, 20}, {2, 1, 60}, {2, 2, 30}};
        for (const QList<int> &e : expected) {
            QVERIFY(q.next());
            QCOMPARE((QList<int>{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()}), e);
            // Every bundle of the spread carries spread number 7, today's date and the chosen
            // order.
            QCOMPARE(q.value(3).toInt(), 7);
            QCOMPARE(q.value(4).toDate(), QDate::currentDate());
            QCOMPARE(q.value(5).toInt(), make);
        }
        QVERIFY(!q.next());
        form->RefreshBindList();
        // Cut 150 of 1000 leaves a lack of 850, a rate of 15%.
        QCOMPARE(form->label("DBText1"), s("150"));
        QCOMPARE(form->label("lblLack"), s("850"));
        QCOMPARE(form->label("lblRate"), s("15%"));
    }

    void badSpreadsStoreNothing_data()
    {
        QTest::addColumn<QString>("bed");
        QTest::addColumn<int>("sizeId");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("colorId");
        QTest::addColumn<int>("layers");
        QTest::addColumn<QString>("message");
        // An empty spread number and 0 share the same message, so the number must be a positive
        // integer.
        QTest::newRow("empty spread number") << QString() << 1 << 2 << 1 << 3 << s("非法字符正整数，请重新一个正整数！");
        QTest::newRow("spread number 0") << s("0") << 1 << 2 << 1 << 3 << s("非法字符正整数，请重新一个正整数！");
        // Id 0 matches no objSize row, so the size counts as not chosen.
        QTest::newRow("unknown size") << s("1") << 0 << 2 << 1 << 3 << s("第1行的尺码没有选定或不存在。");
        QTest::newRow("unknown colour") << s("1") << 1 << 2 << 0 << 3 << s("第1行的色号没有选定或不存在。");
        QTest::newRow("negative layout") << s("1") << 1 << -2 << 1 << 3 << s("第1行的排版数必须是不小于0的整数。");
        QTest::newRow("negative layers") << s("1") << 1 << 2 << 1 << -3 << s("第1行的拖布层数必须是不小于0的整数。");
    }
    void badSpreadsStoreNothing()
    {
        QFETCH(QString, bed);
        QFETCH(int, sizeId);
        QFETCH(int, layout);
        QFETCH(int, colorId);
        QFETCH(int, layers);
        QTemporaryDir dir;
        // A plain SQLite database with no window: generateSpread is called directly.
        const Db db = createTestDatabase(s("sqlite"), dir.path(), s("bad"));
        const int make = addOrder(db, 100);
        try {
            // A refused spread throws SpreadRefusal; reaching the next line means it was accepted.
            bundles::generateSpread(db, make, bed, {{sizeId, layout}}, {{colorId, layers}}, QDate::currentDate());
            QFAIL("a bad spread was stored");
        } catch (const bundles::SpreadRefusal &e) {
            QTEST(e.text(), "message");
        }
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datBind")).toInt(), 0);
        // A layout count of 0 is no error: bundles of 0 pieces.
        bundles::generateSpread(db, make, s("1"), {{1, 0}}, {{1, 5}}, QDate::currentDate());
        QCOMPARE(db.scalar(s("SELECT Qty FROM datBind")).toInt(), 0);
    }

    // Choosing another order leaves the bundle being edited: written first, or, when refused, the order stays.
    void anotherOrderLeavesTheRow_data() { addBackendRows(); }
    void anotherOrderLeavesTheRow()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        const int make = addOrder(db, 100);
        schema::insert(db, s("objMake"), {{s("MakeCode"), s("M002")}, {s("qty"), 10}});
        schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("ColorID"), 1}, {s("SizeID"), 1}, {s("Qty"), 60}});
        auto *form = w.open<TticketFrm>("caTicket");
        form->cbbMake()->setEditText(s("M001"));
        TMyDBGrid *grid = form->grdTicket();
        standOn(grid, 0, s("Qty"));
        // The 65 stays in the open editor and is not yet committed.
        keyIn(grid, s("65"));
        // Changing order writes the pending edit first, then switches the kept order.
        form->cbbMake()->setEditText(s("M002"));
        QCOMPARE(db.scalar(s("SELECT Qty FROM datBind")).toInt(), 65);
        QCOMPARE(w.ws.kept.bundleOrder, make + 1);

        form->cbbMake()->setEditText(s("M001"));
        standOn(grid, 0, s("Qty"));
        keyIn(grid, s("-1"));
        // The -1 is refused, so the order change is undone. The combo shows M001 again, the kept
        // order stays, and the editor stays open for correction.
        form->cbbMake()->setEditText(s("M002"));
        QCOMPARE(w.dialogs.messages.last(), s("“件数”不能为负数。请输入不小于0的整数。"));
        QCOMPARE(form->cbbMake()->currentText(), s("M001"));
        QCOMPARE(w.ws.kept.bundleOrder, make);
        QVERIFY(grid->openEditor());
    }

    // With no order chosen, or a code of none typed, there is nothing to enter bundles for.
    void noOrderNoBundles_data() { addBackendRows(); }
    void noOrderNoBundles()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        addOrder(db, 100);
        auto *form = w.open<TticketFrm>("caTicket");
        TMyDBGrid *grid = form->grdTicket();
        press(grid, Qt::Key_Down);
        // An unknown code clears the kept order to 0 and makes the grid read-only.
        form->cbbMake()->setEditText(s("NOPE"));
        QCOMPARE(w.ws.kept.bundleOrder, 0);
        QVERIFY(form->tdTicket()->isReadOnly());
        press(grid, Qt::Key_Down);
        keyIn(grid, s("5"));
        // Neither Down nor typing appends a row while no order is chosen.
        QCOMPARE(grid->model()->rowCount(), 0);
        QVERIFY(!grid->openEditor());
        form->close();
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datBind")).toInt(), 0);
    }

    // Walking a bundle's cells rewrites nothing (a deleted colour keeps its id); Ctrl+Delete in an open
    // cell asks about the row and never empties the cell; negative numbers are refused.
    void bundleCellsByKeyboard_data() { addBackendRows(); }
    void bundleCellsByKeyboard()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        const int make = addOrder(db, 1000);
        const int gone = schema::insert(db, s("objColor"), {{s("ColorCode"), s("绿")}}).toInt();
        const int bundle = schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("ColorID"), gone}, {s("SizeID"), 1},
                                                    {s("Qty"), 300}, {s("dateD"), QDate(2004, 2, 20)}})
                               .toInt();
        db.exec(s("DELETE FROM objColor WHERE ColorID=?"), {gone});
        auto *form = w.open<TticketFrm>("caTicket");
        form->cbbMake()->setEditText(s("M001"));
        TMyDBGrid *grid = form->grdTicket();
        // Reads one column of the bundle straight from the database, bypassing the grid.
        const auto stored = [&](const char *field) {
            return db.scalar(s("SELECT %1 FROM datBind WHERE bindID=?").arg(QLatin1String(field)), {bundle});
        };

        standOn(grid, 0, s("bindID"));
        for (int i = 0; i < 5; ++i)
            press(grid, Qt::Key_Tab);
        for (int i = 0; i < 5; ++i)
            press(grid, Qt::Key_Backtab);
        // Opening the colour editor and leaving it untouched must not mark the row dirty;
        // otherwise the missing id could be replaced on write.
        standOn(grid, 0, s("ColorID")); // opened and left untouched: still the deleted colour
        press(grid, Qt::Key_F2);
        QVERIFY(grid->openEditor());
        press(grid, Qt::Key_Tab);
        QVERIFY(!grid->tableModel()->isRowDirty(0));

        standOn(grid, 0, s("Qty"));
        press(grid, Qt::Key_F2);
        QVERIFY(grid->openEditor());
        // The next confirmation is answered no.
        w.dialogs.setNextConfirm(false);
        // Ctrl+Delete with an open editor asks about deleting the row. Once refused, the editor
        // closes and the row stays clean, so the cell was not emptied.
        press(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(w.dialogs.messages.last(), s("确定要删除这条记录吗？"));
        QVERIFY(!grid->openEditor());
        QVERIFY(!grid->tableModel()->isRowDirty(0));

        // Both numeric columns refuse -1 on Tab, naming the column title in the message; Escape
        // then drops the typed value.
        for (const auto &[field, title] : {std::pair{"Qty", "件数"}, std::pair{"BedNo", "床次"}}) {
            standOn(grid, 0, QLatin1String(field));
            keyIn(grid, s("-1"));
            press(grid, Qt::Key_Tab);
            QCOMPARE(w.dialogs.messages.last(), s("“%1”不能为负数。请输入不小于0的整数。").arg(s(title)));
            press(grid, Qt::Key_Escape);
        }
        form->close(); // writes whatever the row holds: nothing has changed
        QCOMPARE(stored("Qty").toInt(), 300);
        QCOMPARE(stored("ColorID").toInt(), gone);
        QCOMPARE(stored("dateD").toDate(), QDate(2004, 2, 20));

        form = w.open<TticketFrm>("caTicket");
        form->cbbMake()->setEditText(s("M001"));
        grid = form->grdTicket();
        standOn(grid, 0, s("Qty"));
        // A pending edit of 5 does not stop the row from being deleted once Ctrl+Delete is
        // confirmed.
        keyIn(grid, s("5"));
        w.dialogs.setNextConfirm(true);
        press(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datBind")).toInt(), 0);
        // With the only bundle gone, the whole 1000 is lacking again.
        QCOMPARE(form->label("lblLack"), s("1000"));
    }

    // The grid's cells are made once, however often the list is read again.
    void refreshesMakeNoCells()
    {
        Workshop w(s("sqlite"), 0);
        addOrder(w.dc.mainDb, 100);
        auto *form = w.open<TticketFrm>("caTicket");
        form->cbbMake()->setEditText(s("M001"));
        // Delegates are counted as children of the grid; refreshing must not add more.
        const qsizetype cells = form->grdTicket()->findChildren<QAbstractItemDelegate *>().size();
        for (int i = 0; i < 10; ++i)
            form->RefreshBindList();
        QCOMPARE(form->grdTicket()->findChildren<QAbstractItemDelegate *>().size(), cells);
        // The order picker holds a whole order code.
        const QString code = s("ZB2004-0315-BLACK-XL");
        // Waits for layout until the line edit is wide enough to show the sample code in full.
        QTRY_VERIFY(form->cbbMake()->lineEdit()->width() >= form->cbbMake()->fontMetrics().horizontalAdvance(code));
    }

    // The batch dialog by keyboard: sizes first, Tab from grid to grid to 床次 and on, Escape asks before
    // typed rows go; the help text shows whole.
    void batchDialogByKeyboard_data() { addBackendRows(); }
    void batchDialogByKeyboard()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        const Db &db = w.dc.mainDb;
        addOrder(db, 1000);
        auto *form = w.open<TticketFrm>("caTicket");
        form->cbbMake()->setEditText(s("M001"));
        TticketBatFrm *batch = w.main->batchDialog();
        batch->show();
        // Showing the dialog puts focus on the size grid.
        QCOMPARE(batch->focusWidget(), batch->grdSize());
        auto *help = batch->findChild<QLabel *>(s("lblHelp"));
        // Waits for layout until the help label is tall enough for its wrapped text at its current
        // width.
        QTRY_VERIFY(help->height() >= help->heightForWidth(help->width()));

        // The size is typed as its code, then Tab moves to the count column.
        keyIn(batch->grdSize(), s("M"));
        press(batch->grdSize(), Qt::Key_Tab);
        keyIn(batch->grdSize(), s("3"));
        // Tab from the last column of the size grid moves on to the colour grid.
        press(batch->grdSize(), Qt::Key_Tab);
        QCOMPARE(batch->focusWidget(), batch->grdColor());
        keyIn(batch->grdColor(), s("蓝"));
        press(batch->grdColor(), Qt::Key_Tab);
        keyIn(batch->grdColor(), s("10"));
        press(batch->grdColor(), Qt::Key_Tab);
        QCOMPARE(batch->focusWidget(), batch->edtBed());
        // 3 layouts × 10 layers = 30 pieces.
        QCOMPARE(batch->sumsText(), s("3/10/30"));
        QTest::keyClick(batch->edtBed(), Qt::Key_Tab);
        QCOMPARE(batch->focusWidget(), batch->findChild<QPushButton *>(s("btnBatOK")));

        // Escape with typed rows asks first; the dialog stays open and keeps the rows, which OK
        // then stores.
        QTest::keyClick(batch->grdColor(), Qt::Key_Escape);
        QCOMPARE(w.dialogs.messages.last(), s("已录入的尺码和色号将被放弃，确定要关闭吗？"));
        QVERIFY(batch->isVisible());
        batch->btnBatOKClick();
        QVERIFY(!batch->isVisible());
        // Size M (2) with blue (2): 3×10 = 30.
        QCOMPARE(db.scalar(s("SELECT Qty FROM datBind WHERE ColorID=2 AND SizeID=2")).toInt(), 30);
    }

    // Rows cover each backend paired with each right type.
    void rightsAndGridEntry_data() { addBackendAndRightRows(); }
    void rightsAndGridEntry()
    {
        QFETCH(QString, backend);
        QFETCH(int, rightType);
        Workshop w(backend, rightType);
        const Db &db = w.dc.mainDb;
        const int make = addOrder(db, 1000);
        const int old = schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("ColorID"), 1}, {s("SizeID"), 1},
                                                 {s("Qty"), 300}, {s("dateD"), QDate(2004, 2, 20)}})
                            .toInt();
        // The kept last spread and colour seed the next new row: spread 3 and colour 2, shown as
        // 蓝.
        w.ws.kept.lastBundleBed = 3;
        w.ws.kept.lastBundleColor = 2;
        auto *form = w.open<TticketFrm>("caTicket");
        form->cbbMake()->setEditText(s("M001"));
        QCOMPARE(form->label("DBText1"), s("300"));
        TMyDBGrid *grid = form->grdTicket();
        // Only right types 0 and -1 may enter bundles; for the others the grid is read-only and
        // both buttons refuse.
        const bool may = rightType == 0 || rightType == -1;
        QCOMPARE(form->tdTicket()->isReadOnly(), !may);
        if (!may) {
            form->btnBatchClick();
            QCOMPARE(w.dialogs.messages.last(), s("你没有录入工票的权限！"));
            form->btnDelClick();
            QCOMPARE(w.dialogs.messages.last(), s("你没有权限删除工票！"));
            QCOMPARE(db.scalar(s("SELECT count(*) FROM datBind")).toInt(), 1);
            return;
        }
        // A new bundle starts with the last spread and colour; the cut quantity follows at once.
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(cellText(grid, 1, s("BedNo")), s("3"));
        QCOMPARE(cellText(grid, 1, s("ColorID")), s("蓝"));
        typeCell(grid, 1, s("SizeID"), s("M"));
        typeCell(grid, 1, s("Qty"), s("200"));
        leaveRow(grid);
        // 300+200 = 500 cut of 1000: lack 500, rate 50%.
        QCOMPARE(form->label("DBText1"), s("500"));
        QCOMPARE(form->label("lblLack"), s("500"));
        QCOMPARE(form->label("lblRate"), s("50%"));
        // Changing an old bundle re-dates it to today.
        typeCell(grid, 0, s("Qty"), s("250"));
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(db.scalar(s("SELECT dateD FROM datBind WHERE bindID=?"), {old}).toDate(), QDate::currentDate());
        // 250+200 = 450.
        QCOMPARE(form->label("DBText1"), s("450"));
        // 删除该票 deletes the current bundle at once.
        grid->setCurrentIndex(grid->model()->index(0, grid->columnOf(s("Qty"))));
        const qsizetype shown = w.dialogs.messages.size();
        // Deletes the current row with no confirmation, so no message is added.
        form->btnDelClick();
        QCOMPARE(w.dialogs.messages.size(), shown);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datBind")).toInt(), 1);
        // Only the new bundle of 200 remains.
        QCOMPARE(form->label("DBText1"), s("200"));
    }
};

QORVEL_TEST_MAIN(TestBundles)
#include "tst_bundles.moc"
