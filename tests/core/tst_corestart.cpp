// The system started without widgets, exactly as the program starts it: this executable links the core
// library alone (the build checks that no Gui or Widgets library comes with it).
#include "tests/support/TestMain.h"
#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "data/session/CommandLine.h"
#include "data/session/IniFile.h"
#include "data/session/Login.h"
#include "data/session/Workspace.h"
#include "data/session/Session.h"
#include "data/session/Startup.h"
#include "production/internal/BundlesDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Builds a QString from a UTF-8 literal; every row and expected text below passes through it.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

class TestCoreStart : public QObject
{
    Q_OBJECT
private slots:
    // The one parser of qorvel-cli's global options, its commands' options and qorvel-station's: read in
    // order, so that the first mistake is the one told and a stop (help) ends the reading where it stands.
    void optionsReadInOrder_data()
    {
        QTest::addColumn<int>("words");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("read"); // named, flags, positional, rest; or the refusal
        using W = cmdline::Grammar::Words;
        // Each row gives the policy for non-option words, the arguments, and either the expected
        // reading as four comma-joined fields split by bars or the refusal text.
        const auto row = [](const char *name, W words, QStringList args, const char *read) {
            QTest::newRow(name) << int(words) << args << s(read);
        };
        row("a value is the next word", W::Positional, {s("a"), s("--db"), s("--help")}, "--db=--help||a|");
        row("the last value counts", W::Positional, {s("--db"), s("x"), s("--db"), s("y"), s("--force")}, "--db=y|--force||");
        row("a missing value", W::Positional, {s("--db")}, "选项“--db”缺少取值。");
        row("a word refused first", W::Refused, {s("foo"), s("--bogus")}, "不认识的选项“foo”。");
        row("a stop ends the reading", W::Refused, {s("--db"), s("x"), s("-h"), s("--bogus")}, "--db=x|-h||--bogus");
        row("a wrong option before a stop", W::Refused, {s("--bogus"), s("--help")}, "不认识的选项“--bogus”。");
        row("the command ends the options", W::EndOptions, {s("--ini"), s("a"), s("report"), s("--x")}, "--ini=a|||report,--x");
        row("a short option is an option", W::EndOptions, {s("-x"), s("report")}, "不认识的选项“-x”。");
    }
    void optionsReadInOrder()
    {
        QFETCH(int, words);
        QFETCH(QStringList, args);
        QFETCH(QString, read);
        // Named options take the next word as their value, --force is a flag, and --help or -h
        // stop the reading; the rows show that a stop lands among the flags and the words after it
        // go to rest, so --db x -h --bogus reads --db=x|-h||--bogus.
        const cmdline::Grammar grammar{{s("--db"), s("--ini")}, {s("--force")}, {s("--help"), s("-h")}, cmdline::Grammar::Words(words)};
        QString got;
        try {
            const cmdline::Options o = grammar.parse(args);
            QStringList named;
            for (const auto &[name, value] : o.named)
                named << name + QLatin1Char('=') + value;
            // An empty field still keeps its bar, so the lone positional word a next to a taken
            // --db gives --db=--help||a|.
            got = QStringList{named.join(QLatin1Char(',')), o.flags.join(QLatin1Char(',')), o.positional.join(QLatin1Char(',')),
                              o.rest.join(QLatin1Char(','))}
                      .join(QLatin1Char('|'));
        } catch (const cmdline::UsageError &e) {
            // A refusal replaces the whole reading, so the rows that expect one compare its text
            // alone.
            got = e.text;
        }
        QCOMPARE(got, read);
    }

    void startLoginAndGenerateSpread()
    {
        QTemporaryDir dir;
        IniFile ini(dir.filePath(s("Revudov.ini")));
        // The Data Source is the relative name data, and the check below finds the database at
        // data/qvsc.db inside the ini's own folder.
        QVERIFY(ini.setValue(s("DB"), s("Data Source"), s("data")));
        Workspace ws;
        Connections &dc = ws.dc;
        startup::Prepared prepared =
            startup::prepareDatabase(dc, ini, QFileInfo(QString::fromUtf8(QORVEL_IMAGE)).path());
        // On failure backend is empty and failure.message, which becomes the test's message, says
        // why.
        QVERIFY2(prepared.backend, qPrintable(prepared.failure.message));
        QVERIFY(QFileInfo::exists(dir.filePath(s("data/qvsc.db"))));

        LoginSession session(*prepared.backend, ws, ini);
        QCOMPARE(int(session.attempt({true, s("cutter"), QString()}).result), int(LoginSession::Result::Success));
        // The right type must be read into the login before mayEnter is asked about it.
        ws.login.rightType = readRightType(dc.mainDb, ws.login.user);
        QVERIFY(bundles::mayEnter(ws.login));

        const Db &db = dc.mainDb;
        const int red = schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}}).toInt();
        const int blue = schema::insert(db, s("objColor"), {{s("ColorCode"), s("蓝")}}).toInt();
        const int m = schema::insert(db, s("objSize"), {{s("sizeCode"), s("M")}}).toInt();
        const int l = schema::insert(db, s("objSize"), {{s("sizeCode"), s("L")}}).toInt();
        const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), s("M001")}, {s("qty"), 400}}).toInt();
        // Bed 3, size ratios M 2 and L 1, colour layers red 20 and blue 30: each bundle holds
        // ratio times layers, so M red 2×20=40, M blue 60, L red 20, L blue 30.
        bundles::generateSpread(db, make, s("3"), {{m, 2}, {l, 1}}, {{red, 20}, {blue, 30}}, QDate(2004, 2, 20));

        QSqlQuery q = db.exec(s("SELECT BedNo, SizeID, ColorID, Qty FROM datBind WHERE makeID=? ORDER BY bindID"), {make});
        const QList<QList<int>> expected{{3, m, red, 40}, {3, m, blue, 60}, {3, l, red, 20}, {3, l, blue, 30}};
        for (const QList<int> &row : expected) {
            QVERIFY(q.next());
            QCOMPARE((QList<int>{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()}), row);
        }
        // Rows come in bindID order, sizes outer and colours inner, and no fifth bundle may
        // follow.
        QVERIFY(!q.next());
    }
};

QORVEL_TEST_MAIN(TestCoreStart)
#include "tst_corestart.moc"
