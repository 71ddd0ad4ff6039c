#include "data/engine/DbError.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestMain.h"
#include "widgets/BackgroundRead.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// A statement that runs for tens of seconds unless it is stopped.
QString slowStatement(const Db &db)
{
    return db.dialect().engine() == Dialect::Engine::Postgres
               ? s("SELECT 1 FROM pg_sleep(60)")
               : s("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000000000) SELECT count(*) FROM c");
}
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
        db.insert(s("objColor"), {{s("ColorCode"), s("红")}});
        QWidget window;
        const std::optional<QString> colour = readInBackground<QString>(
            &window, db, s("读取"), [](const Db &own) { return own.scalar(s("SELECT ColorCode FROM objColor")).toString(); });
        QCOMPARE(colour, std::optional<QString>(s("红")));
        QVERIFY_THROWS_EXCEPTION(DbError, readInBackground(&window, db, s("读取"), [](const Db &own) { own.exec(s("SELECT nothing FROM nowhere")); }));

        bool shown = false;
        QTimer::singleShot(800, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *progress = qobject_cast<QProgressDialog *>(w); progress && progress->isVisible()) {
                    shown = true;
                    progress->findChild<QPushButton *>()->click(); // 取消, as the user clicks it
                }
        });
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
};

QORVEL_TEST_MAIN(TestBackground)
#include "tst_background.moc"
