#include "data/engine/DbError.h"
#include "data/RowStore.h"
#include "data/engine/Texts.h"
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
    // What the second clerk did wins only if the first has not touched the row since the second read it
    // (a change of letter case only counts too); otherwise the second is told and nothing changes.
    void secondSaveOfOneRow_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("first"); // what the first clerk does meanwhile
        for (const QString &b : configuredBackends())
            for (const char *what : {"changed", "deleted", "recased"})
                QTest::newRow(qPrintable(b + QLatin1Char(' ') + s(what))) << b << s(what);
    }
    void secondSaveOfOneRow()
    {
        QFETCH(QString, backend);
        QFETCH(QString, first);
        const Clerks c = twoClerks(backend, s("clerks") + first);
        RowStore one(c.first, s("objStaff")), two(c.second, s("objStaff"));
        const int name = one.columnIndex(s("StaffCode")), wage = one.columnIndex(s("LevelSalary"));
        RowStore::Row row(one.columns().size());
        row[name] = s("zhang");
        row[wage] = 1200.5;
        const RowStore::Row stored = one.insert(row);
        QCOMPARE(stored[wage].toDouble(), 1200.5);
        QCOMPARE(stored[one.columnIndex(s("Firedd"))].toInt(), 0); // the column's default applies

        const RowStore::Row seen = two.select().value(0);
        RowStore::Row mine = stored;
        if (first == QLatin1String("deleted")) {
            one.remove(stored);
        } else {
            if (first == QLatin1String("changed"))
                mine[wage] = 1300;
            else
                mine[name] = s("ZHANG");
            one.update(stored, mine);
        }

        RowStore::Row theirs = seen;
        theirs[one.columnIndex(s("BirthPlace"))] = s("杭州");
        for (const auto &attempt : {std::function<void()>([&] { two.update(seen, theirs); }),
                                    std::function<void()>([&] { two.remove(seen); })}) {
            try {
                attempt();
                QFAIL("a save over another clerk's change was taken");
            } catch (const DbError &e) {
                QCOMPARE(e.kind(), DbError::Kind::Conflict);
                QCOMPARE(e.text(), s(texts::rowChanged));
            }
        }
        const QList<RowStore::Row> now = one.select();
        QCOMPARE(now.size(), first == QLatin1String("deleted") ? 0 : 1);
        if (!now.isEmpty()) {
            QCOMPARE(now[0], one.reread(mine));
            QCOMPARE(now[0][name].toString(), mine[name].toString());
            QVERIFY(now[0][one.columnIndex(s("BirthPlace"))].isNull());
        }
        Db::remove(c.second.connectionName());
    }

    // The grid's model: the refused row shows what is stored now (or goes), and says why.
    void gridShowsTheCurrentRow_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("firstDeletes");
        for (const QString &b : configuredBackends()) {
            QTest::newRow(qPrintable(b + s(" changed"))) << b << false;
            QTest::newRow(qPrintable(b + s(" deleted"))) << b << true;
        }
    }
    void gridShowsTheCurrentRow()
    {
        QFETCH(QString, backend);
        QFETCH(bool, firstDeletes);
        const Clerks c = twoClerks(backend, firstDeletes ? s("gridd") : s("gridc"));
        RowStore first(c.first, s("objColor"));
        const RowStore::Row red = first.insert({QVariant(), s("RED")});
        first.insert({QVariant(), s("BLUE")});
        TableModel model(RowStore(c.second, s("objColor")));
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

    // A store that needs a right refuses every write of a login without it, whoever calls it; nothing is
    // written.
    void writesNeedTheirRight()
    {
        Db db = createTestDatabase(s("sqlite"), m_dir.path(), s("right"));
        schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}});
        RowStore manager(db, s("objColor"));
        manager.requireRight(CurrentLogin{s("boss"), 2}, rights::Act::EditMasterData);
        const RowStore::Row red = manager.select().value(0);
        RowStore::Row blue = red;
        blue[manager.columnIndex(s("ColorCode"))] = s("蓝");
        QVERIFY_THROWS_EXCEPTION(DbError, manager.insert(blue));
        QVERIFY_THROWS_EXCEPTION(DbError, manager.update(red, blue));
        QVERIFY_THROWS_EXCEPTION(DbError, manager.remove(red));
        QCOMPARE(db.column(s("SELECT ColorCode FROM objColor")), QVariantList{s("红")});
        RowStore clerk(db, s("objColor"));
        clerk.requireRight(CurrentLogin{s("clerk"), 1}, rights::Act::EditMasterData);
        clerk.update(red, blue);
        QCOMPARE(db.column(s("SELECT ColorCode FROM objColor")), QVariantList{s("蓝")});
    }
};

QORVEL_TEST_MAIN(TestRowStore)
#include "tst_rowstore.moc"
