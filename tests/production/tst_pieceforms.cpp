#include "tests/support/TestMain.h"
#include "production/ThandFrm.h"
#include "production/TscanFrm.h"
#include "production/TticketFrm.h"
#include "tests/support/TestDb.h"
#include "tests/support/Workshop.h"
#include "widgets/ResultModel.h"
#include "widgets/TMyDBGrid.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Order M001 with printed step 1 (0.5) and hand step 2 (0.25), order M002 with printed steps only, 60
// bundles of 10 pieces (numbers 1 to 60), one worker 王小明 in 车缝.
void addShop(const Db &db)
{
    const int dept = db.insert(s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
    db.insert(s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), dept}, {s("GroupNo"), 1}});
    const int process = db.insert(s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
    const int make = db.insert(s("objMake"), {{s("MakeCode"), s("M001")}, {s("StyleCode"), s("S9")}}).toInt();
    const int other = db.insert(s("objMake"), {{s("MakeCode"), s("M002")}}).toInt();
    db.insert(s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), process}, {s("price"), 0.5}, {s("printt"), 1}});
    db.insert(s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 2}, {s("ProcessID"), process}, {s("price"), 0.25}, {s("printt"), 0}});
    db.insert(s("objMakeOrder"), {{s("MakeID"), other}, {s("PorderID"), 1}, {s("ProcessID"), process}, {s("price"), 1}, {s("printt"), 1}});
    Transaction tx(db);
    Statement add(db, s("INSERT INTO datBind (makeID, BedNo, Qty, dateD) VALUES (?, 1, 10, ?)"));
    for (int i = 0; i < 60; ++i)
        add.run({make, QDate(2026, 3, 1)});
    tx.commit();
}

// Key presses as a barcode reader sends them: all queued at once, faster than any form handles them.
void postScan(QWidget *target, const QString &text)
{
    for (const QChar ch : text) {
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch)));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch)));
    }
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, s("\r")));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, s("\r")));
}

QString ticket(int step, int bundle) { return QStringLiteral("%1%2").arg(step, 3, 10, QLatin1Char('0')).arg(bundle, 7, 10, QLatin1Char('0')); }

int scans(const Db &db) { return db.scalar(s("SELECT count(*) FROM datScan")).toInt(); }

// What a read-only grid shows in a cell.
QString shown(TMyDBGrid *grid, int row, const QString &field)
{
    return grid->model()->index(row, grid->columnOf(field)).data().toString();
}

void trigger(QWidget *form, const char *action) { form->findChild<QAction *>(QLatin1String(action))->trigger(); }

} // namespace

class TestPieceForms : public QObject
{
    Q_OBJECT
private slots:
    // A stack of 50 tickets read in a row, every key queued before the first is handled: none is lost.
    void fiftyScansInARow_data() { addBackendRows(); }
    void fiftyScansInARow()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addShop(w.dc.cnMain);
        auto *form = w.open<TscanFrm>("acScan");
        QCOMPARE(form->cbbDate()->date(), QDate::currentDate().addDays(-1));
        QVERIFY(!form->edtRate()->isEnabled());
        form->cbbStaff()->setCurrentIndex(0);
        for (int b = 1; b <= 50; ++b)
            postScan(form->edtScan(), ticket(1, b));
        QCoreApplication::processEvents();
        QCOMPARE(w.dialogs.messages, QStringList());
        QCOMPARE(scans(w.dc.cnMain), 50);
        QVERIFY(form->edtScan()->text().isEmpty());
        const ResultModel *list = form->tdScan();
        QCOMPARE(list->rowCount(), 51);
        QCOMPARE(list->table().totalsText(list->table().columnIndex(s("Qty"))), s("500"));
        QCOMPARE(list->table().totalsText(list->table().columnIndex(s("money"))), s("250.00"));

        // A wrong ticket, and the same one twice: the clerk is told, the list stays.
        postScan(form->edtScan(), ticket(2, 51));
        QCoreApplication::processEvents();
        QCOMPARE(w.dialogs.messages.value(0), s("无此工票！"));
        QVERIFY(form->edtScan()->text().isEmpty());
        postScan(form->edtScan(), ticket(1, 7));
        QCoreApplication::processEvents();
        QVERIFY2(w.dialogs.messages.value(1).startsWith(s("工票0010000007已经在")), qPrintable(w.dialogs.messages.value(1)));
        QCOMPARE(form->edtScan()->text(), ticket(1, 7)); // stays, to be looked at
        QCOMPARE(scans(w.dc.cnMain), 50);

        // 删除重扫 on a row deletes that scan without a question; on the totals row nothing.
        form->grdScan()->setCurrentIndex(form->grdScan()->model()->index(0, 0));
        trigger(form, "popDelete");
        QCOMPARE(scans(w.dc.cnMain), 49);
        QCOMPARE(list->rowCount(), 50);
        form->grdScan()->setCurrentIndex(form->grdScan()->model()->index(49, 0));
        trigger(form, "popDelete");
        QCOMPARE(scans(w.dc.cnMain), 49);
        QCOMPARE(w.dialogs.messages.size(), 2);
    }

    // Without the right the first key is refused, whatever it is; the factor is the administrator's.
    void rightsOfTheScanForm_data() { addBackendAndRightRows(); }
    void rightsOfTheScanForm()
    {
        QFETCH(QString, backend);
        QFETCH(int, rightType);
        Workshop w(backend, rightType);
        addShop(w.dc.cnMain);
        auto *form = w.open<TscanFrm>("acScan");
        form->cbbStaff()->setCurrentIndex(0);
        const bool mayRecord = rightType <= 0;
        QCOMPARE(form->edtRate()->isEnabled(), rightType < 0);
        if (rightType < 0)
            form->edtRate()->setText(s("1.5"));
        QTest::keyClicks(form->edtScan(), ticket(1, 3));
        QTest::keyClick(form->edtScan(), Qt::Key_Return);
        QCOMPARE(scans(w.dc.cnMain), mayRecord ? 1 : 0);
        if (!mayRecord) {
            QCOMPARE(w.dialogs.messages.value(0), s("您没有录入工票的权限"));
            QCOMPARE(w.dialogs.messages.size(), 11); // one for each key
            w.dc.cnMain.insert(s("datScan"), {{s("staffID"), 1}, {s("dateD"), form->cbbDate()->date()},
                                              {s("bindID"), 3}, {s("PorderID"), 1}});
            form->RefreshScanList();
        } else {
            QCOMPARE(w.dialogs.messages, QStringList());
            QCOMPARE(w.dc.cnMain.scalar(s("SELECT rate FROM datScan")).toDouble(), rightType < 0 ? 1.5 : 1.0);
        }
        form->grdScan()->setCurrentIndex(form->grdScan()->model()->index(0, 0));
        trigger(form, "popDelete");
        QCOMPARE(scans(w.dc.cnMain), mayRecord ? 0 : 1);
        if (!mayRecord)
            QCOMPARE(w.dialogs.messages.last(), s("您没有删除工票的权限"));
    }

    void handEntry_data() { addBackendRows(); }
    void handEntry()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addShop(w.dc.cnMain);
        auto *form = w.open<ThandFrm>("acHand");
        QCOMPARE(form->cbbMake()->count(), 2);
        form->cbbMake()->setCurrentIndex(1); // M002: every step prints tickets
        QCOMPARE(form->cbbPorder()->count(), 0);
        form->cbbMake()->setCurrentIndex(0);
        QCOMPARE(form->cbbPorder()->count(), 1);
        form->cbbStaff()->setCurrentIndex(0);
        QTest::keyClicks(form->edtQty(), s("12"));
        QTest::keyClick(form->edtQty(), Qt::Key_Return);
        QCOMPARE(w.dialogs.messages.value(0), s("员工、制单、工序三项，必须全部选定才能录入！"));
        QVERIFY(form->edtQty()->text().isEmpty());
        form->cbbPorder()->setCurrentIndex(0);
        QTest::keyClicks(form->edtQty(), s("0"));
        QTest::keyClick(form->edtQty(), Qt::Key_Return);
        QCOMPARE(w.dialogs.messages.value(1), s("非法的正整数，不能接受！"));
        QTest::keyClicks(form->edtQty(), s("12"));
        QTest::keyClick(form->edtQty(), Qt::Key_Return);
        QCOMPARE(w.dialogs.messages.size(), 2);
        QVERIFY(form->edtQty()->text().isEmpty());
        const ResultModel *list = form->tdHand();
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(shown(form->grdHand(), 0, s("money")), s("3.00"));
        QVERIFY(form->grdHand()->isColumnHidden(form->grdHand()->columnOf(s("makeID"))));
        // The pickers keep their choices: the same entry again is refused and its quantity stays.
        QTest::keyClicks(form->edtQty(), s("5"));
        QTest::keyClick(form->edtQty(), Qt::Key_Return);
        QVERIFY(w.dialogs.messages.value(2).contains(s("不能重复录入")));
        QCOMPARE(form->edtQty()->text(), s("5"));
        // 删除此行 on the only record leaves the totals row, with empty sums.
        form->grdHand()->setCurrentIndex(form->grdHand()->model()->index(0, 0));
        trigger(form, "N6");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(shown(form->grdHand(), 0, s("MakeCode")), s("合计："));
        QCOMPARE(shown(form->grdHand(), 0, s("qty")), QString());
    }

    void handEntryRefusedWithoutRight_data() { addBackendRows(); }
    void handEntryRefusedWithoutRight()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 2);
        auto *form = w.open<ThandFrm>("acHand");
        QTest::keyClick(form->edtQty(), Qt::Key_1);
        QCOMPARE(w.dialogs.messages, QStringList{s("您没有录入工票的权限")});
        QVERIFY(form->edtQty()->text().isEmpty());
    }

    // The bundle register refuses to delete a bundle whose tickets were scanned, and says how many.
    void bundleWithScansKept_data() { addBackendRows(); }
    void bundleWithScansKept()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addShop(w.dc.cnMain);
        w.dc.cnMain.insert(s("datScan"), {{s("staffID"), 1}, {s("dateD"), QDate(2026, 3, 2)}, {s("bindID"), 1}, {s("PorderID"), 1}});
        auto *form = w.open<TticketFrm>("caTicket");
        form->cbbMake()->setCurrentText(s("M001"));
        QCOMPARE(form->grdTicket()->model()->rowCount(), 60);
        form->grdTicket()->setCurrentIndex(form->grdTicket()->model()->index(0, 0));
        form->btnDelClick();
        QCOMPARE(w.dialogs.messages.size(), 1);
        QVERIFY2(w.dialogs.messages[0].contains(s("1条扫描记录")), qPrintable(w.dialogs.messages[0]));
        QCOMPARE(form->grdTicket()->model()->rowCount(), 60);
        form->grdTicket()->setCurrentIndex(form->grdTicket()->model()->index(1, 0));
        form->btnDelClick();
        QCOMPARE(w.dialogs.messages.size(), 1);
        QCOMPARE(form->grdTicket()->model()->rowCount(), 59);
    }
};

QORVEL_TEST_MAIN(TestPieceForms)
#include "tst_pieceforms.moc"
