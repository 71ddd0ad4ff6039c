/*
 * Tests how tickets are staged for printing. tickets::stage takes a range of bundles and lays the
 * printed steps of each into rows of four positions in temprint, with all rows tagged by one print
 * ID. Each test builds a fresh database for every configured backend and fills it with addFactory.
 * It then reads the staged rows back, through layout where only their arrangement matters. The
 * tests check the layout and single fields, check that prints by two clerks stay apart, and check
 * that a version-2 schema is upgraded before it prints.
 */
#include "production/internal/TicketPrintDb.h"
#include "tests/support/TestDb.h"
#include "data/schema/SchemaSetup.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// Order M001 prints steps 1 to 5 (step 6 has no print flag), M002 steps 1 to 4, M003 none of its two.
// Bundles 1, 2 and 3 are one of each; bundle 12345678 of M002 has a number too long for a ticket.
void addFactory(const Db &db)
{
    // One colour, one size and one process; the bundles and steps below refer to each of them as
    // ID 1.
    schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}});
    schema::insert(db, s("objSize"), {{s("sizeCode"), s("XL")}});
    schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("上领")}});
    // steps is how many steps an order has; printed is how many of the first steps carry the print
    // flag.
    const struct
    {
        const char *code;
        int steps;
        int printed;
    } orders[] = {{"M001", 6, 5}, {"M002", 4, 4}, {"M003", 2, 0}};
    for (const auto &o : orders) {
        const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s(o.code)}}).toInt();
        // PorderID is the step number, so a bundle's staged ProcessID values read 1, 2, 3 and so
        // on.
        for (int step = 1; step <= o.steps; ++step)
            schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), step}, {s("ProcessID"), 1},
                                          {s("printt"), step <= o.printed ? 1 : 0}});
        // One bundle per order, in insertion order. Bed 7 and quantity 20 are the values
        // fieldsAndNumbers expects.
        schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 7}, {s("ColorID"), 1}, {s("SizeID"), 1}, {s("Qty"), 20}});
    }
    // The ID is set explicitly to eight digits, and makeID 2 is M002, whose four printed steps
    // fill one row.
    schema::insert(db, s("datBind"), {{s("bindID"), 12345678}, {s("makeID"), 2}, {s("ColorID"), 1}, {s("Qty"), 5}});
}

// A staged row as "bundle:step/step/…", empty positions left out.
QStringList layout(const ResultTable &rows)
{
    QStringList out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList steps;
        for (int p = 1; p <= 4; ++p) {
            const QVariant step = rows.value(r, rows.columnIndex(s("ProcessID%1").arg(p)));
            if (!step.isNull())
                steps << step.toString();
        }
        // Only BindID1 labels the row; other positions in the same row are not checked here.
        out << rows.value(r, rows.columnIndex(s("BindID1"))).toString() + QLatin1Char(':') + steps.join(QLatin1Char('/'));
    }
    return out;
}
} // namespace

class TestTicketPrint : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_serial = 0;

private slots:
    void layoutOfRanges_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<QStringList>("rows");
        for (const QString &b : configuredBackends()) {
            // The backend is put in front of each row name so rows of different backends stay
            // distinct.
            const auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(b + QLatin1Char(0x20) + s(name))) << b; };
            // Four positions fit steps 1 to 4 of bundle 1, so step 5 spills into a second row.
            row("five printed steps: a full row and one ticket") << qint64(1) << qint64(1) << QStringList{s("1:1/2/3/4"), s("1:5")};
            row("four printed steps: one full row") << qint64(2) << qint64(2) << QStringList{s("2:1/2/3/4")};
            row("no step printed: no rows") << qint64(3) << qint64(3) << QStringList{};
            row("first above last: no rows") << qint64(2) << qint64(1) << QStringList{};
            // Bundle 3 adds nothing, and bundle 12345678 lies outside the range.
            row("a range over three orders") << qint64(1) << qint64(3) << QStringList{s("1:1/2/3/4"), s("1:5"), s("2:1/2/3/4")};
        }
    }
    void layoutOfRanges()
    {
        QFETCH(QString, backend);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(QStringList, rows);
        // The serial gives every data row its own database inside the shared temporary folder.
        const Db db = createTestDatabase(backend, m_dir.path(), s("ranges%1").arg(++m_serial));
        addFactory(db);
        const tickets::StagedPrint print = tickets::stage(db, s("clerk"), first, last);
        QCOMPARE(layout(print.rows), rows);
        QCOMPARE(print.rows.columnCount(), 33);
        // Every staged row is stored in temprint under the print's ID, so the count equals the
        // number of expected rows.
        QCOMPARE(db.scalar(s("SELECT count(*) FROM temprint WHERE printID=?"), {print.printId}).toInt(), int(rows.size()));
    }

    // Every field of a ticket lands in its position; the colour is the row's; a part too long for the
    // ticket number leaves the number empty.
    void fieldsAndNumbers_data() { addBackendRows(); }
    void fieldsAndNumbers()
    {
        QFETCH(QString, backend);
        const Db db = createTestDatabase(backend, m_dir.path(), s("fields%1").arg(++m_serial));
        addFactory(db);
        // The range reaches 12345678, which gives four rows: two for bundle 1, one for bundle 2
        // and one for 12345678.
        const ResultTable rows = tickets::stage(db, s("clerk"), 1, 99999999).rows;
        QCOMPARE(rows.rowCount(), 4);
        const auto field = [&](int row, const char *name) { return rows.value(row, rows.columnIndex(s(name))); };
        // The expected barcodes read as the step in three digits followed by the bundle in seven.
        // Step 5 of bundle 1 gives 0050000001.
        QCOMPARE(field(1, "barcode1").toString(), s("0050000001"));
        QCOMPARE(field(0, "barcode3").toString(), s("0030000001"));
        QCOMPARE(field(0, "makeCode4").toString(), s("M001"));
        QCOMPARE(field(0, "SizeCode2").toString(), s("XL"));
        QCOMPARE(field(0, "BedNo3").toInt(), 7);
        QCOMPARE(field(0, "Qty4").toInt(), 20);
        QCOMPARE(field(0, "ProcessCode1").toString(), s("上领"));
        QCOMPARE(field(0, "ColorCode").toString(), s("红"));
        // Row 1 holds only step 5, so its other positions are null.
        QVERIFY(field(1, "BindID2").isNull());
        QVERIFY(field(1, "barcode2").isNull());
        QCOMPARE(field(3, "BindID1").toLongLong(), 12345678);
        // 12345678 needs eight digits, so the barcode is left empty while the row is still staged.
        QVERIFY(field(3, "barcode1").toString().isEmpty());
        QCOMPARE(field(3, "ProcessID4").toInt(), 4);
    }

    // Two clerks printing at the same time each get their own tickets; a clerk's next print clears only
    // his own earlier rows.
    void printsStayApart_data() { addBackendRows(); }
    void printsStayApart()
    {
        QFETCH(QString, backend);
        const QString name = s("apart%1").arg(++m_serial);
        const Db first = createTestDatabase(backend, m_dir.path(), name);
        addFactory(first);
        // On postgres the second connection reaches the same server database by name; on other
        // backends it opens the first connection's database file.
        ConnectionSpec other = backend == QLatin1String("postgres") ? testServerSpec(name) : ConnectionSpec{};
        if (backend != QLatin1String("postgres"))
            other.database = first.databaseFile();
        const Db second = Db::open(other, name + s("-second"));

        const auto countOf = [&](qint64 print) {
            return first.scalar(s("SELECT count(*) FROM temprint WHERE printID=?"), {print}).toInt();
        };
        qint64 a = 0, b = 0;
        if (backend == QLatin1String("postgres")) {
            // The first clerk's print is still open while the second stages and commits his.
            Transaction open(first);
            a = tickets::stage(first, s("wang"), 1, 1).printId;
            const tickets::StagedPrint other2 = tickets::stage(second, s("li"), 1, 2);
            b = other2.printId;
            QCOMPARE(layout(other2.rows), (QStringList{s("1:1/2/3/4"), s("1:5"), s("2:1/2/3/4")}));
            open.commit();
        } else {
            a = tickets::stage(first, s("wang"), 1, 1).printId;
            b = tickets::stage(second, s("li"), 1, 2).printId;
        }
        QVERIFY(a != b);
        // Bundle 1 takes two rows, and bundles 1 to 2 take three.
        QCOMPARE(countOf(a), 2);
        QCOMPARE(countOf(b), 3);
        // When wang stages again, his earlier print a is cleared and li's print b stays.
        const qint64 again = tickets::stage(first, s("wang"), 2, 2).printId;
        QCOMPARE(countOf(a), 0);
        QCOMPARE(countOf(b), 3);
        QCOMPARE(countOf(again), 1);
    }

    // A database of the version before prints were kept apart is brought up to date and prints.
    void upgradeFromSharedStaging_data() { addBackendRows(); }
    void upgradeFromSharedStaging()
    {
        QFETCH(QString, backend);
        Db db = createTestDatabase(backend, m_dir.path(), s("upgrade%1").arg(++m_serial));
        addFactory(db);
        // These steps strip the print-ID schema: the index, datPrintJob and the printID column. A
        // shared staging row is left behind, and version 2 is recorded.
        db.execDdl(s("DROP INDEX ixTemprintPrint"));
        db.execDdl(s("DROP TABLE datPrintJob"));
        db.execDdl(s("ALTER TABLE temprint DROP COLUMN printID"));
        db.execDdl(s("INSERT INTO temprint (BindID1, ProcessID1) VALUES (1, 1)"));
        db.exec(s("UPDATE sysVersion SET version=?"), {2});
        QVERIFY(schema::upgrade(db, {}));
        QCOMPARE(schema::version(db), schema::currentVersion);
        // The upgrade clears the leftover untagged row.
        QCOMPARE(db.scalar(s("SELECT count(*) FROM temprint")).toInt(), 0);
        QCOMPARE(layout(tickets::stage(db, s("clerk"), 2, 2).rows), QStringList{s("2:1/2/3/4")});
    }
};

QORVEL_TEST_MAIN(TestTicketPrint)
#include "tst_ticketprint.moc"
