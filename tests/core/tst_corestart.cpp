// The system started without widgets, exactly as the program starts it: this executable links the core
// library alone (the build checks that no Gui or Widgets library comes with it).
#include "tests/support/TestMain.h"
#include "data/engine/Connections.h"
#include "data/engine/DbError.h"
#include "data/session/IniFile.h"
#include "data/session/Login.h"
#include "data/session/Workspace.h"
#include "data/session/Session.h"
#include "data/session/Startup.h"
#include "production/Bundles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

class TestCoreStart : public QObject
{
    Q_OBJECT
private slots:
    void startLoginAndGenerateSpread()
    {
        QTemporaryDir dir;
        IniFile ini(dir.filePath(s("Revudov.ini")));
        QVERIFY(ini.setValue(s("DB"), s("Data Source"), s("data")));
        Workspace ws;
        Connections &dc = ws.dc;
        startup::Prepared prepared =
            startup::prepareDatabase(dc, ini, QFileInfo(QString::fromUtf8(QORVEL_IMAGE)).path());
        QVERIFY2(prepared.backend, qPrintable(prepared.failure.message));
        QVERIFY(QFileInfo::exists(dir.filePath(s("data/qvsc.db"))));

        LoginSession session(*prepared.backend, ws, ini);
        QCOMPARE(int(session.attempt({true, s("cutter"), QString()}).result), int(LoginSession::Result::Success));
        ws.login.rightType = readRightType(dc.mainDb, ws.login.user);
        QVERIFY(bundles::mayEnter(ws.login));

        const Db &db = dc.mainDb;
        const int red = db.insert(s("objColor"), {{s("ColorCode"), s("红")}}).toInt();
        const int blue = db.insert(s("objColor"), {{s("ColorCode"), s("蓝")}}).toInt();
        const int m = db.insert(s("objSize"), {{s("sizeCode"), s("M")}}).toInt();
        const int l = db.insert(s("objSize"), {{s("sizeCode"), s("L")}}).toInt();
        const int make = db.insert(s("objMake"), {{s("MakeCode"), s("M001")}, {s("qty"), 400}}).toInt();
        bundles::generateSpread(db, make, s("3"), {{m, 2}, {l, 1}}, {{red, 20}, {blue, 30}}, QDate(2004, 2, 20));

        QSqlQuery q = db.exec(s("SELECT BedNo, SizeID, ColorID, Qty FROM datBind WHERE makeID=? ORDER BY bindID"), {make});
        const QList<QList<int>> expected{{3, m, red, 40}, {3, m, blue, 60}, {3, l, red, 20}, {3, l, blue, 30}};
        for (const QList<int> &row : expected) {
            QVERIFY(q.next());
            QCOMPARE((QList<int>{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()}), row);
        }
        QVERIFY(!q.next());
    }
};

QORVEL_TEST_MAIN(TestCoreStart)
#include "tst_corestart.moc"
