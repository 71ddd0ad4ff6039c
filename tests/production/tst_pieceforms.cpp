#include "data/schema/Schema.h"
#include "tests/support/TestMain.h"
#include "production/gui/PieceForms.h"
#include "production/gui/ThandFrm.h"
#include "production/gui/TscanFrm.h"
#include "production/gui/TticketFrm.h"
#include "tests/support/TestDb.h"
#include "tests/support/Workshop.h"
#include "widgets/ResultModel.h"
#include "widgets/GridProxy.h"
#include "widgets/TMyDBGrid.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>

namespace {

// Order M001 with printed step 1 (0.5) and hand step 2 (0.25), order M002 with printed steps only, 60
// bundles of 10 pieces (numbers 1 to 60), one worker 王小明 in 车缝.
void addShop(const Db &db)
{
    const int dept = schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}}).toInt();
    schema::insert(db, s("objStaff"), {{s("StaffCode"), s("王小明")}, {s("DeptID"), dept}, {s("GroupNo"), 1}});
    const int process = schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}}).toInt();
    const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("StyleCode"), s("S9")}}).toInt();
    const int other = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M002")}}).toInt();
    schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), process}, {s("price"), 0.5}, {s("printt"), 1}});
    schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 2}, {s("ProcessID"), process}, {s("price"), 0.25}, {s("printt"), 0}});
    schema::insert(db, s("objMakeOrder"), {{s("MakeID"), other}, {s("PorderID"), 1}, {s("ProcessID"), process}, {s("price"), 1}, {s("printt"), 1}});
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

// A reader's keys as the window system delivers them, one at a time: to the open popup while there is one
// (it holds the keyboard), else to the widget with the focus.
void readAtKeyboard(const QString &text)
{
    const auto target = [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            return popup->focusWidget() ? popup->focusWidget() : popup;
        return QApplication::focusWidget();
    };
    for (const QChar ch : text)
        QTest::keyClick(target(), ch.toLatin1());
    QTest::keyClick(target(), Qt::Key_Return);
}

QString ticket(int step, int bundle) { return QStringLiteral("%1%2").arg(step, 3, 10, QLatin1Char('0')).arg(bundle, 7, 10, QLatin1Char('0')); }

int scans(const Db &db) { return db.scalar(s("SELECT count(*) FROM datScan")).toInt(); }

// What a read-only grid shows in a cell.
QString shown(TMyDBGrid *grid, int row, const QString &field)
{
    return grid->model()->index(row, grid->columnOf(field)).data().toString();
}

void trigger(QWidget *form, const char *action) { form->findChild<QAction *>(QLatin1String(action))->trigger(); }

// Beside addShop: a department whose name begins with a digit (a ticket's first key finds it by the worker
// picker's keyboard search) with its worker 张三, and a finished order M003 with five bundles of a printed
// step. Returns 张三's id and the first of those bundles.
std::pair<int, int> addDigitDeptAndFinishedOrder(const Db &db)
{
    const int dept = schema::insert(db, s("objDept"), {{s("deptCode"), s("0车间")}}).toInt();
    const int zhang = schema::insert(db, s("objStaff"), {{s("StaffCode"), s("张三")}, {s("DeptID"), dept}, {s("GroupNo"), 1}}).toInt();
    const int process = db.scalar(s("SELECT min(ProcessID) FROM objProcess")).toInt();
    const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M003")}, {s("stopp"), 1}}).toInt();
    schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), 1}, {s("ProcessID"), process}, {s("price"), 1}, {s("printt"), 1}});
    int first = 0;
    for (int i = 0; i < 5; ++i) {
        const int id = schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 1}, {s("Qty"), 10}, {s("dateD"), QDate(2026, 3, 1)}}).toInt();
        first = first ? first : id;
    }
    return {zhang, first};
}

// A pick with the mouse: the picker takes the focus, changes and says it was the user.
void pickWithMouse(QComboBox *picker, int index)
{
    picker->setFocus();
    picker->setCurrentIndex(index);
    emit picker->activated(index);
}

// The scans stored, as "worker:ticket", sorted.
QStringList storedScans(const Db &db)
{
    QStringList out;
    Statement all(db, s("SELECT staffID, bindID, PorderID FROM datScan"));
    QSqlQuery &q = all.exec({});
    while (q.next())
        out << QStringLiteral("%1:%2").arg(q.value(0).toInt()).arg(ticket(q.value(2).toInt(), q.value(1).toInt()));
    out.sort();
    return out;
}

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
        addShop(w.dc.mainDb);
        auto *form = w.open<TscanFrm>("acScan");
        QCOMPARE(form->cbbDate()->date(), QDate::currentDate().addDays(-1));
        QVERIFY(!form->edtRate()->isEnabled());
        form->cbbStaff()->setCurrentIndex(0);
        for (int b = 1; b <= 50; ++b)
            postScan(form->edtEntry(), ticket(1, b));
        QCoreApplication::processEvents();
        QCOMPARE(w.dialogs.messages, QStringList());
        QCOMPARE(scans(w.dc.mainDb), 50);
        QVERIFY(form->edtEntry()->text().isEmpty());
        const ResultModel *list = form->tdList();
        QCOMPARE(list->rowCount(), 51);
        QCOMPARE(list->table().totalsText(list->table().columnIndex(s("Qty"))), s("500"));
        QCOMPARE(list->table().totalsText(list->table().columnIndex(s("money"))), s("250.00"));

        // A wrong ticket, and the same one twice: listed beside the day's list with the reason, the list
        // stays, the scan edit is empty for the next ticket.
        postScan(form->edtEntry(), ticket(2, 51));
        postScan(form->edtEntry(), ticket(1, 7));
        QCoreApplication::processEvents();
        QCOMPARE(w.dialogs.messages, QStringList());
        QCOMPARE(form->refused()->count(), 2);
        QCOMPARE(form->refused()->entryAt(0), ticket(2, 51));
        QCOMPARE(form->refused()->reasonAt(0), s("无此工票！"));
        QCOMPARE(form->refused()->entryAt(1), ticket(1, 7));
        QVERIFY2(form->refused()->reasonAt(1).startsWith(s("工票0010000007已经在")), qPrintable(form->refused()->reasonAt(1)));
        QVERIFY(form->edtEntry()->text().isEmpty());
        QCOMPARE(scans(w.dc.mainDb), 50);

        // 删除重扫 on a row deletes that scan without a question; on the totals row nothing.
        form->grdList()->setCurrentIndex(form->grdList()->model()->index(0, 0));
        trigger(form, "popDelete");
        QCOMPARE(scans(w.dc.mainDb), 49);
        QCOMPARE(list->rowCount(), 50);
        form->grdList()->setCurrentIndex(form->grdList()->model()->index(49, 0));
        trigger(form, "popDelete");
        QCOMPARE(scans(w.dc.mainDb), 49);
        QCOMPARE(w.dialogs.messages, QStringList());

        // Who entered each record: a hidden column, read and shown on request (the clerk's login), hidden again.
        const int who = form->grdList()->columnOf(s("enteredBy"));
        QVERIFY(who >= 0 && form->grdList()->isColumnHidden(who));
        trigger(form, "popShowEnteredBy");
        QVERIFY(!form->grdList()->isColumnHidden(who));
        const QString clerk = w.dc.mainDb.scalar(s("SELECT max(enteredBy) FROM datScan")).toString();
        QVERIFY(!clerk.isEmpty());
        QCOMPARE(shown(form->grdList(), 0, s("enteredBy")), clerk);
        trigger(form, "popShowEnteredBy");
        QVERIFY(form->grdList()->isColumnHidden(who));

        // A filtered list never hides the scan just recorded: the filter goes with the recording.
        form->grdList()->setCurrentIndex(form->grdList()->model()->index(0, form->grdList()->columnOf(s("bindID"))));
        trigger(form, "popFilter");
        QCOMPARE(form->grdList()->model()->rowCount(), 1);
        const QString again = shown(form->grdList(), 0, s("bindID")) == s("1") ? ticket(1, 50) : ticket(1, 1);
        w.dc.mainDb.run(s("DELETE FROM datScan WHERE bindID = ?"), {again.right(7).toInt()});
        postScan(form->edtEntry(), again);
        QCoreApplication::processEvents();
        QCOMPARE(form->refused()->count(), 2);
        QCOMPARE(form->grdList()->model()->rowCount(), list->rowCount());
        QVERIFY(form->grdList()->proxy()->filterText().isEmpty());
    }

    // A refused ticket in a stack read without looking up: listed with its reason and time, sounded, no
    // box to close; the tickets read right after it are all stored, and the scan edit keeps the keys.
    void refusalDoesNotTakeTheNextScan_data() { addBackendRows(); }
    void refusalDoesNotTakeTheNextScan()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addShop(w.dc.mainDb);
        auto *form = w.open<TscanFrm>("acScan");
        pickWithMouse(form->cbbStaff(), 0);
        postScan(form->edtEntry(), ticket(1, 1));
        QCoreApplication::processEvents();
        for (const QString &t : {ticket(1, 2), ticket(1, 1), ticket(1, 3), ticket(1, 9999), ticket(1, 4)})
            postScan(form->focusWidget(), t);
        QCoreApplication::processEvents();
        QCOMPARE(w.dialogs.messages, QStringList());
        QCOMPARE(storedScans(w.dc.mainDb), (QStringList{s("1:0010000001"), s("1:0010000002"), s("1:0010000003"), s("1:0010000004")}));
        RefusalPanel *refused = form->refused();
        QCOMPARE(refused->count(), 2);
        QCOMPARE(refused->entryAt(0), ticket(1, 1));
        QVERIFY2(refused->reasonAt(0).contains(s("不能重复录入")), qPrintable(refused->reasonAt(0)));
        QCOMPARE(refused->entryAt(1), ticket(1, 9999));
        QCOMPARE(refused->reasonAt(1), s("无此工票！"));
        QVERIFY(QTime::fromString(refused->list()->topLevelItem(0)->text(0), s("HH:mm:ss")).isValid());
        // The newest is shown whole beneath the list, a clicked one likewise.
        QVERIFY(refused->detail()->text().endsWith(ticket(1, 9999) + s("\n无此工票！")));
        refused->list()->setCurrentItem(refused->list()->topLevelItem(1));
        QVERIFY(refused->detail()->text().endsWith(refused->reasonAt(0)));
        QVERIFY(form->edtEntry()->text().isEmpty());
        QCOMPARE(form->focusWidget(), form->edtEntry());
        // Kept until the clerk clears them; the keys go back to the scan edit.
        form->grdList()->setFocus();
        refused->clearButton()->click();
        QCOMPARE(refused->count(), 0);
        QCOMPARE(refused->detail()->text(), QString());
        QCOMPARE(form->focusWidget(), form->edtEntry());
        // A bare Enter is no ticket: nothing listed.
        postScan(form->edtEntry(), QString());
        postScan(form->edtEntry(), s("  "));
        QCoreApplication::processEvents();
        QCOMPARE(refused->count(), 0);
        // A reader that sent no Enter for a while (300 digits): listed shortened, for the worker it was read
        // for, the whole kept; the panel keeps its width and the day's list its room.
        const int panelWidth = refused->width(), listWidth = form->grdList()->width();
        postScan(form->edtEntry(), QString(300, QLatin1Char('7')));
        QCoreApplication::processEvents();
        QCOMPARE(refused->count(), 1);
        QCOMPARE(refused->entryAt(0), QString(300, QLatin1Char('7')));
        QCOMPARE(refused->list()->topLevelItem(0)->text(1), form->cbbStaff()->currentText().simplified());
        QVERIFY(refused->list()->topLevelItem(0)->text(2).size() < 40);
        QCOMPARE(refused->width(), panelWidth);
        QCOMPARE(form->grdList()->width(), listWidth);
    }

    // A ticket read while another widget of the desk has the keys is recorded for the chosen worker: it
    // never searches the worker picker (whose first department begins with a digit) or the grid, and
    // changes neither the day nor the administrator's factor. After a pick with the mouse and after 删除重扫
    // the keys are back in the scan edit.
    void scanSentElsewhereIsAScan_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("target");
        for (const QString &b : configuredBackends())
            for (const char *target : {"cbbStaff", "cbbStaffOpen", "grdScan", "cbbDate", "edtRate", "cbbDateCalendar", "grdScanMenu", "question"})
                QTest::addRow("%s-%s", qPrintable(b), target) << b << QString::fromLatin1(target);
    }
    void scanSentElsewhereIsAScan()
    {
        QFETCH(QString, backend);
        QFETCH(QString, target);
        Workshop w(backend, -1); // the administrator, whose factor edit is open
        addShop(w.dc.mainDb);
        addDigitDeptAndFinishedOrder(w.dc.mainDb);
        auto *form = w.open<TscanFrm>("acScan");
        const int wang = form->cbbStaff()->findData(1);
        QCOMPARE(wang, 1); // after 0车间
        pickWithMouse(form->cbbStaff(), wang);
        QCOMPARE(form->focusWidget(), form->edtEntry());
        postScan(form->edtEntry(), ticket(1, 1));
        QCoreApplication::processEvents();
        form->grdList()->setFocus();
        form->grdList()->setCurrentIndex(form->grdList()->model()->index(0, 0));
        trigger(form, "popDelete");
        QCOMPARE(scans(w.dc.mainDb), 0);
        QCOMPARE(form->focusWidget(), form->edtEntry());

        const QDate day = form->cbbDate()->date();
        // A popup of the desk left open (the day's calendar, the list's context menu): the reader's keys
        // reach the popup, which must hand the burst to the scan edit, neither set a day nor run a command.
        // A question of the desk left open: it is answered, not closed; the burst waits (its Enter is not the
        // answer) and is recorded once the clerk has answered.
        if (target == s("question")) {
            QMessageBox box(QMessageBox::Question, s("问题"), s("确定吗？"), QMessageBox::Yes | QMessageBox::No, form);
            box.setDefaultButton(QMessageBox::No);
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QWidget *keys = box.focusWidget() ? box.focusWidget() : &box;
            for (const QString &t : {ticket(1, 2), ticket(1, 3)}) {
                for (const QChar ch : t)
                    QTest::keyClick(keys, ch.toLatin1());
                QTest::keyClick(keys, Qt::Key_Return);
            }
            QCoreApplication::processEvents();
            QVERIFY(box.isVisible());
            QCOMPARE(scans(w.dc.mainDb), 0);
            box.button(QMessageBox::Yes)->click();
            QTRY_COMPARE(storedScans(w.dc.mainDb), (QStringList{s("1:0010000002"), s("1:0010000003")}));
            QCOMPARE(box.result(), int(QMessageBox::Yes));
            QCOMPARE(form->cbbDate()->date(), day);
            QCOMPARE(form->refused()->count(), 0);
            return;
        }
        if (target == s("cbbDateCalendar") || target == s("grdScanMenu")) {
            if (target == s("cbbDateCalendar")) {
                form->cbbDate()->setFocus();
                QTest::mouseClick(form->cbbDate(), Qt::LeftButton, {}, QPoint(form->cbbDate()->width() - 6, form->cbbDate()->height() / 2));
            } else {
                const QPoint at = form->grdList()->visualRect(form->grdList()->model()->index(0, 0)).center();
                QContextMenuEvent menu(QContextMenuEvent::Mouse, at, form->grdList()->viewport()->mapToGlobal(at));
                QCoreApplication::sendEvent(form->grdList()->viewport(), &menu);
            }
            QVERIFY(QApplication::activePopupWidget());
            readAtKeyboard(ticket(1, 2));
            readAtKeyboard(ticket(1, 3));
            QCoreApplication::processEvents();
            QVERIFY(!QApplication::activePopupWidget());
            QCOMPARE(form->cbbDate()->date(), day);
            QCOMPARE(storedScans(w.dc.mainDb), (QStringList{s("1:0010000002"), s("1:0010000003")}));
            QCOMPARE(form->refused()->count(), 0);
            QCOMPARE(w.dialogs.messages, QStringList());
            return;
        }
        QWidget *to = form->findChild<QWidget *>(target == s("cbbStaffOpen") ? s("cbbStaff") : target);
        to->setFocus();
        if (target == s("cbbStaffOpen")) {
            form->cbbStaff()->showPopup();
            to = form->cbbStaff()->view();
        }
        postScan(to, ticket(1, 2));
        postScan(to, ticket(1, 3));
        QCoreApplication::processEvents();
        QCOMPARE(form->cbbStaff()->currentIndex(), wang);
        QCOMPARE(form->cbbDate()->date(), day);
        QCOMPARE(form->edtRate()->text(), s("1.00"));
        QCOMPARE(storedScans(w.dc.mainDb), (QStringList{s("1:0010000002"), s("1:0010000003")}));
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT max(rate) FROM datScan")).toDouble(), 1.0);
        QCOMPARE(form->focusWidget(), form->edtEntry());
        QCOMPARE(w.dialogs.messages, QStringList());
    }

    // A stack of 200 read at reader speed (ten tickets queued before the desk handles the first): new
    // tickets, repeats, unknown tickets, tickets of a step without tickets and of a finished order; halfway
    // the clerk clicks into the grid, later picks another worker with the mouse. Every acceptable ticket is
    // stored once for the worker chosen when it was read, every other one is listed with its reason, and
    // no scan picks a worker.
    void readerSpeedMixedStack_data() { addBackendRows(); }
    void readerSpeedMixedStack()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addShop(w.dc.mainDb);
        const auto [zhang, finished] = addDigitDeptAndFinishedOrder(w.dc.mainDb);
        auto *form = w.open<TscanFrm>("acScan");
        pickWithMouse(form->cbbStaff(), form->cbbStaff()->findData(1));

        QStringList stream, expectedStored, expectedEntries, expectedReasons;
        int worker = 1;
        QSet<QString> done;
        const auto feed = [&](int from, int to) {
            for (int i = from; i < to; i += 10) {
                for (int j = i; j < i + 10; ++j)
                    postScan(form->focusWidget(), stream[j]);
                QCoreApplication::processEvents();
            }
        };
        for (int i = 0; i < 200; ++i) {
            if (i == 150)
                worker = zhang;
            QString t;
            QString reason;
            switch (i % 5) {
            case 0:
            case 1: t = ticket(1, 1 + (i * 7) % 60); break;     // bundles of M001, some again
            case 2: t = ticket(1, 1 + (i * 13) % 60); break;
            case 3:
                t = i % 2 ? ticket(2, 1 + i % 60) : ticket(1, 5000000 + i); // a step without tickets, no bundle
                reason = s("无此工票！");
                break;
            case 4: t = ticket(1, finished + i % 5); reason = s("无此工票！"); break;
            }
            const QString key = QStringLiteral("%1:%2").arg(worker).arg(t);
            if (reason.isEmpty() && done.contains(key))
                reason = s("不能重复录入");
            if (reason.isEmpty()) {
                done.insert(key);
                expectedStored << key;
            } else {
                expectedEntries << t;
                expectedReasons << reason;
            }
            stream << t;
        }
        feed(0, 100);
        form->grdList()->setFocus(); // the clerk clicked into the list
        feed(100, 150);
        pickWithMouse(form->cbbStaff(), form->cbbStaff()->findData(zhang));
        feed(150, 200);

        expectedStored.sort();
        QCOMPARE(storedScans(w.dc.mainDb), expectedStored);
        QCOMPARE(form->cbbStaff()->currentData().toInt(), zhang);
        QCOMPARE(w.dialogs.messages, QStringList());
        QCOMPARE(form->refused()->count(), expectedEntries.size());
        for (int i = 0; i < expectedEntries.size(); ++i) {
            QCOMPARE(form->refused()->entryAt(i), expectedEntries[i]);
            QVERIFY2(form->refused()->reasonAt(i).contains(expectedReasons[i]), qPrintable(form->refused()->reasonAt(i)));
        }
        QVERIFY(expectedStored.size() >= 60 && expectedEntries.size() >= 100); // the stack mixes every kind
    }

    // Without the right the first key is refused, whatever it is; the factor is the administrator's.
    void rightsOfTheScanForm_data() { addBackendAndRightRows(); }
    void rightsOfTheScanForm()
    {
        QFETCH(QString, backend);
        QFETCH(int, rightType);
        Workshop w(backend, rightType);
        addShop(w.dc.mainDb);
        auto *form = w.open<TscanFrm>("acScan");
        form->cbbStaff()->setCurrentIndex(0);
        const bool mayRecord = rightType <= 0;
        QCOMPARE(form->edtRate()->isEnabled(), rightType < 0);
        if (rightType < 0)
            form->edtRate()->setText(s("1.5"));
        QTest::keyClicks(form->edtEntry(), ticket(1, 3));
        QTest::keyClick(form->edtEntry(), Qt::Key_Return);
        QCOMPARE(scans(w.dc.mainDb), mayRecord ? 1 : 0);
        if (!mayRecord) {
            QCOMPARE(w.dialogs.messages.value(0), s("您没有录入工票的权限"));
            QCOMPARE(w.dialogs.messages.size(), 11); // one for each key
            schema::insert(w.dc.mainDb, s("datScan"), {{s("staffID"), 1}, {s("dateD"), form->cbbDate()->date()},
                                              {s("bindID"), 3}, {s("PorderID"), 1}});
            form->refreshList();
        } else {
            QCOMPARE(w.dialogs.messages, QStringList());
            QCOMPARE(w.dc.mainDb.scalar(s("SELECT rate FROM datScan")).toDouble(), rightType < 0 ? 1.5 : 1.0);
        }
        form->grdList()->setCurrentIndex(form->grdList()->model()->index(0, 0));
        trigger(form, "popDelete");
        QCOMPARE(scans(w.dc.mainDb), mayRecord ? 0 : 1);
        if (!mayRecord)
            QCOMPARE(w.dialogs.messages.last(), s("您没有删除工票的权限"));
    }

    void handEntry_data() { addBackendRows(); }
    void handEntry()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addShop(w.dc.mainDb);
        auto *form = w.open<ThandFrm>("acHand");
        QCOMPARE(form->cbbMake()->count(), 2);
        form->cbbMake()->setCurrentIndex(1); // M002: every step prints tickets
        QCOMPARE(form->cbbPorder()->count(), 0);
        form->cbbMake()->setCurrentIndex(0);
        QCOMPARE(form->cbbPorder()->count(), 1);
        form->cbbStaff()->setCurrentIndex(0);
        QTest::keyClicks(form->edtEntry(), s("12"));
        QTest::keyClick(form->edtEntry(), Qt::Key_Return);
        QCOMPARE(form->refused()->reasonAt(0), s("员工、制单、工序三项，必须全部选定才能录入！"));
        QVERIFY(form->edtEntry()->text().isEmpty());
        form->cbbPorder()->setCurrentIndex(0);
        QTest::keyClicks(form->edtEntry(), s("0"));
        QTest::keyClick(form->edtEntry(), Qt::Key_Return);
        QCOMPARE(form->refused()->reasonAt(1), s("非法的正整数，不能接受！"));
        QCOMPARE(form->refused()->entryAt(1), s("王小明 M001 第2道 ×0"));
        QTest::keyClicks(form->edtEntry(), s("12"));
        QTest::keyClick(form->edtEntry(), Qt::Key_Return);
        QCOMPARE(form->refused()->count(), 2);
        QCOMPARE(w.dialogs.messages, QStringList());
        QVERIFY(form->edtEntry()->text().isEmpty());
        const ResultModel *list = form->tdList();
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(shown(form->grdList(), 0, s("money")), s("3.00"));
        QVERIFY(form->grdList()->isColumnHidden(form->grdList()->columnOf(s("makeID"))));
        // The pickers keep their choices: the same entry again is refused and its quantity stays.
        QTest::keyClicks(form->edtEntry(), s("5"));
        QTest::keyClick(form->edtEntry(), Qt::Key_Return);
        QVERIFY(form->refused()->reasonAt(2).contains(s("不能重复录入")));
        QCOMPARE(form->edtEntry()->text(), s("5"));
        // 删除此行 on the only record leaves the totals row, with empty sums.
        form->grdList()->setCurrentIndex(form->grdList()->model()->index(0, 0));
        trigger(form, "N6");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(shown(form->grdList(), 0, s("MakeCode")), s("合计："));
        QCOMPARE(shown(form->grdList(), 0, s("qty")), QString());
    }

    // What is far outside the usual is asked before it is stored. Hand entry: pieces beyond the order's,
    // at Enter (否 keeps the pieces to correct). Scanning: a factor or day when the clerk sets it (否 puts
    // back the one taken before), never at a scan: a scan with an unconfirmed one is listed as refused.
    void unusualEntriesAsked_data() { addBackendRows(); }
    void unusualEntriesAsked()
    {
        QFETCH(QString, backend);
        Workshop w(backend, -1);
        addShop(w.dc.mainDb);
        w.dc.mainDb.run(s("UPDATE objMake SET qty=100 WHERE MakeCode='M001'"));
        const auto hand = [&] { return w.dc.mainDb.scalar(s("SELECT coalesce(sum(qty), 0) FROM datHand")).toInt(); };

        auto *desk = w.open<ThandFrm>("acHand");
        desk->cbbStaff()->setCurrentIndex(0);
        desk->cbbMake()->setCurrentIndex(0);
        desk->cbbPorder()->setCurrentIndex(0);
        for (const bool yes : {false, true}) {
            w.dialogs.messages.clear();
            w.dialogs.setNextConfirm(yes);
            desk->edtEntry()->setText(s("150"));
            QTest::keyClick(desk->edtEntry(), Qt::Key_Return);
            QCOMPARE(w.dialogs.messages.size(), 1);
            QVERIFY2(w.dialogs.messages[0].contains(s("件数150超过制单数100件")), qPrintable(w.dialogs.messages[0]));
            QCOMPARE(hand(), yes ? 150 : 0);
            QCOMPARE(desk->edtEntry()->text(), yes ? QString() : s("150"));
        }
        desk->close();

        auto *scan = w.open<TscanFrm>("acScan");
        scan->cbbStaff()->setCurrentIndex(0);
        // A factor of 5, 否: back to 1.00, nothing else asked.
        w.dialogs.messages.clear();
        w.dialogs.setNextConfirm(false);
        scan->edtRate()->setFocus();
        scan->edtRate()->selectAll();
        QTest::keyClicks(scan->edtRate(), s("5"));
        QTest::keyClick(scan->edtRate(), Qt::Key_Return);
        QCOMPARE(w.dialogs.messages.size(), 1);
        QVERIFY2(w.dialogs.messages[0].contains(s("工价系数5不在0.5到3之间")), qPrintable(w.dialogs.messages[0]));
        QCOMPARE(scan->edtRate()->text(), s("1.00"));
        // A day a month ahead, 是: scans go to that day without a further question.
        const QDate ahead = QDate::currentDate().addDays(30);
        w.dialogs.setNextConfirm(true);
        scan->cbbDate()->setDate(ahead);
        QCOMPARE(w.dialogs.messages.size(), 2);
        QVERIFY(w.dialogs.messages[1].contains(s("比今天晚30天")));
        const auto read = [&](const QString &text) {
            postScan(scan->edtEntry(), text);
            QCoreApplication::processEvents();
        };
        read(ticket(1, 1));
        read(ticket(1, 2));
        QCOMPARE(w.dialogs.messages.size(), 2);
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM datScan WHERE dateD=?"), {ahead}).toInt(), 2);
        // A factor put in without being confirmed (no Enter, the edit not left) never asks at a scan.
        scan->edtRate()->setText(s("5"));
        read(ticket(1, 3));
        QCOMPARE(w.dialogs.messages.size(), 2);
        QCOMPARE(scans(w.dc.mainDb), 2);
        QCOMPARE(scan->refused()->entryAt(0), ticket(1, 3));
        QVERIFY2(scan->refused()->reasonAt(0).contains(s("没有录入")), qPrintable(scan->refused()->reasonAt(0)));
    }

    // On the hand-entry desk a ticket read into a picker neither picks nor records: digits go to the
    // quantity edit, ten of them are refused there as a ticket; read into the day, the day stays and it is
    // refused too. After a step is picked and after 删除此行 the keys are in the quantity edit.
    void handDeskTakesNoTicket_data() { addBackendRows(); }
    void handDeskTakesNoTicket()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addShop(w.dc.mainDb);
        addDigitDeptAndFinishedOrder(w.dc.mainDb);
        auto *form = w.open<ThandFrm>("acHand");
        const int wang = form->cbbStaff()->findData(1);
        pickWithMouse(form->cbbStaff(), wang);
        pickWithMouse(form->cbbMake(), 0);
        pickWithMouse(form->cbbPorder(), 0);
        QCOMPARE(form->focusWidget(), form->edtEntry());
        form->cbbStaff()->setFocus();
        postScan(form->cbbStaff(), ticket(1, 2));
        QCoreApplication::processEvents();
        QCOMPARE(form->cbbStaff()->currentIndex(), wang);
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM datHand")).toInt(), 0);
        QCOMPARE(form->refused()->count(), 1);
        QCOMPARE(form->refused()->entryAt(0), ticket(1, 2));
        QVERIFY(form->refused()->reasonAt(0).contains(s("工票")));
        QCOMPARE(form->focusWidget(), form->edtEntry());
        QVERIFY(form->edtEntry()->text().isEmpty());
        // Into the day's picker: the day stays, the ticket is refused the same way.
        const QDate day = form->cbbDate()->date();
        form->cbbDate()->setFocus();
        postScan(form->cbbDate(), ticket(1, 3));
        QCoreApplication::processEvents();
        QCOMPARE(form->cbbDate()->date(), day);
        QCOMPARE(form->refused()->entryAt(1), ticket(1, 3));
        QCOMPARE(form->focusWidget(), form->edtEntry());

        // A pieces count typed, then Enter in the open step picker: that Enter is the picker's, not an entry.
        QTest::keyClicks(form->edtEntry(), s("3"));
        form->cbbPorder()->showPopup();
        QTest::keyClick(form->cbbPorder()->view(), Qt::Key_Return);
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM datHand")).toInt(), 0);
        QTest::keyClick(form->edtEntry(), Qt::Key_Return);
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM datHand")).toInt(), 1);
        form->grdList()->setFocus();
        form->grdList()->setCurrentIndex(form->grdList()->model()->index(0, 0));
        trigger(form, "N6");
        QCOMPARE(w.dc.mainDb.scalar(s("SELECT count(*) FROM datHand")).toInt(), 0);
        QCOMPARE(form->focusWidget(), form->edtEntry());
        QCOMPARE(w.dialogs.messages, QStringList());
    }

    void handEntryRefusedWithoutRight_data() { addBackendRows(); }
    void handEntryRefusedWithoutRight()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 2);
        auto *form = w.open<ThandFrm>("acHand");
        QTest::keyClick(form->edtEntry(), Qt::Key_1);
        QCOMPARE(w.dialogs.messages, QStringList{s("您没有录入工票的权限")});
        QVERIFY(form->edtEntry()->text().isEmpty());
    }

    // The bundle register refuses to delete a bundle whose tickets were scanned, and says how many.
    void bundleWithScansKept_data() { addBackendRows(); }
    void bundleWithScansKept()
    {
        QFETCH(QString, backend);
        Workshop w(backend, 0);
        addShop(w.dc.mainDb);
        schema::insert(w.dc.mainDb, s("datScan"), {{s("staffID"), 1}, {s("dateD"), QDate(2026, 3, 2)}, {s("bindID"), 1}, {s("PorderID"), 1}});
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
