#include "data/schema/Schema.h"
#include "data/engine/DbError.h"
#include "data/export/XlsxWriter.h"
#include "tests/support/Background.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestMain.h"
#include "widgets/BackgroundRead.h"
#include "widgets/Dialogs.h"
#include "widgets/GridMenu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
using background::slowStatement;
} // namespace

class TestBackground : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_serial = 0;

private slots:
    // A read runs on its own connection and gives its result; what it throws comes back on the GUI
    // thread; 取消 stops the engine's statement at once and gives nothing; the window's own connection
    // goes on working.
    void readsAndCancels_data() { addBackendRows(); }
    void readsAndCancels()
    {
        QFETCH(QString, backend);
        const Db db = createTestDatabase(backend, m_dir.path(), s("background%1").arg(++m_serial));
        schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}});
        QWidget window;
        const std::optional<QString> colour = readInBackground<QString>(
            &window, db, s("读取"), [](const Db &own) { return own.scalar(s("SELECT ColorCode FROM objColor")).toString(); });
        QCOMPARE(colour, std::optional<QString>(s("红")));
        QVERIFY_THROWS_EXCEPTION(DbError, readInBackground(&window, db, s("读取"), [](const Db &own) { own.exec(s("SELECT nothing FROM nowhere")); }));

        bool shown = false;
        background::lookForProgress(&shown); // and 取消, as the user clicks it
        bool ranToItsEnd = false;
        const bool done = readInBackground(&window, db, s("统计"), [&](const Db &own) {
            own.exec(slowStatement(own)).next();
            ranToItsEnd = true;
        });
        QVERIFY(shown);
        QVERIFY(!done);
        QVERIFY(!ranToItsEnd); // stopped on the engine, not waited out
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objColor")).toInt(), 1);
    }

    // Work that writes: 取消 before its point of no return stops it at its next check; 取消 after it is
    // refused, the window says so until the work has run to its end.
    void cancelBeforeAndAfterThePointOfNoReturn()
    {
        QWidget window;
        for (const bool late : {false, true}) {
            WorkProgress progress;
            bool shown = false;
            background::lookForProgress(&shown, true, 400);
            QString said;
            QTimer::singleShot(600, [&] {
                if (QProgressDialog *p = background::shownProgress())
                    said = p->labelText();
            });
            int steps = 0;
            const bool done = runInBackground(&window, s("写入"), progress, [&] {
                if (late)
                    progress.commit();
                for (; steps < 100; ++steps) {
                    progress.check();
                    QThread::msleep(10);
                }
            });
            QVERIFY(shown);
            QCOMPARE(done, late);
            QCOMPARE(steps == 100, late);
            QCOMPARE(said.contains(s("无法取消")), late);
            QCOMPARE(progress.cancelRequested(), !late);
        }
    }

    // An export stopped by 取消 while it is written leaves a file of that name as it was and no temporary
    // file, as .xlsx and as .csv; left to run, it replaces the file whole.
    void exportCancelled_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("filter");
        QTest::newRow("xlsx") << s(".xlsx") << QString();
        QTest::newRow("csv") << s(".csv") << s("CSV 文本，逗号分隔 (*.csv)");
    }
    void exportCancelled()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, filter);
        ScriptedDialogs dialogs;
        QTemporaryDir dir;
        ResultTable big({ResultColumn::integer(s("n"), s("序号")), ResultColumn::text(s("t"), s("内容")),
                         ResultColumn::money(s("m"), s("金额"), 2)});
        for (int i = 0; i < 600000; ++i)
            big.addRow({i, s("第%1行").arg(i), i * 0.25});
        const QString file = dir.filePath(s("大表") + suffix);
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        const auto contents = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.read(3) : QByteArray();
        };
        QWidget window;
        dialogs.setNextFileName(file, filter);
        bool shown = false;
        background::lookForProgress(&shown, true, 350);
        ExportTableToExcel(&window, big, xlsx::wholeTable(big));
        QVERIFY(shown);
        QCOMPARE(contents(), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
        QCOMPARE(dialogs.messages, QStringList{s("导至EXCEL")}); // the file dialog, and no error after it

        dialogs.setNextFileName(file, filter);
        ExportTableToExcel(&window, big, xlsx::wholeTable(big));
        QVERIFY(contents() != QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});
    }
};

QORVEL_TEST_MAIN(TestBackground)
#include "tst_background.moc"
