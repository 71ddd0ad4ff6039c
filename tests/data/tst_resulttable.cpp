#include "data/schema/Schema.h"
#include "data/export/CsvWriter.h"
#include "data/engine/DbError.h"
#include "data/export/ResultTable.h"
#include "data/export/XlsxWriter.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestMain.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

Q_DECLARE_METATYPE(ResultColumn)

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

using Type = ResultColumn::Type;

QStringList rowTexts(const ResultTable &t, int row)
{
    QStringList out;
    for (int c = 0; c < t.columnCount(); ++c)
        out << (row < t.rowCount() ? t.text(row, c) : t.totalsText(c));
    return out;
}
} // namespace

class TestResultTable : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Rows of a query with a bound value, shown alike on both engines: the server gives money as exact
    // text, the embedded engine as a double whose own rounding would show 1.005 as 1.00.
    void fromQuery_data() { addBackendRows(); }
    void fromQuery()
    {
        QFETCH(QString, backend);
        const Db db = createTestDatabase(backend, m_dir.path(), s("results"));
        const auto staff = [&](const char *name, int dept, const QVariant &birthday, const QVariant &wage) {
            schema::insert(db, s("objStaff"), {{s("StaffCode"), s(name)},
                                      {s("DeptID"), dept},
                                      {s("BirthDay"), birthday},
                                      {s("LevelSalary"), wage}});
        };
        staff("张三", 1, QDate(1990, 3, 5), 1.005);
        staff("李四", 1, QVariant(), 0.01);
        staff("王五", 1, QDate(1985, 12, 31), QVariant());
        staff("赵六", 2, QVariant(), 7);

        const ResultTable list = ResultTable::fromQuery(
            db, s("SELECT StaffCode, BirthDay, LevelSalary, Remark FROM objStaff WHERE DeptID = ? ORDER BY StaffID"),
            {1},
            {ResultColumn::text(s("StaffCode"), s("姓名")), ResultColumn::date(s("BirthDay"), s("生日")),
             ResultColumn::money(s("LevelSalary"), s("能力工资"), 2), ResultColumn::text(s("Remark"), s("备注"))});
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(rowTexts(list, 0), (QStringList{s("张三"), s("1990-3-5"), s("1.01"), QString()}));
        QCOMPARE(rowTexts(list, 1), (QStringList{s("李四"), QString(), s("0.01"), QString()}));
        QCOMPARE(rowTexts(list, 2), (QStringList{s("王五"), s("1985-12-31"), QString(), QString()}));
        QCOMPARE(list.value(0, 1), QVariant(QDate(1990, 3, 5))); // a date on both engines
        QVERIFY(list.value(2, 2).isNull());

        // Sums the engines work out themselves (1.015 is a double just under it), and totals of them.
        ResultTable byDept = ResultTable::fromQuery(
            db, s("SELECT DeptID, COUNT(*), SUM(LevelSalary) FROM objStaff GROUP BY DeptID ORDER BY DeptID"), {},
            {ResultColumn::integer(s("DeptID"), s("部门")), ResultColumn::integer(s("n"), s("人数")),
             ResultColumn::money(s("wages"), s("能力工资"), 2)});
        byDept.sumTotals(s("合计"), {s("n"), s("wages")});
        QCOMPARE(rowTexts(byDept, 0), (QStringList{s("1"), s("3"), s("1.02")}));
        QCOMPARE(rowTexts(byDept, 1), (QStringList{s("2"), s("1"), s("7.00")}));
        QCOMPARE(rowTexts(byDept, 2), (QStringList{s("合计"), s("4"), s("8.02")}));
        QCOMPARE(byDept.totals().value(1), QVariant(qlonglong(4)));

        // A query that does not give the table's columns is refused.
        QVERIFY_THROWS_EXCEPTION(DbError, ResultTable::fromQuery(db, s("SELECT StaffCode FROM objStaff"), {},
                                                                 {ResultColumn::text(s("a"), s("甲")),
                                                                  ResultColumn::text(s("b"), s("乙"))}));
    }

    // One value shown by each type of column: decimals rounded half away from zero on their digits, never
    // through a double (the server's exact text keeps every digit).
    void displayText_data()
    {
        QTest::addColumn<ResultColumn>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        const auto money = [](int scale) { return ResultColumn{s("m"), s("金额"), Type::Money, scale}; };
        const auto decimal = [](int scale) { return ResultColumn{s("d"), s("系数"), Type::Decimal, scale}; };
        const ResultColumn integer{s("i"), s("数量"), Type::Integer, 0};
        const ResultColumn date{s("t"), s("日期"), Type::Date, 0};
        const ResultColumn text{s("x"), s("备注"), Type::Text, 0};

        QTest::newRow("money beyond a double") << money(2) << QVariant(s("123456789012345.6789")) << s("123456789012345.68");
        QTest::newRow("money double just under .5") << money(2) << QVariant(1.005) << s("1.01");
        QTest::newRow("money negative") << money(2) << QVariant(-1.005) << s("-1.01");
        QTest::newRow("money rounds to zero") << money(2) << QVariant(-0.004) << s("0.00");
        QTest::newRow("money carries") << money(2) << QVariant(s("999.9950")) << s("1000.00");
        QTest::newRow("money whole") << money(0) << QVariant(s("2.5000")) << s("3");
        QTest::newRow("money from an integer") << money(2) << QVariant(7) << s("7.00");
        QTest::newRow("money null") << money(2) << QVariant() << QString();
        QTest::newRow("money not a number") << money(2) << QVariant(s("n/a")) << s("n/a");
        QTest::newRow("decimal pads") << decimal(3) << QVariant(2.0) << s("2.000");
        QTest::newRow("decimal of a sum") << decimal(2) << QVariant(0.1 + 0.2) << s("0.30");
        QTest::newRow("decimal small") << decimal(1) << QVariant(s("0.05")) << s("0.1");
        QTest::newRow("integer from a double") << integer << QVariant(3.0) << s("3");
        QTest::newRow("integer negative") << integer << QVariant(qlonglong(-7)) << s("-7");
        QTest::newRow("integer null") << integer << QVariant(QMetaType(QMetaType::Int)) << QString();
        QTest::newRow("date") << date << QVariant(QDate(2024, 1, 5)) << s("2024-1-5");
        QTest::newRow("date as text") << date << QVariant(s("2024-01-05")) << s("2024-1-5");
        QTest::newRow("date and time") << date << QVariant(QDateTime(QDate(2024, 11, 30), QTime(23, 59))) << s("2024-11-30");
        QTest::newRow("text") << text << QVariant(s("裁床, 一组")) << s("裁床, 一组");
        QTest::newRow("text null") << text << QVariant(QMetaType(QMetaType::QString)) << QString();
    }
    void displayText()
    {
        QFETCH(ResultColumn, column);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(ResultTable::displayText(column, value), text);
    }

    // Totals are exact sums whatever the values came as: doubles, exact text, whole numbers, nulls.
    void exactTotals()
    {
        // 16 decimals: a double's sum of ten 0.1 would show as 0.9999999999999999.
        ResultTable t({ResultColumn::text(s("name"), s("名称")), ResultColumn::decimal(s("d"), s("系数"), 16),
                       ResultColumn::money(s("m"), s("金额"), 4), ResultColumn::integer(s("n"), s("数量"))});
        for (int i = 0; i < 10; ++i)
            t.addRow({s("a"), 0.1, QVariant(), i});
        t.addRow({s("b"), QVariant(), s("99999999999999.9999"), QVariant()});
        t.addRow({s("c"), QVariant(), s("0.0001"), -50});
        t.addRow({s("d"), QVariant(), -5.25, QVariant()});
        t.sumTotals(s("合计"), {s("d"), s("m"), s("n"), s("name")}, 0);
        QCOMPARE(rowTexts(t, t.rowCount()), (QStringList{s("合计"), s("1.0000000000000000"), s("99999999999994.7500"), s("-5")}));
        t.clearTotals();
        QVERIFY(!t.hasTotals());
        QCOMPARE(ResultTable().columnCount(), 0);

        // A year of 自由统计 by order, process, department and group: hundreds of thousands of rows, summed
        // in one pass (a total that kept a digit more with every row made the sum quadratic: minutes here).
        ResultTable year({ResultColumn::integer(s("n"), s("数量")), ResultColumn::money(s("m"), s("金额"), 2)});
        const int rows = 400000;
        for (int i = 0; i < rows; ++i)
            year.addRow({20, 6.25});
        year.sumTotals(s("合计"), {s("n"), s("m")}, -1);
        QCOMPARE(year.totals().value(0), QVariant(qlonglong(20) * rows));
        QCOMPARE(year.totalsText(1), s("2500000.00"));

        // Money as doubles (whole ten-thousandths added up with a double's errors, halves of the fifth
        // place, values beyond a double's exact range) sums to what the same values written out exactly do.
        ResultTable both({ResultColumn::money(s("asDouble"), s("金额"), 4), ResultColumn::money(s("asText"), s("文字"), 4)});
        QRandomGenerator random(7);
        const auto add = [&](double v) { both.addRow({v, QString::fromLatin1(QByteArray::number(v, 'f', QLocale::FloatingPointShortest))}); };
        for (int i = 0; i < 20000; ++i) {
            double v = 0;
            for (int k = 1 + int(random.bounded(30)); k > 0; --k)
                v += double(random.bounded(2000000)) / 10000.0 * (random.bounded(5) == 0 ? -1 : 1);
            add(v);
        }
        for (const double v : {0.00005, -0.00015, 1.23455, 36016478.00000001, 1e13 + 0.5, -0.0, 0.1 + 0.2})
            add(v);
        both.sumTotals(s("合计"), {s("asDouble"), s("asText")}, -1);
        QCOMPARE(both.totals().value(0), both.totals().value(1));
    }

    // The file: captions first, every cell as shown, fields quoted where RFC 4180 needs it, totals last.
    void csvText()
    {
        ResultTable t({ResultColumn::text(s("name"), s("名称, 规格")), ResultColumn::money(s("m"), s("金额"), 2),
                       ResultColumn::date(s("d"), s("日期"))});
        t.addRow({s("plain"), 1.005, QDate(2024, 1, 5)});
        t.addRow({s("a,b"), QVariant(), QVariant()});
        t.addRow({s("say \"hi\""), s("-3.5"), QVariant()});
        t.addRow({s("two\nlines"), 0, QVariant()});
        t.addRow({s("回车\r"), QVariant(), QVariant()});
        t.addRow({s("中文"), QVariant(), QVariant()});
        t.sumTotals(s("合计"), {s("m")});
        const QByteArray expected = "\"名称, 规格\",金额,日期\r\n"
                                    "plain,1.01,2024-1-5\r\n"
                                    "\"a,b\",,\r\n"
                                    "\"say \"\"hi\"\"\",-3.50,\r\n"
                                    "\"two\nlines\",0.00,\r\n"
                                    "\"回车\r\",,\r\n"
                                    "中文,,\r\n"
                                    "合计,-2.50,\r\n";
        QCOMPARE(csv::encode(t), expected);
        QCOMPARE(csv::encode(t, true), "\xEF\xBB\xBF" + expected);

        const QString file = QDir(m_dir.path()).filePath(s("工资.csv"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older export that is longer than the new one, so that any leftover would show\n");
        old.close();
        csv::write(t, file);
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), expected);
    }

    // A file that cannot be written is named in the message; what stands at its place is left as it was.
    void csvCannotWrite_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("no such folder") << s("没有的文件夹/工资.csv");
        QTest::newRow("a folder") << s("folder.csv");
    }
    void csvCannotWrite()
    {
        QFETCH(QString, target);
        QVERIFY(QDir(m_dir.path()).mkpath(s("folder.csv")));
        const QString file = QDir(m_dir.path()).filePath(target);
        ResultTable t({ResultColumn::text(s("name"), s("名称"))});
        t.addRow({s("x")});
        try {
            csv::write(t, file);
            QFAIL("an unwritable file was taken");
        } catch (const DbError &e) {
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(file)), qPrintable(e.text()));
            QVERIFY2(e.text().startsWith(s("文件")), qPrintable(e.text()));
        }
        QVERIFY(QFileInfo(QDir(m_dir.path()).filePath(s("folder.csv"))).isDir());
        QVERIFY(!QFileInfo::exists(QDir(m_dir.path()).filePath(s("没有的文件夹"))));
    }

    // A workbook whose writing runs out of room is refused, and the file it was to replace stays as it was:
    // with room for the archive but not for the rows' temporary file (the library does not look at those
    // writes, so its close says all is well), and with room for neither. Files are capped by the process's
    // file size limit, as a full disk would stop them.
    void xlsxOutOfRoom_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("limitKb");
        QTest::newRow("rows' temporary file fills") << 12000 << 64;
        QTest::newRow("the archive fills at the close") << 40 << 4;
    }
    void xlsxOutOfRoom()
    {
        QFETCH(int, rows);
        QFETCH(int, limitKb);
        QTemporaryDir dir;
        ResultTable t({ResultColumn::text(s("name"), s("名称")), ResultColumn::money(s("m"), s("金额"), 2)});
        for (int r = 0; r < rows; ++r)
            t.addRow({s("工序%1").arg(r), r * 1.25});
        const QString file = dir.filePath(s("年报.xlsx"));
        const QByteArray before = "an earlier export";
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(before) == before.size());
        old.close();

        std::signal(SIGXFSZ, SIG_IGN);
        rlimit was{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &was), 0);
        rlimit small = was;
        small.rlim_cur = rlim_t(limitKb) * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        QString refusal;
        bool written = false;
        try {
            written = xlsx::write(t, xlsx::wholeTable(t), file);
        } catch (const DbError &e) {
            refusal = e.text();
        }
        ::setrlimit(RLIMIT_FSIZE, &was);
        QVERIFY2(!written && refusal.contains(QDir::toNativeSeparators(file)), qPrintable(refusal));
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("年报.xlsx")});
        // With room again the same export is whole.
        QVERIFY(xlsx::write(t, xlsx::wholeTable(t), file));
        QVERIFY(QFileInfo(file).size() > before.size());
    }

    // A short export on a full disk: all of its text is still in the writer's buffer when the file is closed,
    // so only the close meets the full disk. The export is refused, naming the file, and an earlier export
    // of that name stays as it was; nothing new is left in the folder.
    void csvOnFullDisk_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::newRow("an earlier export") << QByteArray("an earlier export\r\n");
        QTest::newRow("no file yet") << QByteArray();
    }
    void csvOnFullDisk()
    {
        QFETCH(QByteArray, earlier);
        QTemporaryDir dir;
        const QString file = dir.filePath(s("日报.csv"));
        if (!earlier.isEmpty()) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write(earlier) == earlier.size());
        }
        ResultTable t({ResultColumn::text(s("name"), s("名称")), ResultColumn::money(s("m"), s("金额"), 2)});
        t.addRow({s("a row longer than the room left on the disk"), 12.5});
        QString refusal;
        {
            const FileSizeLimit full(8);
            try {
                csv::write(t, file);
            } catch (const DbError &e) {
                refusal = e.text();
            }
        }
        QVERIFY2(refusal.contains(QDir::toNativeSeparators(file)) && refusal.contains(s("磁盘是否已满")), qPrintable(refusal));
        QFile kept(file);
        QCOMPARE(kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray(), earlier);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), earlier.isEmpty() ? QStringList() : QStringList{s("日报.csv")});
    }

    // A pipe named for the export is written into, never replaced by a file: the reader at its other end
    // gets the export. (A character device is the same case; this machine's /dev/null is no test fixture.)
    void exportIntoPipe_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << s("csv");
        QTest::newRow("xlsx") << s("xlsx");
    }
    void exportIntoPipe()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(s("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString received = dir.filePath(s("received"));
        QProcess reader;
        reader.setStandardOutputFile(received);
        reader.start(s("cat"), {fifo});
        QVERIFY(reader.waitForStarted());
        ResultTable t({ResultColumn::text(s("name"), s("名称"))});
        t.addRow({s("x")});
        if (format == QLatin1String("csv"))
            csv::write(t, fifo);
        else
            QVERIFY(xlsx::write(t, xlsx::wholeTable(t), fifo));
        const bool done = reader.waitForFinished(5000);
        if (!done)
            reader.kill();
        QVERIFY2(done, "the pipe's reader got no end of file");
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(fifo).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QFile got(received);
        QVERIFY(got.open(QIODevice::ReadOnly));
        const QByteArray bytes = got.readAll();
        if (format == QLatin1String("csv"))
            QCOMPARE(bytes, csv::encode(t));
        else
            QVERIFY(bytes.startsWith("PK")); // a zip archive, as a workbook is
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{s("pipe"), s("received")}));
    }

    // A pipe nobody reads is given up after the wait, saying so (the export never hangs); a device that is no
    // terminal and not /dev/null is refused; /dev/null takes the export.
    void exportIntoNothing()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(s("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const auto refusal = [](const QString &file) {
            try {
                exportfile::writeStream(file, "x\r\n", 300);
            } catch (const DbError &e) {
                return e.text();
            }
            return QString();
        };
        QVERIFY(refusal(fifo).contains(s("没有程序在读取这个管道")));
        QVERIFY(refusal(s("/dev/zero")).contains(s("设备文件")));
        QCOMPARE(refusal(s("/dev/null")), QString());
    }
};

QORVEL_TEST_MAIN(TestResultTable)
#include "tst_resulttable.moc"
