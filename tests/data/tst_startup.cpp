#include "tests/support/TestMain.h"
#include "data/store/Connections.h"
#include "data/engine/DbError.h"
#include "data/store/EngineOps.h"
#include "data/session/Connect.h"
#include "data/session/IniFile.h"
#include "data/schema/SchemaSetup.h"
#include "data/session/Startup.h"
#include "data/session/Workspace.h"
#include "tests/support/TestDb.h"
#include "data/engine/Texts.h"

#include <QCoreApplication>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

QByteArray digest(const QString &path) { return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256); }

// Start-up as the program runs it, on a data folder named by a Revudov.ini in `iniFolder`.
struct Start
{
    QTemporaryDir conf; // where the ini lives unless told
    Workspace ws;
    Connections &dc = ws.dc;
    startup::Prepared prepared;
    explicit Start(const QString &dataSource) : Start(QString(), dataSource) {}
    Start(const QString &iniFolder_, const QString &dataSource)
    {
        const QString iniFolder = iniFolder_.isEmpty() ? conf.path() : iniFolder_;
        IniFile ini(QDir(iniFolder).filePath(QStringLiteral("Revudov.ini")));
        if (!ini.contains(QStringLiteral("DB"), QStringLiteral("Data Source")))
            ini.setValue(QStringLiteral("DB"), QStringLiteral("Data Source"), dataSource);
        prepared = startup::prepareDatabase(dc, ini, QFileInfo(QString::fromUtf8(QORVEL_IMAGE)).path());
    }
    bool ok() const { return prepared.backend != nullptr; }
    startup::FailureKind kind() const { return prepared.failure.kind; }
    QString message() const { return prepared.failure.message; }
};

// An SQLite database of another program, in the rollback-journal mode such programs often use.
void writeForeignDatabase(const QString &path)
{
    ConnectionSpec params;
    params.database = path;
    params.wal = false;
    Db::withConnection(params, QStringLiteral("foreign"), [](Db &db) {
        db.execDdl(QStringLiteral("CREATE TABLE things (name TEXT)"));
        db.exec(QStringLiteral("INSERT INTO things VALUES (?)"), {QStringLiteral("not yours")});
    });
}

Db openFile(const QString &path, const QString &name)
{
    ConnectionSpec params;
    params.database = path;
    return Db::open(params, name);
}

// `chattr +i`: a file or folder that even root cannot change, undone when the guard goes.
struct Immutable
{
    QString path;
    bool ok = false;
    explicit Immutable(const QString &p) : path(p)
    {
        ok = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    }
    ~Immutable()
    {
        if (ok)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    }
};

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
    // A file where the database belongs that is not ours is refused before anything writes to it.
    void foreignFileUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another program's SQLite database") << s("sqlite");
        QTest::newRow("not a database at all") << s("text");
        QTest::newRow("a folder") << s("folder");
    }
    void foreignFileUntouched()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString file = dir.filePath(s("qvsc.db"));
        if (kind == QLatin1String("sqlite"))
            writeForeignDatabase(file);
        else if (kind == QLatin1String("text"))
            writeFile(file, "name=value\n");
        else
            QVERIFY(QDir().mkpath(file));
        const QByteArray before = digest(file);
        const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (int run = 0; run < 2; ++run) {
            Start start(dir.path());
            QVERIFY(!start.ok());
            QCOMPARE(int(start.kind()), int(startup::FailureKind::ForeignFile));
            QVERIFY2(start.message().contains(file), qPrintable(start.message()));
        }
        QCOMPARE(digest(file), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries);
    }

    // A program killed in the middle of a write leaves a hot journal beside the database: start-up plays it
    // back and goes on with the database as it was before that write, instead of calling the file foreign.
    // A journal without its database belongs to nothing: it never reaches the new copy of the image.
    void journalLeftByAKilledWrite_data()
    {
        QTest::addColumn<bool>("withDatabase");
        QTest::newRow("beside the database") << true;
        QTest::newRow("database gone") << false;
    }
    void journalLeftByAKilledWrite()
    {
        QFETCH(bool, withDatabase);
        QTemporaryDir dir;
        const QString source = dir.filePath(s("source.db"));
        QVERIFY(QFile::copy(s(QORVEL_IMAGE), source));
        QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner));
        {
            Db db = openFile(source, s("source"));
            schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}});
        }
        Db::remove(s("source"));
        const QString data = dir.filePath(s("data"));
        QVERIFY(QDir().mkpath(data));
        const QString file = QDir(data).filePath(s("qvsc.db"));
        copyMidWrite(source, withDatabase ? file : QString(), file + s("-journal"));

        Start start(data);
        QVERIFY2(start.ok(), qPrintable(start.message()));
        QCOMPARE(start.dc.toolDb.scalar(s("SELECT count(*) FROM objColor")).toInt(), withDatabase ? 1 : 0);
        QCOMPARE(start.dc.toolDb.scalar(s("PRAGMA integrity_check")).toString(), s("ok"));
        QVERIFY(!QFile::exists(file + s("-journal")));
    }

    // Another program's database in the middle of a write by that program: refused, and the message never
    // advises moving the file away from its journal.
    void foreignFileBeingWritten()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(s("qvsc.db"));
        writeForeignDatabase(file);
        QProcess other;
        other.start(s("sqlite3"), {file});
        QVERIFY(other.waitForStarted());
        other.write("BEGIN; INSERT INTO things VALUES ('half'); SELECT 'written';\n");
        QVERIFY(other.waitForReadyRead(5000));
        QVERIFY(QFileInfo(file + s("-journal")).size() > 0);
        Start start(dir.path());
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(5000));
        QVERIFY(!start.ok());
        QCOMPARE(int(start.kind()), int(startup::FailureKind::ForeignFile));
        QCOMPARE(start.message(), s(texts::foreignFileInUse).arg(file, file + s("-journal")));
    }

    // The image copy of a first start that was killed goes at the next start; that of a start still running
    // stays.
    void copiesOfKilledStartsRemoved()
    {
        QTemporaryDir dir;
        QProcess gone, running;
        gone.start(s("true"));
        QVERIFY(gone.waitForStarted());
        const qint64 goneId = gone.processId();
        QVERIFY(gone.waitForFinished());
        running.start(s("sleep"), {s("30")});
        QVERIFY(running.waitForStarted());
        const QString dead = dir.filePath(QStringLiteral("qvsc.db.provisioning-%1").arg(goneId));
        const QString live = dir.filePath(QStringLiteral("qvsc.db.provisioning-%1").arg(running.processId()));
        writeFile(dead, "half a copy");
        writeFile(live, "a copy being made");
        {
            Start start(dir.path());
            QVERIFY2(start.ok(), qPrintable(start.message()));
        }
        QVERIFY(!QFile::exists(dead));
        QVERIFY(QFile::exists(live));
        running.kill();
        running.waitForFinished();
    }

    // An empty file holds nothing: it is replaced by the shipped database, once.
    void emptyFileIsNoDatabase()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(s("qvsc.db"));
        writeFile(file, QByteArray());
        {
            Start start(dir.path());
            QVERIFY2(start.ok(), qPrintable(start.message()));
            QCOMPARE(schema::version(start.dc.toolDb), schema::currentVersion);
            schema::insert(start.dc.toolDb, s("objColor"), {{s("ColorCode"), s("红")}});
        }
        Start again(dir.path());
        QVERIFY2(again.ok(), qPrintable(again.message()));
        QCOMPARE(again.dc.toolDb.scalar(s("SELECT ColorCode FROM objColor")).toString(), s("红"));
    }

    // A shipped image with damaged pages never becomes the database.
    void damagedImageNotInstalled()
    {
        QTemporaryDir dir;
        const QString image = dir.filePath(s("damaged.dat"));
        QVERIFY(QFile::copy(s(QORVEL_IMAGE), image));
        int page = 0, pageSize = 0;
        {
            ConnectionSpec params;
            params.database = image;
            params.readOnly = true;
            Db::withConnection(params, s("pages"), [&](Db &db) {
                page = db.scalar(s("SELECT rootpage FROM sqlite_master WHERE name='defItem'")).toInt();
                pageSize = db.scalar(s("PRAGMA page_size")).toInt();
            });
        }
        QVERIFY(page > 1);
        {
            QFile f(image);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(qint64(page - 1) * pageSize));
            f.write(QByteArray(pageSize, '\0'));
        }
        // The version row alone still reads.
        QVERIFY(SqliteOps::holdsOurSchema(image));
        QVERIFY(!SqliteOps::integrityProblems(image).isEmpty());
        const QString target = dir.filePath(s("qvsc.db"));
        QCOMPARE(messageOf([&] { startup::provisionDatabase(image, target); }), s(texts::initFailed));
        QVERIFY(!QFile::exists(target));
        QVERIFY(SqliteOps::integrityProblems(s(QORVEL_IMAGE)).isEmpty());
    }

    // The administrator is whoever owns the database file itself, not the folder that links to it.
    void administratorOwnsTheRealFile()
    {
        QTemporaryDir dir;
        const uid_t clerk = 4242, owner = 4343;
        const QString folder = dir.filePath(s("clerk"));
        const QString elsewhere = dir.filePath(s("elsewhere"));
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(elsewhere));
        const QString real = QDir(elsewhere).filePath(s("qvsc.db"));
        QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), real));
        const QString link = QDir(folder).filePath(s("qvsc.db"));
        QVERIFY(QFile::link(real, link));
        if (::chown(QFile::encodeName(folder).constData(), clerk, clerk) != 0 ||
            ::chown(QFile::encodeName(real).constData(), owner, owner) != 0)
            QSKIP("cannot hand files to other accounts here");
        QVERIFY(!SqliteOps::isAdministrator(link, clerk));
        QVERIFY(SqliteOps::isAdministrator(link, owner));
        QVERIFY(SqliteOps::isAdministrator(real, owner));
        QVERIFY(SqliteOps::isAdministrator(link, 0));
        QVERIFY(!SqliteOps::isAdministrator(dir.filePath(s("missing.db")), owner));
    }

    void iniValues_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("value");
        QTest::newRow("comment after blanks") << s("Provider=QSQLITE          ; absent means the same") << s("QSQLITE");
        QTest::newRow("comment after a tab") << s("Provider=QPSQL\t;server") << s("QPSQL");
        QTest::newRow("comment only") << s("Provider= ; nothing") << QString();
        QTest::newRow("semicolon inside a value") << s("Provider=a;b") << s("a;b");
        QTest::newRow("no comment") << s("Provider = QPSQL ") << s("QPSQL");
    }
    void iniValues()
    {
        QFETCH(QString, line);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(s("Revudov.ini"));
        writeFile(path, (s("; the workshop's settings\n[DB]\n;Provider=commented out\n") + line + s("\n")).toUtf8());
        IniFile ini(path);
        QCOMPARE(ini.value(s("DB"), s("Provider")), value);
        // A value written back keeps the line's comment.
        QVERIFY(ini.setValue(s("DB"), s("Provider"), s("QSQLITE")));
        QCOMPARE(IniFile(path).value(s("DB"), s("Provider")), s("QSQLITE"));
        const qsizetype comment = line.indexOf(s(" ;")) >= 0 ? line.indexOf(s(" ;")) : line.indexOf(s("\t;"));
        if (comment >= 0)
            QVERIFY(readAll(path).contains(line.mid(comment + 1).toUtf8()));
    }

    // The data folder is the same whichever folder the program was started from.
    void dataFolderFromIni_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("expected"); // INI: the ini's folder, HOME: the home folder
        QTest::newRow("relative") << s("data") << s("INI/data");
        QTest::newRow("relative upwards") << s("../shared/data") << s("INI/../shared/data");
        QTest::newRow("home") << s("~/qorvel-data") << s("HOME/qorvel-data");
        QTest::newRow("home alone") << s("~") << s("HOME");
        QTest::newRow("absolute") << s("/srv/qorvel") << s("/srv/qorvel");
        QTest::newRow("with a comment") << s("data   ; beside the program") << s("INI/data");
    }
    void dataFolderFromIni()
    {
        QFETCH(QString, dataSource);
        QFETCH(QString, expected);
        QTemporaryDir dir, elsewhere;
        const QString iniFolder = dir.filePath(s("bin"));
        QVERIFY(QDir().mkpath(iniFolder));
        writeFile(QDir(iniFolder).filePath(s("Revudov.ini")), (s("[DB]\nData Source=") + dataSource + s("\n")).toUtf8());
        expected.replace(s("INI"), iniFolder).replace(s("HOME"), QDir::homePath());
        const QString cwd = QDir::currentPath();
        for (const QString &from : {iniFolder, elsewhere.path()}) {
            QVERIFY(QDir::setCurrent(from));
            QCOMPARE(startup::dataFolder(IniFile(QDir(iniFolder).filePath(s("Revudov.ini")))), QDir::cleanPath(expected));
        }
        QDir::setCurrent(cwd);
    }

    // Two starts from two working folders with a relative data folder use one database.
    void relativeFolderOneDatabase()
    {
        QTemporaryDir dir, elsewhere;
        writeFile(dir.filePath(s("Revudov.ini")), "[DB]\nData Source=data   ; beside the program\n");
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        {
            Start start(dir.path(), QString());
            QVERIFY2(start.ok(), qPrintable(start.message()));
            schema::insert(start.dc.toolDb, s("objColor"), {{s("ColorCode"), s("蓝")}});
        }
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        Start again(dir.path(), QString());
        QDir::setCurrent(cwd);
        QVERIFY2(again.ok(), qPrintable(again.message()));
        QCOMPARE(again.dc.toolDb.scalar(s("SELECT ColorCode FROM objColor")).toString(), s("蓝"));
        QVERIFY(QFile::exists(dir.filePath(s("data/qvsc.db"))));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    // A database without a version row is refused as it is, however often the user tries.
    void noVersionRowNoCopies()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(s("qvsc.db"));
        QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), file));
        {
            Db db = openFile(file, s("edit"));
            db.exec(s("DELETE FROM sysVersion"));
        }
        Db::remove(s("edit"));
        const QByteArray before = digest(file);
        for (int run = 0; run < 3; ++run) {
            Start start(dir.path());
            QVERIFY(!start.ok());
            QCOMPARE(int(start.kind()), int(startup::FailureKind::Damaged));
            QVERIFY2(start.message().contains(file) && start.message().contains(s(texts::noVersionRow)),
                     qPrintable(start.message()));
        }
        QCOMPARE(QDir(dir.path()).entryList({s("*.bak*"), s("*.part")}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(digest(file), before);
    }

    // An upgrade copies the database aside once per version: failed attempts do not pile up copies.
    void upgradeKeepsOneCopy()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(s("qvsc.db"));
        QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), file));
        Db db = openFile(file, s("upgrade"));
        db.exec(s("UPDATE sysVersion SET version=?"), {schema::currentVersion - 1});
        const QList<schema::Migration> failing{
            {schema::currentVersion - 1, [](Db &d) { d.exec(s("SELECT broken FROM nowhere")); }}};
        for (int run = 0; run < 3; ++run)
            QVERIFY_THROWS_EXCEPTION(DbError, startup::upgradeWithCopy(db, file, failing));
        schema::insert(db, s("objColor"), {{s("ColorCode"), s("白")}});
        startup::upgradeWithCopy(db, file);
        QCOMPARE(schema::version(db), schema::currentVersion);
        Db::remove(s("upgrade"));
        const QString copy = file + QStringLiteral(".v%1.bak").arg(schema::currentVersion - 1);
        QCOMPARE(QDir(dir.path()).entryList({s("*.bak*"), s("*.part")}, QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(copy).fileName()});
        // The copy is the database as it was just before the upgrade that went through.
        Db old = openFile(copy, s("copy"));
        QCOMPARE(schema::version(old), schema::currentVersion - 1);
        QCOMPARE(old.scalar(s("SELECT ColorCode FROM objColor")).toString(), s("白"));
        Db::remove(s("copy"));
    }

    // A database file or folder that cannot be written is named, and left as it is. Root ignores
    // permission bits, so the file system's immutable flag stands in for them.
    void notWritableIsNamed_data()
    {
        QTest::addColumn<bool>("lockFolder");
        QTest::newRow("read-only file") << false;
        QTest::newRow("folder that cannot be written") << true;
    }
    void notWritableIsNamed()
    {
        QFETCH(bool, lockFolder);
        QTemporaryDir dir;
        const QString folder = dir.filePath(s("data"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(s("qvsc.db"));
        QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), file));
        const QByteArray before = digest(file);
        {
            Immutable lock(lockFolder ? folder : file);
            if (!lock.ok)
                QSKIP("chattr +i does not work on this file system");
            Start start(folder);
            QVERIFY(!start.ok());
            QCOMPARE(int(start.kind()), int(startup::FailureKind::NotWritable));
            QVERIFY2(start.message().contains(file), qPrintable(start.message()));
            if (lockFolder)
                QVERIFY2(start.message().contains(folder), qPrintable(start.message()));
        }
        QCOMPARE(digest(file), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{s("qvsc.db")});
        // Nothing is copied into a folder that cannot be written either.
        QFile::remove(file);
        Immutable lock(folder);
        Start start(folder);
        QCOMPARE(int(start.kind()), int(startup::FailureKind::NotWritable));
        QVERIFY(!QFile::exists(file));
    }

    // The embedded engine's connections: write-ahead log, a full sync at every commit, and a wait for a
    // lock held by another workstation's program instead of an immediate refusal.
    void embeddedConnectionSettings()
    {
        QTemporaryDir dir;
        Start start(dir.path());
        QVERIFY2(start.ok(), qPrintable(start.message()));
        IniFile ini(dir.filePath(s("Revudov.ini")));
        LoginSession session(*start.prepared.backend, start.ws, ini);
        QCOMPARE(int(session.attempt({true, s("admin"), QString()}).result), int(LoginSession::Result::Success));
        for (const Db *db : {&start.dc.toolDb, &start.dc.mainDb}) {
            QCOMPARE(db->scalar(s("PRAGMA journal_mode")).toString(), s("wal"));
            QCOMPARE(db->scalar(s("PRAGMA synchronous")).toInt(), 2); // FULL
            QCOMPARE(db->scalar(s("PRAGMA busy_timeout")).toInt(), 10000);
        }
    }

    void firstStartCopiesImage()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(s("qvsc.db"));
        QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), target));
        QCOMPARE(readAll(target), readAll(s(QORVEL_IMAGE)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{s("qvsc.db")});

        Connections dc;
        startup::openTool(dc, target);
        QCOMPARE(schema::version(dc.toolDb), schema::currentVersion);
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

    // A disk that fills up while the first start copies the new database in: the start says so and leaves
    // nothing; the next start, with room again, goes through. (A file size limit stands in for the full disk.)
    void provisioningOnFullDisk()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(s("qvsc.db"));
        QVERIFY(QFileInfo(s(QORVEL_IMAGE)).size() > 64 * 1024);
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 64 * 1024;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const QString message = messageOf([&] { startup::provisionDatabase(s(QORVEL_IMAGE), target); });
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        QVERIFY2(message.startsWith(s(texts::initFailed)) && message.contains(s("磁盘可能已满")) &&
                     message.contains(QDir::toNativeSeparators(dir.path())),
                 qPrintable(message));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), target));
    }

    // A sound database on a full disk. The engine reads a write-ahead-log database through a shared-memory
    // file beside it, which it cannot make there: start-up says the disk is full and where, never that the
    // file is not ours (with the advice to move it away). The file is left as it was, and the next start,
    // with room again, opens it with its data.
    void fullDiskIsNoForeignFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(s("qvsc.db"));
        {
            Start first(dir.path());
            QVERIFY2(first.ok(), qPrintable(first.message()));
            schema::insert(first.dc.toolDb, s("objColor"), {{s("ColorCode"), s("红")}});
        }
        QVERIFY(!QFile::exists(file + s("-shm"))); // closed: the next reader makes the file anew
        const QByteArray before = digest(file);
        startup::FailureKind kind = startup::FailureKind::None;
        QString message;
        {
            const FileSizeLimit full(16 * 1024);
            Start start(dir.path());
            kind = start.kind();
            message = start.message();
        }
        QCOMPARE(int(kind), int(startup::FailureKind::Unreadable));
        QVERIFY2(message.contains(s("磁盘已满")) && message.contains(QDir::toNativeSeparators(dir.path())) &&
                     !message.contains(s("不是本程序")) && !message.contains(s("移到别处")),
                 qPrintable(message));
        QCOMPARE(digest(file), before);
        Start again(dir.path());
        QVERIFY2(again.ok(), qPrintable(again.message()));
        QCOMPARE(again.dc.toolDb.scalar(s("SELECT ColorCode FROM objColor")).toString(), s("红"));
    }

    // The login's write-back of the user's name on a full disk: the login stands, Revudov.ini keeps every
    // byte it had (its Data Source above all: a file cut to nothing would send the next start to another,
    // empty database), and the user is told that the name was not saved, and why. With room again it is.
    void loginKeepsIniOnFullDisk()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(s("data"));
        Start start(dir.path(), data);
        QVERIFY2(start.ok(), qPrintable(start.message()));
        const QString path = dir.filePath(s("Revudov.ini"));
        const QByteArray before = readAll(path);
        IniFile ini(path);
        LoginSession session(*start.prepared.backend, start.ws, ini);
        LoginSession::Outcome out;
        {
            const FileSizeLimit full(before.size());
            out = session.attempt({true, s("admin"), QString()});
        }
        QCOMPARE(out.result, LoginSession::Result::Success);
        QVERIFY2(out.notice.contains(QDir::toNativeSeparators(path)) && out.notice.contains(s("磁盘")), qPrintable(out.notice));
        QCOMPARE(readAll(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("Revudov.ini")});
        QCOMPARE(ini.value(s("DB"), s("User ID"), s("<none>")), s("<none>"));
        QCOMPARE(startup::dataFolder(IniFile(path)), data);

        out = session.attempt({true, s("admin"), QString()});
        QCOMPARE(out.notice, QString());
        QCOMPARE(IniFile(path).value(s("DB"), s("User ID")), s("admin"));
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

        // A folder every account may write to is refused, with the chmod that mends it and nothing made
        // in it; with the sticky bit (as /tmp has) it is a shared folder like any other.
        const QString open = dir.filePath(s("open"));
        QVERIFY(QDir().mkpath(open));
        QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                                QFile::WriteOther | QFile::ExeOther));
        Start refused(open);
        QVERIFY(!refused.ok());
        QCOMPARE(refused.kind(), startup::FailureKind::OpenFolder);
        QVERIFY2(refused.message().contains(s("chmod o-w")), qPrintable(refused.message()));
        QVERIFY(QDir(open).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 01777) == 0);
        Start sticky(open);
        QVERIFY2(sticky.ok(), qPrintable(sticky.message()));
        // A file in such a folder named on the command line (--db, the command line's and the station's way
        // in) is refused alike.
        QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        Workspace byFile;
        const QString db = QDir(open).filePath(QString::fromLatin1(startup::databaseFileName));
        QVERIFY(QFileInfo(db).isFile());
        QVERIFY(messageOf([&] { startup::connect(byFile, {QString(), db, QString(), QString()}); }).contains(s("chmod o-w")));
    }

    // Several servers in the ini: what the client library is given, and every list it could not take
    // refused before anything is tried, with what is wrong.
    void serverList_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("hosts"); // as the client library takes them; empty: refused
        QTest::addColumn<QString>("ports"); // a port each ("p1,p2") or the one port ("5432"), or the refusal's words
        QTest::newRow("one host") << s("db1") << s("5432") << s("db1") << s("5432");
        QTest::newRow("two hosts, one port") << s("db1,db2") << s("5432") << s("db1,db2") << s("5432");
        QTest::newRow("two hosts, two ports") << s(" db1 , db2 ") << s("5432, 5433") << s("db1,db2") << s("5432,5433");
        QTest::newRow("one socket folder, two ports") << s("/run/pg") << s("55437,55438") << s("/run/pg,/run/pg") << s("55437,55438");
        QTest::newRow("no port") << s("db1,db2") << QString() << s("db1,db2") << s("-1");
        QTest::newRow("empty name") << s("db1,,db2") << s("5432") << QString() << s("空的服务器名");
        QTest::newRow("trailing comma") << s("db1,") << s("5432") << QString() << s("空的服务器名");
        QTest::newRow("ports mismatched") << s("db1,db2,db3") << s("5432,5433") << QString() << s("3 个服务器，Port 却有 2 个端口");
        QTest::newRow("port not a number") << s("db1,db2") << s("5432,x") << QString() << s("“x”不是 1 到 65535");
        QTest::newRow("port out of range") << s("db1") << s("70000") << QString() << s("“70000”不是 1 到 65535");
        QTest::newRow("port zero") << s("db1,db2") << s("0") << QString() << s("“0”不是 1 到 65535");
        QTest::newRow("host twice") << s("db1,db1") << s("5432") << QString() << s("同一个服务器写了两次");
        QTest::newRow("host and port twice") << s("/run/pg") << s("5432,5432") << QString() << s("同一个服务器和端口写了两次");
        QTest::newRow("blank inside a name") << s("db 1,db2") << s("5432") << QString() << s("空格、引号或反斜杠");
        QTest::newRow("reads from what") << s("db1,db2\nReadFrom=replica") << s("5432") << QString() << s("ReadFrom=replica 只能是 primary 或 standby");
        QTest::newRow("backs up from what") << s("db1,db2\nBackupFrom=2") << s("5432") << QString() << s("BackupFrom=2 只能是 primary 或 standby");
    }
    void serverList()
    {
        QFETCH(QString, dataSource);
        QFETCH(QString, port);
        QFETCH(QString, hosts);
        QFETCH(QString, ports);
        QTemporaryDir dir;
        QString text = s("[DB]\nProvider=QPSQL\nData Source=") + dataSource + s("\n");
        if (!port.isNull())
            text += s("Port=") + port + s("\n");
        writeFile(dir.filePath(s("Revudov.ini")), text.toUtf8());
        const IniFile ini(dir.filePath(s("Revudov.ini")));
        if (!hosts.isEmpty()) {
            const ConnectionSpec server = startup::serverLocation(ini);
            QCOMPARE(server.host, hosts);
            QCOMPARE(server.ports.isEmpty() ? QString::number(server.port) : server.ports, ports);
            QCOMPARE(startup::eachServer(server).size(), hosts.count(QLatin1Char(',')) + 1);
            QVERIFY(!server.analysesFromStandby && !server.backupFromStandby);
            return;
        }
        // Refused by start-up as it stands: nothing opened, the words say what to mend.
        Connections dc;
        const startup::Prepared prepared = startup::prepareDatabase(dc, ini, dir.path());
        QVERIFY(!prepared.backend);
        QCOMPARE(int(prepared.failure.kind), int(startup::FailureKind::Settings));
        QVERIFY2(prepared.failure.message.contains(ports), qPrintable(prepared.failure.message));
        QVERIFY(!dc.toolDb.isValid());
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
        Connections dc;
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
            schema::insert(db, s("objColor"), {{s("ColorCode"), s("已有")}});
        }
        Db::remove(s("check"));

        // A database that is there is never touched.
        QVERIFY(!startup::provisionServerDatabase(dc, server, dumps.path()));
        {
            Db db = Db::open(asAdmin, s("check"));
            QCOMPARE(db.scalar(s("SELECT ColorCode FROM objColor")).toString(), s("已有"));
            db.exec(s("UPDATE sysVersion SET version=?"), {schema::currentVersion - 1});
        }
        Db::remove(s("check"));
        // An older one is upgraded after its copy, also when the folder for the copy is not there yet.
        const QString notYet = dumps.filePath(s("not/yet"));
        QVERIFY(!startup::provisionServerDatabase(dc, server, notYet));
        QVERIFY(QFile::exists(QDir(notYet).filePath(server.database + QStringLiteral(".dump.v%1.bak").arg(schema::currentVersion - 1))));
        {
            Db db = Db::open(asAdmin, s("check"));
            startup::checkVersion(db);
            QCOMPARE(db.scalar(s("SELECT ColorCode FROM objColor")).toString(), s("已有"));
            db.exec(s("UPDATE sysVersion SET version=?"), {schema::currentVersion + 1});
            QVERIFY(!messageOf([&] { startup::checkVersion(db); }).isEmpty());
        }
        Db::remove(s("check"));
        QVERIFY(messageOf([&] { startup::provisionServerDatabase(dc, server, dumps.path()); }).contains(s("新")));
        dc.toolDb.execDdl(QStringLiteral("DROP DATABASE %1").arg(server.database));

        // No server there.
        ConnectionSpec nowhere = server;
        nowhere.port = 1;
        Connections other;
        QCOMPARE(messageOf([&] { startup::openServerTool(other, nowhere); }), s(texts::noServer));
    }

    void newerDatabaseRefused()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(s("qvsc.db"));
        QVERIFY(startup::provisionDatabase(s(QORVEL_IMAGE), target));
        {
            Connections dc;
            startup::openTool(dc, target);
            dc.toolDb.exec(s("UPDATE sysVersion SET version=?"), {schema::currentVersion + 1});
        }
        Connections dc;
        const QString message = messageOf([&] { startup::openTool(dc, target); });
        QVERIFY2(message.contains(s("新")) && message.contains(QDir::toNativeSeparators(target)), qPrintable(message));
    }
};

QORVEL_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
