/*
 * Checks small shared rules: which strings count as positive whole numbers, and which count as
 * ten-digit ticket numbers. It covers how a ticket splits into a three-digit step and a
 * seven-digit bundle and is rebuilt, month bounds, GBK byte widths and padding, fixed-width picker
 * items, copying a database file, and an INI reader that can layer a user file over a system one.
 * Data-driven cases pair a `_data` slot that adds rows with a slot of the same name that reads
 * each row through QFETCH. File tests work inside a QTemporaryDir, which is removed when the test
 * ends.
 */
#include "tests/support/TestMain.h"
#include "data/engine/DbError.h"
#include "data/rules/Gbk.h"
#include "data/session/IniFile.h"
#include "data/rules/Routines.h"
#include "data/rules/TicketNumber.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each private slot is one QtTest case. QtTest runs a slot named X once for every row that X_data
// adds.
class TestRoutines : public QObject
{
    Q_OBJECT
private slots:
    // The rows pin down the accepted form: ASCII digits only, with no sign, decimal point or blank
    // on either side. Zero is not positive, and the value must fit a signed 32-bit int, so
    // 2147483647 passes while 2147483648 and longer numbers fail.
    void positiveInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("12") << "12" << true;
        QTest::newRow("+12") << "+12" << false;
        QTest::newRow("leading blanks") << "  7" << false;
        QTest::newRow("max") << "2147483647" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("-5") << "-5" << false;
        QTest::newRow("1.5") << "1.5" << false;
        QTest::newRow("abc") << "abc" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("sign only") << "+" << false;
        QTest::newRow("trailing blank") << "7 " << false;
        QTest::newRow("2147483648") << "2147483648" << false;
        QTest::newRow("huge") << "99999999999999999999" << false;
        QTest::newRow("two signs") << "+-3" << false;
        // Full-width digits are Unicode decimal digits but not ASCII ones. This row is refused, so
        // the check must not accept every Unicode digit.
        QTest::newRow("full-width digits") << QString::fromUtf8("１２") << false;
    }
    void positiveInteger()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(IsPositiveInteger(text), ok);
    }

    // A ticket is exactly ten ASCII digits. The first three are the step and the last seven the
    // bundle, so 0050000123 gives step 5 and bundle 123. All zeros is refused, as are nine or
    // eleven digits, letters, a sign, a blank and full-width digits.
    void ticketNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("bundle");
        QTest::newRow("step 1 bundle 123") << "0010000123" << true << 1 << 123;
        QTest::newRow("step 5 bundle 123") << "0050000123" << true << 5 << 123;
        // 2147483647 splits into step 214 and bundle 7483647. The rows below still pass at
        // 2147483648 and 9999999999, so validation cannot rest on reading all ten digits as one
        // 32-bit int.
        QTest::newRow("32-bit max") << "2147483647" << true << 214 << 7483647;
        QTest::newRow("ten zeros") << "0000000000" << false << 0 << 0;
        QTest::newRow("9 digits") << "005000012" << false << 0 << 0;
        QTest::newRow("11 digits") << "00500001234" << false << 0 << 0;
        // Every ticket that prints scans: the steps above 214 too.
        QTest::newRow("above 32 bits") << "2147483648" << true << 214 << 7483648;
        QTest::newRow("step 215") << "2150000001" << true << 215 << 1;
        // 999 and 9999999 are the top of both parts' ranges at once.
        QTest::newRow("largest") << "9999999999" << true << 999 << 9999999;
        QTest::newRow("letter") << "00500A0123" << false << 0 << 0;
        QTest::newRow("sign") << "+010000001" << false << 0 << 0;
        QTest::newRow("blank") << " 010000001" << false << 0 << 0;
        QTest::newRow("full-width digit") << QString::fromUtf8("００10000001") << false << 0 << 0;
    }
    void ticketNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QCOMPARE(isTicketNumber(text), ok);
        // Step and bundle are only meaningful for accepted tickets. For those rows, splitting and
        // then composing must give back the exact text, leading zeros included.
        if (ok) {
            QFETCH(int, step);
            QFETCH(int, bundle);
            const TicketParts p = splitTicketNumber(text);
            QCOMPARE(p.step, step);
            QCOMPARE(p.bundle, bundle);
            QCOMPARE(composeTicketNumber(step, bundle), text);
        }
    }

    // composeTicketNumber pads the step to three digits and the bundle to seven, so (12, 4567890)
    // gives 0124567890. It returns an empty string when a part needs more digits or is negative,
    // instead of a ticket of another length.
    void composeOutOfRange()
    {
        QCOMPARE(composeTicketNumber(12, 4567890), QStringLiteral("0124567890"));
        QCOMPARE(composeTicketNumber(999, 9999999), QStringLiteral("9999999999"));
        QVERIFY(composeTicketNumber(1000, 1).isEmpty());
        QVERIFY(composeTicketNumber(1, 10000000).isEmpty());
        QVERIFY(composeTicketNumber(-1, 1).isEmpty());
    }

    void monthBounds_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::newRow("leap February") << QDate(2004, 2, 10) << QDate(2004, 2, 1) << QDate(2004, 2, 29);
        QTest::newRow("February") << QDate(2005, 2, 28) << QDate(2005, 2, 1) << QDate(2005, 2, 28);
        // 1900 is divisible by 100 but not by 400, so its February has 28 days; 2000 is divisible
        // by 400, so its February has 29.
        QTest::newRow("century, not leap") << QDate(1900, 2, 1) << QDate(1900, 2, 1) << QDate(1900, 2, 28);
        QTest::newRow("2000 is leap") << QDate(2000, 2, 3) << QDate(2000, 2, 1) << QDate(2000, 2, 29);
        QTest::newRow("December") << QDate(2006, 12, 31) << QDate(2006, 12, 1) << QDate(2006, 12, 31);
        QTest::newRow("April") << QDate(2006, 4, 15) << QDate(2006, 4, 1) << QDate(2006, 4, 30);
    }
    void monthBounds()
    {
        QFETCH(QDate, day);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QCOMPARE(FirstDayOfMonth(day), first);
        QCOMPARE(LastDayOfMonth(day), last);
    }

    // Width counts GBK bytes: one for each ASCII character and two for each Chinese one. So 王小明 is
    // 6 and A组 is 3. pad appends spaces until the text is exactly the given width.
    void gbkWidthAndPadding()
    {
        QCOMPARE(gbk::width(QStringLiteral("abc")), 3);
        QCOMPARE(gbk::width(QStringLiteral("王小明")), 6);
        QCOMPARE(gbk::width(QStringLiteral("A组")), 3);
        QCOMPARE(gbk::pad(QStringLiteral("红"), 4), QStringLiteral("红  "));
        // A cut never splits a wide character.
        QCOMPARE(gbk::pad(QStringLiteral("红黄蓝"), 5), QStringLiteral("红黄 "));
        QCOMPARE(gbk::width(gbk::pad(QStringLiteral("红黄蓝"), 5)), 5);
    }

    // buildPaddedItem lays each text into a field of the given byte width and keeps the trailing
    // number as the item's id. paddedCode cuts one field back out by byte offset and width,
    // without its padding.
    void paddedPickerReadsBackChineseName()
    {
        // A worker with a three-character name in a department with a two-character name.
        const PaddedItem item = buildPaddedItem(
            {{QStringLiteral("车缝"), 20}, {QStringLiteral("3"), 10}, {QStringLiteral("王小明"), 20}}, 42);
        QCOMPARE(gbk::width(item.text), 50);
        // Offsets are in bytes, not characters. The name starts at byte 30 (fields of 20 and 10),
        // yet only 28 characters come before it, because 车缝 takes 4 bytes plus 16 spaces.
        QCOMPARE(paddedCode(item.text, 30, 20), QStringLiteral("王小明"));
        QCOMPARE(paddedCode(item.text, 0, 20), QStringLiteral("车缝"));
        QCOMPARE(item.id.toInt(), 42);
        // A step picker: the step number from the first 4 bytes, the process name unpadded behind it.
        const PaddedItem step = buildPaddedItem({{QStringLiteral("12"), 4}, {QStringLiteral("上袖"), 0}});
        QCOMPARE(paddedCode(step.text, 0, 4), QStringLiteral("12"));
        QCOMPARE(paddedCode(step.text, 4), QStringLiteral("上袖"));
    }

    // The source is 3 MiB of 'x' followed by "end". The trailing marker shows that the tail of a
    // multi-megabyte copy arrives intact.
    void copyDataFile()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src"));
        const QString dst = dir.filePath(QStringLiteral("dst"));
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3 << 20, 'x') + "end");
        f.close();
        QFile old(dst);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The destination is 10 MiB, so a copy that wrote in place without truncating would leave
        // stray 'y' bytes after "end".
        old.write(QByteArray(10 << 20, 'y')); // longer than the source: must be truncated
        old.close();
        copyDatabaseFile(src, dst);
        QFile out(dst);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray(3 << 20, 'x') + "end");

        // A missing source and a destination folder that does not exist both surface as DbError,
        // not as a silent failure.
        QVERIFY_THROWS_EXCEPTION(DbError, copyDatabaseFile(dir.filePath(QStringLiteral("missing")), dst));
        QVERIFY_THROWS_EXCEPTION(DbError, copyDatabaseFile(src, dir.filePath(QStringLiteral("no/such/folder/x"))));
    }

    // Section and key names match regardless of case, so db/provider finds [DB] Provider. A ';'
    // starts a comment only after a blank, so z reads as a. setValue edits the file in place:
    // comment lines and untouched keys stay as written.
    void iniKeepsKeyWithSpace()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Revudov.ini"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("; kept\n[Other]\nx=1\ny=;data4\nz=a ;note\n[DB]\nProvider=QSQLITE\n");
        }
        IniFile ini(path);
        QCOMPARE(ini.value(QStringLiteral("db"), QStringLiteral("provider")), QStringLiteral("QSQLITE"));
        QCOMPARE(ini.value(QStringLiteral("Other"), QStringLiteral("y")), QStringLiteral(";data4")); // no blank before: a value
        QCOMPARE(ini.value(QStringLiteral("Other"), QStringLiteral("z")), QStringLiteral("a"));
        // A key with a blank in it, such as User ID, is written as it stands. It goes at the end
        // of its section, and the value is stored as UTF-8.
        QVERIFY(ini.setValue(QStringLiteral("DB"), QStringLiteral("User ID"), QStringLiteral("张三")));
        QVERIFY(ini.setValue(QStringLiteral("New"), QStringLiteral("a b"), QStringLiteral("c")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()),
                 QStringLiteral("; kept\n[Other]\nx=1\ny=;data4\nz=a ;note\n[DB]\nProvider=QSQLITE\nUser ID=张三\n\n[New]\na b=c\n"));
        // A new IniFile rereads the file, so this shows the value survived the round trip through
        // disk.
        QCOMPARE(IniFile(path).value(QStringLiteral("DB"), QStringLiteral("User ID")), QStringLiteral("张三"));

        // Under a system-wide file: its keys apply where the user's file has none; only the user's is written.
        const QString system = dir.filePath(QStringLiteral("system.ini")), own = dir.filePath(QStringLiteral("own/Revudov.ini"));
        {
            QFile s(system);
            QVERIFY(s.open(QIODevice::WriteOnly));
            s.write("[DB]\nProvider=QPSQL\nData Source=server1\n");
        }
        // The second path is a fallback. Lookups use it where the user's file lacks the key, and
        // setValue writes only the user's file, even though its own/ folder did not exist yet.
        IniFile layered(own, system);
        QCOMPARE(layered.value(QStringLiteral("DB"), QStringLiteral("Provider")), QStringLiteral("QPSQL"));
        QVERIFY(layered.contains(QStringLiteral("DB"), QStringLiteral("Data Source")));
        QVERIFY(layered.setValue(QStringLiteral("DB"), QStringLiteral("Data Source"), QStringLiteral("server2")));
        QCOMPARE(IniFile(own, system).value(QStringLiteral("DB"), QStringLiteral("Data Source")), QStringLiteral("server2"));
        QFile s(system);
        QVERIFY(s.open(QIODevice::ReadOnly));
        // The system file's bytes are unchanged, so the override lives only in the user's file.
        QCOMPARE(s.readAll(), QByteArray("[DB]\nProvider=QPSQL\nData Source=server1\n"));
    }
};

QORVEL_TEST_MAIN(TestRoutines)
#include "tst_routines.moc"
