#include "data/DataModule.h"
#include "data/DbError.h"
#include "data/IniFile.h"
#include "data/SchemaSetup.h"
#include "data/Startup.h"
#include "tests/support/TestDb.h"
#include "data/Texts.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString messageOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const DbError &e) {
        return e.text();
    }
    return {};
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void firstStartCopiesImage()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(s("qvsc.db"));
        QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), target));
        QCOMPARE(readAll(target), readAll(s(QORVEL_IMAGE)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{s("qvsc.db")});

        TdcFrm dc;
        startup::openTool(dc, target);
        QCOMPARE(schema::version(dc.cnTool), schema::currentVersion);
    }

    void existingDatabaseUntouched()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(s("qvsc.db"));
        writeFile(target, "the workshop's data");
        QVERIFY(!startup::provisionDatabase(s(QORVEL_IMAGE), target));
        QVERIFY(!startup::provisionDatabase(dir.filePath(s("no-image.dat")), target));
        QCOMPARE(readAll(target), QByteArray("the workshop's data"));
    }

    void failedProvisioningLeavesNothing_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("targetName");
        QTest::newRow("missing image") << s("missing.dat") << s("qvsc.db");
        QTest::newRow("image is no database") << s("garbage.dat") << s("qvsc.db");
        QTest::newRow("target folder missing") << s(QORVEL_IMAGE) << s("gone/qvsc.db");
    }
    void failedProvisioningLeavesNothing()
    {
        QFETCH(QString, image);
        QFETCH(QString, targetName);
        QTemporaryDir dir;
        writeFile(dir.filePath(s("garbage.dat")), QByteArray(8192, 'g'));
        const QString imagePath = QDir::isAbsolutePath(image) ? image : dir.filePath(image);
        const QString target = dir.filePath(targetName);
        QCOMPARE(messageOf([&] { startup::provisionDatabase(imagePath, target); }), s(texts::initFailed));
        QVERIFY(!QFile::exists(target));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{s("garbage.dat")});
        // The next start tries again and succeeds once the image is there.
        if (QDir(dir.path()).exists(QFileInfo(targetName).path()))
            QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), target));
    }

    void dataFolder()
    {
        QTemporaryDir dir;
        const QString iniPath = dir.filePath(s("Revudov.ini"));
        IniFile ini(iniPath);
        QVERIFY(!startup::dataFolder(ini).isEmpty()); // the per-user data location
        const QString folder = dir.filePath(s("data/nested"));
        QVERIFY(ini.setValue(s("DB"), s("Data Source"), folder));
        QCOMPARE(startup::dataFolder(IniFile(iniPath)), folder);
        startup::prepareDataFolder(folder);
        QVERIFY(QFileInfo(folder).isDir());

        // A folder that cannot be created: its parent is a plain file.
        writeFile(dir.filePath(s("plain")), "x");
        QCOMPARE(messageOf([&] { startup::prepareDataFolder(dir.filePath(s("plain/data"))); }), s(texts::noDataFolder));
        QCOMPARE(messageOf([&] { startup::prepareDataFolder(QString()); }), s(texts::noDataFolder));
        QVERIFY(!startup::isNetworkFileSystem(dir.path()));
    }

    void providerChoice_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QString() << int(startup::Provider::Embedded);
        QTest::newRow("SQLOLEDB.1") << s("SQLOLEDB.1") << int(startup::Provider::Embedded);
        QTest::newRow("QSQLITE") << s("QSQLITE") << int(startup::Provider::Embedded);
        QTest::newRow("QPSQL") << s("QPSQL") << int(startup::Provider::Postgres);
        QTest::newRow("other") << s("MSDASQL") << int(startup::Provider::Unknown);
    }
    void providerChoice()
    {
        QFETCH(QString, provider);
        QFETCH(int, expected);
        QTemporaryDir dir;
        IniFile ini(dir.filePath(s("Revudov.ini")));
        if (!provider.isNull())
            ini.setValue(s("DB"), s("Provider"), provider);
        QCOMPARE(int(startup::providerOf(ini)), expected);
    }

    void serverStartCreatesDatabase_data() { addServerRows(); }
    void serverStartCreatesDatabase()
    {
        QORVEL_REQUIRE_SERVER();
        ConnectionSpec server = testServerSpec(s("unused"));
        server.options.clear();
        server.database = QStringLiteral("qvsc_%1").arg(QCoreApplication::applicationPid());
        QTemporaryDir dumps;
        TdcFrm dc;
        startup::openServerTool(dc, server);
        QVERIFY(startup::provisionServerDatabase(dc, server, dumps.path()));

        ConnectionSpec asAdmin = server;
        {
            Db db = Db::open(asAdmin, s("check"));
            startup::checkVersion(db);
            QCOMPARE(db.scalar(s("SELECT count(*) FROM defItem")).toInt(), 26);
            // The tables belong to a role that cannot log in; the application role may work on them.
            QCOMPARE(db.scalar(s("SELECT DISTINCT tableowner FROM pg_tables WHERE schemaname = 'public'")).toString(),
                     s("qvsc_owner"));
            QVERIFY(!db.scalar(s("SELECT rolcanlogin FROM pg_roles WHERE rolname = 'qvsc_owner'")).toBool());
            QVERIFY(db.scalar(s("SELECT has_table_privilege('approle', 'datScan', 'INSERT')")).toBool());
            db.insert(s("objColor"), {{s("ColorCode"), s("已有")}});
        }
        Db::remove(s("check"));

        // A database that is there is never touched.
        QVERIFY(!startup::provisionServerDatabase(dc, server, dumps.path()));
        {
            Db db = Db::open(asAdmin, s("check"));
            QCOMPARE(db.scalar(s("SELECT ColorCode FROM objColor")).toString(), s("已有"));
            db.exec(s("UPDATE sysVersion SET version=?"), {schema::currentVersion + 1});
            QVERIFY(!messageOf([&] { startup::checkVersion(db); }).isEmpty());
        }
        Db::remove(s("check"));
        QVERIFY(messageOf([&] { startup::provisionServerDatabase(dc, server, dumps.path()); }).contains(s("新")));
        dc.cnTool.execDdl(QStringLiteral("DROP DATABASE %1").arg(server.database));

        // No server there.
        ConnectionSpec nowhere = server;
        nowhere.port = 1;
        TdcFrm other;
        QCOMPARE(messageOf([&] { startup::openServerTool(other, nowhere); }), s(texts::noServer));
    }

    void newerDatabaseRefused()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(s("qvsc.db"));
        QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), target));
        {
            TdcFrm dc;
            startup::openTool(dc, target);
            dc.cnTool.exec(s("UPDATE sysVersion SET version=?"), {schema::currentVersion + 1});
        }
        TdcFrm dc;
        const QString message = messageOf([&] { startup::openTool(dc, target); });
        QVERIFY2(message.contains(s("新")), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
