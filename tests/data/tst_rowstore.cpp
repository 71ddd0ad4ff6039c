#include "data/DbError.h"
#include "data/RowStore.h"
#include "data/Texts.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestMain.h"
#include "widgets/TableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

// Two clerks on one row: each works through a connection of its own.
class TestRowStore : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    struct Clerks
    {
        Db first, second;
    };
    Clerks twoClerks(const QString &backend, const QString &name)
    {
        Db first = createTestDatabase(backend, m_dir.path(), name);
        ConnectionSpec other = backend == QLatin1String("postgres") ? testServerSpec(name) : ConnectionSpec{};
        if (backend != QLatin1String("postgres"))
            other.database = first.databaseFile();
        return {first, Db::open(other, name + s("-second"))};
    }

private slots:
    // What the second clerk did wins only if the first has not touched the row since the second read it;
    // otherwise the second is told and nothing changes.
    void secondSaveOfOneRow_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("firstDeletes");
        for (const QString &b : configuredBackends()) {
            QTest::newRow(qPrintable(b + s(" changed"))) << b << false;
            QTest::newRow(qPrintable(b + s(" deleted"))) << b << true;
        }
    }
    void secondSaveOfOneRow()
    {
        QFETCH(QString, backend);
        QFETCH(bool, firstDeletes);
        const Clerks c = twoClerks(backend, firstDeletes ? s("clerksd") : s("clerksc"));
        RowStore first(c.first, s("objStaff")), second(c.second, s("objStaff"));
        const int name = first.columnIndex(s("StaffCode")), wage = first.columnIndex(s("LevelSalary"));
        RowStore::Row row(first.columns().size());
        row[name] = s("张三");
        row[wage] = 1200.5;
        const RowStore::Row stored = first.insert(row);
        QCOMPARE(stored[wage].toDouble(), 1200.5);
        QCOMPARE(stored[first.columnIndex(s("Firedd"))].toInt(), 0); // the column's default applies

        const RowStore::Row seen = second.select().value(0);
        RowStore::Row mine = stored;
        mine[wage] = 1300;
        if (firstDeletes)
            first.remove(stored);
        else
            first.update(stored, mine);

        RowStore::Row theirs = seen;
        theirs[name] = s("李四");
        for (const auto &attempt : {std::function<void()>([&] { second.update(seen, theirs); }),
                                    std::function<void()>([&] { second.remove(seen); })}) {
            try {
                attempt();
                QFAIL("a save over another clerk's change was taken");
            } catch (const DbError &e) {
                QCOMPARE(e.kind(), DbError::Kind::Conflict);
                QCOMPARE(e.text(), s(texts::rowChanged));
            }
        }
        const QList<RowStore::Row> now = first.select();
        QCOMPARE(now.size(), firstDeletes ? 0 : 1);
        if (!firstDeletes) {
            QCOMPARE(now[0][name].toString(), s("张三"));
            QCOMPARE(now[0][wage].toDouble(), 1300.0);
        }
        Db::remove(c.second.connectionName());
    }

    // The grid's model: the refused row shows what is stored now (or goes), and says why.
    void gridShowsTheCurrentRow_data() { secondSaveOfOneRow_data(); }
    void gridShowsTheCurrentRow()
    {
        QFETCH(QString, backend);
        QFETCH(bool, firstDeletes);
        const Clerks c = twoClerks(backend, firstDeletes ? s("gridd") : s("gridc"));
        RowStore first(c.first, s("objColor"));
        const RowStore::Row red = first.insert({QVariant(), s("RED")});
        first.insert({QVariant(), s("BLUE")});
        TableModel model(c.second, s("objColor"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model.select());
        QCOMPARE(model.rowCount(), 2);
        if (firstDeletes)
            first.remove(red);
        else
            first.update(red, {red[0], s("CRIMSON")});
        QVERIFY(model.setData(model.index(0, 1), s("ROSE")));
        QSignalSpy reread(&model, &TableModel::rowReread); // the form refreshes what it shows beside the grid
        QVERIFY(!model.post());
        QCOMPARE(reread.count(), 1);
        QCOMPARE(model.lastErrorText(), s(texts::rowChanged));
        QVERIFY(!model.isRowDirty(0));
        QCOMPARE(model.rowCount(), firstDeletes ? 1 : 2);
        QCOMPARE(model.index(0, 1).data().toString(), firstDeletes ? s("BLUE") : s("CRIMSON"));
        Db::remove(c.second.connectionName());
    }

    // A table keyed by its columns: a key column left empty takes its default and the new row is read back.
    void emptyKeyColumnTakesItsDefault_data() { addBackendRows(); }
    void emptyKeyColumnTakesItsDefault()
    {
        QFETCH(QString, backend);
        Db db = createTestDatabase(backend, m_dir.path(), s("keydefault"));
        RowStore store(db, s("objMakeQty"));
        RowStore::Row row(store.columns().size());
        row[store.columnIndex(s("MakeID"))] = 7;
        row[store.columnIndex(s("SizeID"))] = 2;
        row[store.columnIndex(s("Qty"))] = 12;
        const RowStore::Row stored = store.insert(row);
        QCOMPARE(stored.value(store.columnIndex(s("ColorID"))).toInt(), 0);
        QCOMPARE(stored.value(store.columnIndex(s("Qty"))).toInt(), 12);
    }

    // Scopes name columns of the table; anything else is refused before any SQL is made of it.
    void scopeIsChecked()
    {
        Db db = createTestDatabase(s("sqlite"), m_dir.path(), s("scope"));
        RowStore store(db, s("datBind"));
        QVERIFY_THROWS_EXCEPTION(DbError, store.setScope({{{s("makeID=0 OR 1=1 --"), 1}}, {}}));
        QVERIFY_THROWS_EXCEPTION(DbError, store.setScope({{}, {s("Qty DESC")}}));
        QVERIFY_THROWS_EXCEPTION(DbError, RowStore(db, s("sqlite_master")));
        store.setScope({{{s("MAKEID"), 7}}, {s("qty")}});
        QVERIFY(store.select().isEmpty());
    }
};

QORVEL_TEST_MAIN(TestRowStore)
#include "tst_rowstore.moc"
