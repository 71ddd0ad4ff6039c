// qorvel-cli run as a script runs it, against the window's own logic on the same database.
#include "analysis/Analyses.h"
#include "data/audit/Audit.h"
#include "data/export/CsvWriter.h"
#include "data/session/Session.h"
#include "demo/Factory.h"
#include "payroll/Salary.h"
#include "payroll/internal/SalaryDb.h"
#include "payroll/SalaryAnalyses.h"
#include "production/PieceWork.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <optional>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

struct Ran
{
    int status;
    QString out, err;
};

QString cliProgram() { return QDir(QCoreApplication::applicationDirPath()).filePath(s("qorvel-cli")); }

Ran finished(QProcess &p)
{
    if (!p.waitForFinished(120000))
        return {-1, {}, s("qorvel-cli did not finish")};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

Ran cli(const QStringList &args, const QString &workingFolder = {})
{
    QProcess p;
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(cliProgram(), args);
    return finished(p);
}

// qorvel-cli on a full disk: no file it writes can grow at all (the shell's file size limit, with its
// signal ignored, so that a write fails as it does on a full disk).
Ran cliOnFullDisk(const QStringList &args, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(s("/bin/sh"), QStringList{s("-c"), s("trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\""), cliProgram()} + args);
    return finished(p);
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A worker `name` with two scans and one hand record on 2026-11-30.
void addWork(const Db &db, const QString &name)
{
    const int dept = schema::insert(db, s("objDept"), {{s("deptCode"), name.left(4) + s("部")}}).toInt();
    const int staff = schema::insert(db, s("objStaff"), {{s("StaffCode"), name}, {s("DeptID"), dept}}).toInt();
    const int process = schema::insert(db, s("objProcess"), {{s("ProcessCode"), name + s("上领")}}).toInt();
    const int make = schema::insert(db, s("objMake"), {{s("MakeCode"), name.left(6) + s("-M1")}}).toInt();
    for (int step = 1; step <= 3; ++step)
        schema::insert(db, s("objMakeOrder"), {{s("MakeID"), make}, {s("PorderID"), step}, {s("ProcessID"), process},
                                      {s("price"), 0.25 * step}, {s("printt"), step < 3 ? 1 : 0}});
    const int bundle = schema::insert(db, s("datBind"), {{s("makeID"), make}, {s("BedNo"), 2}, {s("Qty"), 12}}).toInt();
    piecework::ScanDesk scans(Session{db, administratorLogin()});
    const QDate day(2026, 11, 30);
    for (int step : {1, 2})
        scans.record(staff, day, s("%1%2").arg(step, 3, 10, QLatin1Char('0')).arg(bundle, 7, 10, QLatin1Char('0')), s("1"));
    piecework::HandDesk(Session{db, administratorLogin()}).record(staff, day, make, 3, s("7"), s("1"));
}

// The cells of an .xlsx file's first sheet as the lines of a CSV: numbers rounded to the cell's own number
// of decimals, dates as YYYY-MM-DD, empty cells empty, quoted where a CSV quotes.
QStringList xlsxAsCsv(const QString &file)
{
    QProcess py;
    py.start(s("/usr/bin/python3"),
             {s("-c"), s("import sys, datetime, openpyxl\n"
                         "from decimal import Decimal, ROUND_HALF_UP\n"
                         "def text(c):\n"
                         "    v = c.value\n"
                         "    if v is None: return ''\n"
                         "    if isinstance(v, datetime.datetime): return v.date().isoformat()\n"
                         "    if isinstance(v, (int, float)):\n"
                         "        f = c.number_format\n"
                         "        if f.endswith('%'): return str(Decimal(repr(v * 100)).quantize(Decimal(1), ROUND_HALF_UP)) + '%'\n"
                         "        places = len(f.split('.')[1]) if '.' in f and f.startswith('0') else 0\n"
                         "        if f.startswith('General'):\n"
                         "            return '' if v == 0 else format(Decimal(repr(v)).normalize(), 'f')\n"
                         "        return str(Decimal(repr(v)).quantize(Decimal(1).scaleb(-places), ROUND_HALF_UP))\n"
                         "    return str(v)\n"
                         "import csv\n"
                         "w = csv.writer(sys.stdout, lineterminator='\\n')\n"
                         "for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows():\n"
                         "    w.writerow([text(c) for c in row])\n"),
              file});
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        qWarning("%s", py.readAllStandardError().constData());
    return QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray expectedList(const Db &db, const QString &name, bool scans)
{
    const int staff = db.scalar(s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {name}).toInt();
    csv::Options options;
    options.isoDates = true;
    // The columns the window hides (the hand list's order id, who entered each record) are left out.
    if (scans) {
        piecework::ScanDesk desk(Session{db, administratorLogin()});
        options.hiddenColumns = desk.hiddenColumns();
        return csv::encode(desk.list(staff, QDate(2026, 11, 30)), options);
    }
    piecework::HandDesk desk(Session{db, administratorLogin()});
    options.hiddenColumns = desk.hiddenColumns();
    return csv::encode(desk.list(staff, QDate(2026, 11, 30)), options);
}
} // namespace

class TestCli : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_figures; // of the first engine's generated workshop

    // The database a test works on and the options that lead qorvel-cli to it: the embedded file, or the
    // server's application database (provided by a first run of the command line, which finds no worker
    // named `name`).
    std::pair<std::optional<Db>, QStringList> target(const QString &backend, const QString &name, const QString &connection)
    {
        std::optional<Db> opened;
        QStringList where;
        if (backend == QLatin1String("postgres")) {
            const QString ini = m_dir.filePath(s("Revudov.ini"));
            QFile f(ini);
            if (f.open(QIODevice::WriteOnly))
                f.write(QStringLiteral("[DB]\nProvider=QPSQL\nData Source=%1\nPort=%2\n")
                            .arg(qEnvironmentVariable("QORVEL_PG_HOST"), qEnvironmentVariable("QORVEL_PG_PORT"))
                            .toUtf8());
            f.close();
            where = {s("--ini"), ini};
            const Ran first = cli(where + QStringList{s("report"), s("scanlist"), s("--staff"), name, s("--date"),
                                                      s("2026-11-30"), s("--csv"), m_dir.filePath(s("none.csv"))});
            if (first.status != 1 || !first.err.contains(s("没有名叫“%1”的员工").arg(name)))
                qWarning("first run: %d %s", first.status, qPrintable(first.err));
            ConnectionSpec at;
            at.engine = Dialect::Engine::Postgres;
            at.host = qEnvironmentVariable("QORVEL_PG_HOST");
            at.port = qEnvironmentVariable("QORVEL_PG_PORT").toInt();
            at.database = s("qvsc");
            opened = Db::open(at, connection);
        } else {
            opened = createTestDatabase(backend, m_dir.path(), connection);
            where = {s("--db"), opened->databaseFile()};
        }
        return {opened, where};
    }

    static QString uniqueName()
    {
        // A name of its own, for a server database that other runs may have filled before.
        return s("王") + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    }

    // The span's months get salary items that the payroll accepts (November 2026 only: 30 days up to its
    // last day); the month's generation then gives every active worker a row whose figures follow them.
    static void checkSalary(const Db &db, int year, int month)
    {
        QCOMPARE(db.scalar(s("SELECT count(DISTINCT 12*year+month) FROM defItem WHERE 12*year+month > ?"),
                           {payroll::baseMonthKey}).toInt(), 1);
        const QList<payroll::Item> items = payroll::monthItems(db, year, month);
        QCOMPARE(items.size(), payroll::itemCodes().size());
        QHash<QString, payroll::Item> byCode;
        for (const payroll::Item &i : items)
            byCode.insert(i.code, i);
        for (const char *code : {"A01", "A02", "A03", "B00", "B01", "B02", "B04", "B10", "B11", "B12", "B13", "B15"})
            QVERIFY2(!byCode.value(s(code)).name.isEmpty(), code);
        QCOMPARE(byCode.value(s("B10")).name, s("应发工资"));
        QCOMPARE(byCode.value(s("B15")).name, s("实发工资"));
        QCOMPARE(byCode.value(s("A01")).expression, s("25")); // the working days of November 2026 (five Sundays)
        payroll::checkMonth(items);

        // One worker's row was saved from the grid before (attendance, two days' leave, ten hours' overtime
        // and nothing else): the generation keeps what was entered and works out his formulas over it.
        const int onLeave = db.scalar(s("SELECT min(StaffID) FROM objStaff WHERE Firedd = 0")).toInt();
        db.run(s("INSERT INTO datSalary (year, month, staffID, A01, A02, A03, changedd) VALUES (?, ?, ?, 23, 2, 10, 1)"),
               {year, month, onLeave});
        payroll::generateMonth(db, year, month);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datSalary WHERE year=? AND month=?"), {year, month}).toInt(),
                 db.scalar(s("SELECT count(*) FROM objStaff WHERE Firedd = 0")).toInt());

        const QDate first(year, month, 1), last = first.addMonths(1).addDays(-1);
        QSqlQuery q = db.exec(s("SELECT d.staffID, A01, A02, A03, B00, B01, B02, B03, B04, B05, B10, B11, B12, B13, B15, "
                                "COALESCE((SELECT sum(money) FROM datScan c WHERE c.staffID = d.staffID AND c.dateD BETWEEN ? AND ?), 0) "
                                "+ COALESCE((SELECT sum(money) FROM datHand h WHERE h.staffID = d.staffID AND h.dateD BETWEEN ? AND ?), 0) "
                                "FROM datSalary d WHERE year=? AND month=? ORDER BY d.staffID"),
                              {first, last, first, last, year, month});
        const auto near = [](double a, double b) { return qAbs(a - b) < 0.005; };
        const auto round2 = [](double v) { return std::round(v * 100) / 100; };
        int rows = 0, paid = 0, bonuses = 0;
        while (q.next()) {
            ++rows;
            const auto v = [&](int i) { return q.value(i).toDouble(); };
            const double a01 = v(1), a02 = v(2), a03 = v(3), b00 = v(4), b10 = v(10), b11 = v(11), b12 = v(12), b13 = v(13);
            const QString who = s("staff %1: ").arg(q.value(0).toInt());
            const bool saved = q.value(0).toInt() == onLeave;
            QVERIFY2(near(a01, saved ? 23 : 25) && near(a02, saved ? 2 : 0) && near(a03, saved ? 10 : 0), qPrintable(who + s("A items")));
            QVERIFY2(near(b00, v(15)), qPrintable(who + s("B00 %1, piece work %2").arg(b00).arg(v(15))));
            QVERIFY2(near(v(5), round2(a03 * 12.5)), qPrintable(who + s("B01")));
            QVERIFY2(near(v(6), a02 == 0 ? 100 : 0), qPrintable(who + s("B02")));
            // Defaults (B03, B05) reach only rows never saved from the grid; formulas reach every row.
            QVERIFY2(near(v(7), saved ? 0 : 150) && near(v(8), round2(a02 * 30)) && near(v(9), saved ? 0 : 80),
                     qPrintable(who + s("B03..B05")));
            QVERIFY2(near(b10, b00 + v(5) + v(6) + v(7)), qPrintable(who + s("B10")));
            QVERIFY2(near(b11, b10 > 0 ? 180 : 0), qPrintable(who + s("B11")));
            QVERIFY2(near(b12, b10 - b11 > 5000 ? round2((b10 - b11 - 5000) * 0.03) : 0), qPrintable(who + s("B12")));
            QVERIFY2(near(b13, v(8) + v(9) + b11 + b12), qPrintable(who + s("B13")));
            QVERIFY2(near(v(14), b10 - b13), qPrintable(who + s("B15")));
            paid += b00 > 0 ? 1 : 0;
            bonuses += v(6) > 0 ? 1 : 0;
        }
        QVERIFY(rows > 30);
        QVERIFY2(paid > rows / 2, "most workers have piece pay in the month"); // sewers by scans, finishers by hand
        QCOMPARE(bonuses, rows - 1);
    }

private slots:
    // audit verify says the log is whole, or where it breaks (exit 1); report audit writes the entries the
    // options choose; an unknown kind is refused with its name.
    void auditFromTheCommandLine_data() { addBackendRows(); }
    void auditFromTheCommandLine()
    {
        QFETCH(QString, backend);
        auto [db, where] = target(backend, uniqueName(), s("cliaudit"));
        const struct Closer { ~Closer() { Db::remove(s("cliaudit")); } } closer;
        const qint64 first = audit::appendAlone(*db, s("dbo"), {s("backup"), s("甲")});
        audit::appendAlone(*db, s("dbo"), {s("backup"), s("乙")});
        Ran ran = cli(where + QStringList{s("audit"), s("verify")});
        QVERIFY2(ran.status == 0 && ran.out.contains(s("操作记录完整")), qPrintable(ran.err + ran.out));

        const QString file = m_dir.filePath(backend + s("-audit.csv"));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        ran = cli(where + QStringList{s("report"), s("audit"), s("--from"), today, s("--to"), today, s("--kind"), s("backup"),
                                      s("--user"), s("dbo"), s("--csv"), file});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        const QStringList lines = QString::fromUtf8(readAll(file)).split(s("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), s("序号,时间,用户,来源,操作,对象,工资变动,内容"));
        QVERIFY(lines.filter(s(",备份,甲,")).size() == 1 && lines.filter(s(",备份,乙,")).size() == 1);
        ran = cli(where + QStringList{s("report"), s("audit"), s("--from"), today, s("--to"), today, s("--kind"), s("foo"),
                                      s("--csv"), file});
        QVERIFY(ran.status == 1 && ran.err.contains(s("没有“foo”这类操作")));

        // An entry changed behind the program's back is found, by its number; put back, the log is whole.
        db->run(s("UPDATE sysAudit SET target = ? WHERE auditID = ?"), {s("丙"), first});
        ran = cli(where + QStringList{s("audit"), s("verify")});
        QVERIFY2(ran.status == 1 && ran.err.contains(s("在第%1条处断开").arg(first)), qPrintable(ran.err + ran.out));
        db->run(s("UPDATE sysAudit SET target = ? WHERE auditID = ?"), {s("甲"), first});
        QCOMPARE(cli(where + QStringList{s("audit"), s("verify")}).status, 0);
    }

    // The day's lists as the windows show them, on the embedded file and on the server.
    void listsAsTheWindowsShowThem_data() { addBackendRows(); }
    void listsAsTheWindowsShowThem()
    {
        QFETCH(QString, backend);
        const QString name = uniqueName();
        auto [opened, where] = target(backend, name, s("cli-lists"));
        const Db &db = *opened;
        addWork(db, name);
        for (const bool scans : {true, false}) {
            const QString out = m_dir.filePath(s("%1-%2.csv").arg(backend, scans ? s("scan") : s("hand")));
            const Ran ran = cli(where + QStringList{s("report"), scans ? s("scanlist") : s("handlist"), s("--staff"), name,
                                                    s("--date"), s("2026-11-30"), s("--csv"), out});
            QVERIFY2(ran.status == 0, qPrintable(ran.err));
            QCOMPARE(readAll(out), expectedList(db, name, scans));
        }
        QVERIFY(readAll(m_dir.filePath(backend + s("-scan.csv"))).contains("0.2500"));

        // The scan view holds the worker's two scans with their carried amounts.
        const QString viewFile = m_dir.filePath(backend + s("-view.csv"));
        const Ran ran = cli(where + QStringList{s("view"), s("vwList"), s("--csv"), viewFile});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        const QStringList lines = QString::fromUtf8(readAll(viewFile)).split(s("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), s("MakeCode,StyleCode,PorderID,ProcessCode,BedNo,bindID,ColorCode,sizeCode,Qty,price,rate,money,"
                                  "staffID,dateD,makeID"));
        const QStringList mine = lines.filter(name + s("-M1,"));
        QCOMPARE(mine.size(), 2);
        QVERIFY2(mine.first().contains(s(",12,0.2500,1.00,3.00,")) && mine.first().contains(s(",2026-11-30,")), qPrintable(mine.first()));
    }

    // An import with a refused row writes nothing and exits 1; --skip-refused writes the rest; --dry-run
    // nothing; --csv holds every row's verdict.
    void importFromCommandLine_data() { addBackendRows(); }
    void importFromCommandLine()
    {
        QFETCH(QString, backend);
        const QString name = uniqueName();
        auto [opened, where] = target(backend, name, s("cli-import"));
        const Db &db = *opened;
        const QString file = m_dir.filePath(backend + s("-dept.csv")), verdicts = m_dir.filePath(backend + s("-verdicts.csv"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(s("部门,小组数\n%1甲,2\n%1乙,二\n").arg(name).toUtf8());
        f.close();
        const auto count = [&] { return db.scalar(s("SELECT count(*) FROM objDept WHERE deptCode LIKE ?"), {name + s("%")}).toInt(); };
        Ran ran = cli(where + QStringList{s("import"), s("registers"), file, s("--csv"), verdicts});
        QCOMPARE(ran.status, 1);
        QVERIFY2(ran.err.contains(s("有1行被拒绝，没有导入任何内容")), qPrintable(ran.err));
        QVERIFY2(ran.out.contains(s("第3行\t拒绝\t%1乙\t“小组数”不是整数：二").arg(name)), qPrintable(ran.out));
        QCOMPARE(QString::fromUtf8(readAll(verdicts)),
                 s("行,内容,结果,说明\r\n2,%1甲,新增,\r\n3,%1乙,拒绝,“小组数”不是整数：二\r\n").arg(name));
        QCOMPARE(count(), 0);
        ran = cli(where + QStringList{s("import"), s("registers"), file, s("--skip-refused"), s("--dry-run")});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        QCOMPARE(count(), 0);
        ran = cli(where + QStringList{s("import"), s("registers"), file, s("--skip-refused")});
        QVERIFY2(ran.status == 0 && ran.out.contains(s("已导入")), qPrintable(ran.err));
        QCOMPARE(count(), 1);
        // A file that cannot be read is refused before any login.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04broken");
        f.close();
        QFile::rename(file, file + s(".xlsx"));
        ran = cli(where + QStringList{s("import"), s("staff"), file + s(".xlsx")});
        QCOMPARE(ran.status, 1);
        QVERIFY2(ran.err.contains(s("不是完好的 .xlsx 工作簿")), qPrintable(ran.err));
    }

    // The month's salary sheet generated, listed and analysed from the command line, as the windows do.
    void payrollFromCommandLine_data() { addBackendRows(); }
    void payrollFromCommandLine()
    {
        QFETCH(QString, backend);
        const QString name = uniqueName();
        auto [opened, where] = target(backend, name, s("cli-payroll"));
        const Db &db = *opened;
        addWork(db, name);
        // A month without items is not generated; the refusal says how to make them, and the command it
        // names makes them.
        db.run(s("DELETE FROM defItem WHERE year=? AND month=?"), {2026, 11});
        Ran ran = cli(where + QStringList{s("payroll"), s("generate"), s("2026"), s("11")});
        QCOMPARE(ran.status, 1);
        QVERIFY2(ran.err.contains(s("payroll copy-items 2026 11")), qPrintable(ran.err));
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datSalary WHERE year=2026 AND month=11")).toInt(), 0);
        ran = cli(where + QStringList{s("payroll"), s("copy-items"), s("2026"), s("11")});
        QVERIFY2(ran.status == 0 && ran.out.contains(s("复制到2026年11月")), qPrintable(ran.out + ran.err));
        QCOMPARE(payroll::monthItems(db, 2026, 11).size(), payroll::itemCodes().size());
        ran = cli(where + QStringList{s("payroll"), s("generate"), s("2026"), s("11")});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        const int staff = db.scalar(s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {name}).toInt();
        // 2 scans of 12 pieces at 0.25 and 0.50, 7 hand pieces at 0.75.
        QCOMPARE(db.scalar(s("SELECT B00 FROM datSalary WHERE year=2026 AND month=11 AND staffID=?"), {staff}).toDouble(), 14.25);

        const QString sheet = m_dir.filePath(backend + s("-salary.csv")), sums = m_dir.filePath(backend + s("-sums.csv"));
        ran = cli(where + QStringList{s("report"), s("salary"), s("--year"), s("2026"), s("--month"), s("11"), s("--csv"), sheet,
                                      s("--sum-csv"), sums});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        const QStringList lines = QString::fromUtf8(readAll(sheet)).split(s("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(lines.first().startsWith(s("工号姓名,")));
        const QStringList mine = lines.filter(name);
        QCOMPARE(mine.size(), 1);
        QVERIFY2(mine.first().contains(s(",14.25,")), qPrintable(mine.first()));
        QVERIFY(QString::fromUtf8(readAll(sums)).contains(s("合计,")));
        // The sheet as the window shows it, cell by cell: the action's table, its sum row last.
        csv::Options sheetOptions;
        sheetOptions.isoDates = true;
        QCOMPARE(readAll(sheet), csv::encode(payroll::salarySheet(db, 2026, 11), sheetOptions));
        QVERIFY(lines.last().startsWith(s("合计,")));

        const QList<payroll::Item> items = payroll::monthItems(db, 2026, 11);
        QString b00;
        for (const payroll::Item &i : items)
            if (i.code == QLatin1String("B00"))
                b00 = i.name;
        const QString bands = m_dir.filePath(backend + s("-bands.csv"));
        ran = cli(where + QStringList{s("report"), s("sgrade"), s("--year"), s("2026"), s("--month"), s("11"), s("--item"), b00,
                                      s("--csv"), bands});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        csv::Options options;
        options.isoDates = true;
        options.hiddenColumns = {s("colOrder")};
        QCOMPARE(readAll(bands), csv::encode(payroll::gradeBands(db, 2026, 11, s("B00")), options));
        ran = cli(where + QStringList{s("report"), s("sgroup"), s("--year"), s("2026"), s("--month"), s("11"), s("--item"), s("无此项"),
                                      s("--csv"), bands});
        QCOMPARE(ran.status, 1); // a name the database does not hold: refused, not a wrong command line
        QVERIFY(ran.err.contains(s("没有名为“无此项”的工资项目")));
    }

    // The print commands write the pages the windows print: tickets whose barcodes scan back and whose
    // text can be searched, the marked slips in the sheet's order; nothing to print is refused, no file.
    void printFromCommandLine_data() { addBackendRows(); }
    void printFromCommandLine()
    {
        QFETCH(QString, backend);
        const QString name = uniqueName();
        auto [opened, where] = target(backend, name, s("cli-print"));
        const Db &db = *opened;
        addWork(db, name);
        const qint64 bundle = db.scalar(s("SELECT max(BindID) FROM datBind")).toLongLong();
        const QString tickets = m_dir.filePath(backend + s("-tickets.pdf"));
        Ran ran = cli(where + QStringList{s("print"), s("tickets"), s("--from"), QString::number(bundle), s("--to"),
                                          QString::number(bundle), s("--pdf"), tickets});
        QVERIFY2(ran.status == 0 && ran.err.isEmpty(), qPrintable(ran.err));
        QProcess p;
        p.start(s("pdftoppm"), {s("-r"), s("300"), s("-png"), tickets, m_dir.filePath(backend + s("-t"))});
        QVERIFY(p.waitForFinished(60000));
        p.start(s("zbarimg"), {s("-q"), s("--nodbus"), m_dir.filePath(backend + s("-t-1.png"))});
        QVERIFY(p.waitForFinished(60000));
        QStringList read = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        read.sort();
        const QString number = QStringLiteral("%1").arg(bundle, 7, 10, QLatin1Char('0'));
        QCOMPARE(read, (QStringList{s("CODE-128:001") + number, s("CODE-128:002") + number})); // the steps with tickets
        p.start(s("pdftotext"), {tickets, s("-")});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains(name + s("上领")));

        payroll::copyLastSettings(db, 2026, 11);
        payroll::generateMonth(db, 2026, 11);
        const QString slips = m_dir.filePath(backend + s("-slips.pdf"));
        const QStringList printSlips = where + QStringList{s("print"), s("slips"), s("--year"), s("2026"), s("--month"), s("11"), s("--pdf"), slips};
        db.run(s("UPDATE datSalary SET temprintt=0 WHERE year=2026 AND month=11"));
        ran = cli(printSlips);
        QCOMPARE(ran.status, 1);
        QVERIFY2(ran.err.contains(s("没有标记打印的工资条")), qPrintable(ran.err));
        QVERIFY(!QFile::exists(slips));
        db.run(s("UPDATE datSalary SET temprintt=1 WHERE year=2026 AND month=11 AND staffID=(SELECT StaffID FROM objStaff WHERE StaffCode=?)"), {name});
        ran = cli(printSlips);
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        p.start(s("pdftotext"), {slips, s("-")});
        QVERIFY(p.waitForFinished(60000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(text.contains(name) && text.contains(s("14.25")), qPrintable(text)); // B00 as on the sheet

        ran = cli(where + QStringList{s("print"), s("tickets"), s("--from"), s("+1"), s("--to"), s("2"), s("--pdf"), tickets});
        QCOMPARE(ran.status, 2);
    }

    // Each analysis from the command line gives what the window's logic gives on the same database.
    void analysesAsTheWindowsShowThem_data() { addBackendRows(); }
    void analysesAsTheWindowsShowThem()
    {
        QFETCH(QString, backend);
        const QString name = uniqueName();
        // (Not a structured binding: a lambda below captures the arguments, which clang 14 refuses for one.)
        const auto [opened, whereTo] = target(backend, name, s("cli-analyses"));
        const QStringList where = whereTo;
        const Db &db = *opened;
        addWork(db, name);
        const QString order = name.left(6) + s("-M1");
        const int make = db.scalar(s("SELECT MakeID FROM objMake WHERE MakeCode = ?"), {order}).toInt();
        const int staff = db.scalar(s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {name}).toInt();
        const QDate from(2026, 11, 1), to(2026, 11, 30);
        analysis::Dimensions byWorker;
        byWorker.staff = true;
        const struct
        {
            QStringList args;
            ResultTable expected;
        } cases[] = {
            {{s("day"), s("--date"), s("2026-11-30")}, analysis::dailyOutput(db, to)},
            {{s("progress"), s("--order"), order, s("--tab"), s("process")}, analysis::progressProcess(db, make, QDate::currentDate())},
            {{s("progress"), s("--open")}, analysis::forecastTable(analysis::openOrderForecasts(db, QDate::currentDate()))},
            {{s("balance"), s("--order"), order, s("--whole")}, analysis::balance(db, make, std::nullopt)},
            {{s("monthday"), s("--year"), s("2026"), s("--month"), s("11"), s("--staff"), name}, analysis::monthDetail(db, staff, 2026, 11)},
            {{s("ability"), s("--from"), s("2026-11-01"), s("--to"), s("2026-11-30")}, analysis::ability(db, from, to)},
            {{s("compare"), s("--from"), s("2026-11-01"), s("--to"), s("2026-11-30"), s("--staff"), name},
             analysis::compare(db, from, to, {staff, 0, 0, 0}, {name, {}, {}, {}})},
            {{s("free"), s("--from"), s("2026-11-01"), s("--to"), s("2026-11-30"), s("--by"), s("工号")},
             analysis::freeStatistics(db, from, to, byWorker).exported()},
            {{s("exceptions"), s("--from"), s("2026-11-01"), s("--to"), s("2026-11-30")}, analysis::exceptions(db, from, to)},
        };
        csv::Options options;
        options.isoDates = true;
        for (const auto &c : cases) {
            const QString out = m_dir.filePath(s("%1-%2.csv").arg(backend, c.args.first()));
            const QString sheet = m_dir.filePath(s("%1-%2.xlsx").arg(backend, c.args.first()));
            const Ran ran = cli(where + QStringList{s("report")} + c.args + QStringList{s("--csv"), out, s("--xlsx"), sheet});
            QVERIFY2(ran.status == 0, qPrintable(c.args.first() + s(": ") + ran.err));
            QCOMPARE(readAll(out), csv::encode(c.expected, options));
            // The export holds the same cells as the CSV (numbers as numbers, shown to the same decimals).
            QString csvText = QString::fromUtf8(readAll(out));
            if (csvText.startsWith(QChar(0xfeff)))
                csvText.remove(0, 1);
            QCOMPARE(xlsxAsCsv(sheet), csvText.split(s("\r\n"), Qt::SkipEmptyParts));
        }
        QVERIFY(readAll(m_dir.filePath(backend + s("-monthday.csv"))).contains(name.left(6).toUtf8()));
        // Work on the range's last day counts (2 scans and a hand record, 14.25), and not once the range
        // ends the day before.
        const auto abilityOf = [&](const QString &last) {
            const QString out = m_dir.filePath(s("%1-ability-%2.csv").arg(backend, last));
            const Ran ran = cli(where + QStringList{s("report"), s("ability"), s("--from"), s("2026-11-01"), s("--to"), last,
                                                    s("--csv"), out});
            const QStringList mine = QString::fromUtf8(readAll(out)).split(s("\r\n")).filter(name + s(","));
            return ran.status == 0 && mine.size() == 1 ? mine.first().section(QLatin1Char(','), 3, 3) : s("failed: ") + ran.err;
        };
        QCOMPARE(abilityOf(s("2026-11-30")), s("14.25"));
        QCOMPARE(abilityOf(s("2026-11-29")), QString());
        // Every analysis with a range refuses a reversed one with the window's message; the range with no
        // work has empty sums under the free statistics, as in the window.
        for (const char *report : {"ability", "compare", "free", "exceptions"}) {
            QStringList args{s("report"), s(report), s("--from"), s("2026-11-30"), s("--to"), s("2026-11-01"), s("--csv"),
                             m_dir.filePath(s("x.csv"))};
            if (QLatin1String(report) == QLatin1String("compare"))
                args << s("--staff") << name;
            const Ran reversed = cli(where + args);
            QCOMPARE(reversed.status, 1);
            QVERIFY2(reversed.err.contains(s("结束日期早于开始日期")), qPrintable(s(report) + s(": ") + reversed.err));
        }
        const QString emptySums = m_dir.filePath(backend + s("-empty-sums.csv"));
        const Ran empty = cli(where + QStringList{s("report"), s("free"), s("--from"), s("2001-01-01"), s("--to"), s("2001-01-31"),
                                                  s("--sum-csv"), emptySums});
        QVERIFY2(empty.status == 0, qPrintable(empty.err));
        QCOMPARE(QString::fromUtf8(readAll(emptySums)).split(s("\r\n")).value(1), s("0,,"));
        // A closed order is refused as the window's picker leaves it out, saying why.
        db.run(s("UPDATE objMake SET stopp=1 WHERE MakeID=?"), {make});
        const Ran closed = cli(where + QStringList{s("report"), s("progress"), s("--order"), order, s("--tab"), s("工序"), s("--csv"),
                                                   m_dir.filePath(s("x.csv"))});
        QCOMPARE(closed.status, 1);
        QVERIFY2(closed.err.contains(s("已经完成")), qPrintable(closed.err));
        db.run(s("UPDATE objMake SET stopp=0 WHERE MakeID=?"), {make});
    }

    // One totals rule for every report: its CSV and .xlsx end with the 合计 row its window shows (in the grid
    // or apart from it), none where the window shows none; --sum-csv gives the totals shown apart alone.
    void everyReportCarriesTheWindowsTotals_data() { addBackendRows(); }
    void everyReportCarriesTheWindowsTotals()
    {
        QFETCH(QString, backend);
        const QString name = uniqueName();
        const auto [opened, whereTo] = target(backend, name, s("cli-totals"));
        const QStringList where = whereTo;
        const Db &db = *opened;
        addWork(db, name);
        if (payroll::monthItems(db, 2026, 11).isEmpty())
            payroll::copyLastSettings(db, 2026, 11);
        payroll::generateMonth(db, 2026, 11);
        const QString order = name.left(6) + s("-M1");
        const int make = db.scalar(s("SELECT MakeID FROM objMake WHERE MakeCode = ?"), {order}).toInt();
        const int staff = db.scalar(s("SELECT StaffID FROM objStaff WHERE StaffCode = ?"), {name}).toInt();
        const QDate from(2026, 11, 1), to(2026, 11, 30);
        const Session session{db, administratorLogin()};
        piecework::ScanDesk scans(session);
        piecework::HandDesk hand(session);
        analysis::Dimensions byWorker, byNothing;
        byWorker.staff = true;
        const analysis::FreeResult free = analysis::freeStatistics(db, from, to, byWorker);
        QString b00;
        for (const payroll::Item &i : payroll::monthItems(db, 2026, 11))
            if (i.code == QLatin1String("B00"))
                b00 = i.name;
        const QStringList range{s("--from"), s("2026-11-01"), s("--to"), s("2026-11-30")};
        const QStringList month{s("--year"), s("2026"), s("--month"), s("11")};
        // Each report, the table as its window shows and exports it (the columns the core hides left out),
        // and the label its 合计 row starts with (none: the window shows no totals).
        const struct
        {
            QStringList args;
            ResultTable expected;
            QStringList hidden;
            const char *totals;
        } cases[] = {
            {{s("scanlist"), s("--staff"), name, s("--date"), s("2026-11-30")}, scans.list(staff, to), scans.hiddenColumns(), "合计："},
            {{s("handlist"), s("--staff"), name, s("--date"), s("2026-11-30")}, hand.list(staff, to), hand.hiddenColumns(), "合计："},
            {QStringList{s("monthday"), s("--staff"), name} + month, analysis::monthDetail(db, staff, 2026, 11), {}, ",合计："},
            {QStringList{s("compare"), s("--staff"), name} + range, analysis::compare(db, from, to, {staff, 0, 0, 0}, {name, {}, {}, {}}),
             {}, ",合计"},
            {QStringList{s("free"), s("--by"), s("工号")} + range, free.exported(), {}, "合计,"},
            {QStringList{s("free")} + range, analysis::freeStatistics(db, from, to, byNothing).exported(), {}, ""},
            {QStringList{s("salary")} + month, payroll::salarySheet(db, 2026, 11), {}, "合计,"},
            {{s("day"), s("--date"), s("2026-11-30")}, analysis::dailyOutput(db, to), {}, nullptr},
            {{s("progress"), s("--order"), order, s("--tab"), s("cut")}, analysis::progressCut(db, make), {}, nullptr},
            {{s("balance"), s("--order"), order, s("--date"), s("2026-11-30")}, analysis::balance(db, make, to), {}, nullptr},
            {QStringList{s("ability")} + range, analysis::ability(db, from, to), {}, nullptr},
            {QStringList{s("exceptions")} + range, analysis::exceptions(db, from, to), {}, nullptr},
            {QStringList{s("sgrade"), s("--item"), b00} + month, payroll::gradeBands(db, 2026, 11, s("B00")), payroll::gradeBandsHidden(),
             nullptr},
            {QStringList{s("sgroup"), s("--item"), b00} + month, payroll::groupAverages(db, 2026, 11, s("B00")), {}, nullptr},
        };
        const auto lines = [](const QString &file) {
            QString text = QString::fromUtf8(readAll(file));
            if (text.startsWith(QChar(0xfeff)))
                text.remove(0, 1);
            return text.split(s("\r\n"), Qt::SkipEmptyParts);
        };
        int i = 0;
        for (const auto &c : cases) {
            const QString what = c.args.join(QLatin1Char(' '));
            const QString out = m_dir.filePath(s("%1-totals-%2.csv").arg(backend).arg(++i));
            const QString sheet = m_dir.filePath(s("%1-totals-%2.xlsx").arg(backend).arg(i));
            const Ran ran = cli(where + QStringList{s("report")} + c.args + QStringList{s("--csv"), out, s("--xlsx"), sheet});
            QVERIFY2(ran.status == 0, qPrintable(what + s(": ") + ran.err));
            csv::Options options;
            options.isoDates = true;
            options.hiddenColumns = c.hidden;
            QVERIFY2(readAll(out) == csv::encode(c.expected, options), qPrintable(what));
            QVERIFY2(c.expected.hasTotals() == (c.totals != nullptr), qPrintable(what));
            const QStringList written = lines(out);
            if (c.totals)
                QVERIFY2(written.last().startsWith(s(c.totals)), qPrintable(what + s(": ") + written.last()));
            // The spreadsheet ends as the CSV does.
            const QString lastCells = xlsxAsCsv(sheet).value(written.size() - 1);
            QVERIFY2(lastCells == written.last(), qPrintable(what + s(": ") + lastCells + s(" | ") + written.last()));
        }
        // Free statistics' last row holds the sums of the line under the window's grid, which --sum-csv gives
        // alone; the salary sheet's --sum-csv holds its last row alone.
        const QString freeFile = m_dir.filePath(backend + s("-totals-free.csv")), freeSums = m_dir.filePath(backend + s("-totals-free-sums.csv"));
        Ran ran = cli(where + QStringList{s("report"), s("free"), s("--by"), s("工号")} + range +
                      QStringList{s("--csv"), freeFile, s("--sum-csv"), freeSums});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        const ResultTable summary = free.summary();
        QCOMPARE(lines(freeSums).value(1), s("%1,%2,%3").arg(summary.text(0, 0), summary.text(0, 1), summary.text(0, 2)));
        QCOMPARE(lines(freeFile).last(), s("合计,%1,%2").arg(summary.text(0, 1), summary.text(0, 2)));
        const QString sheetFile = m_dir.filePath(backend + s("-totals-salary.csv")), sheetSums = m_dir.filePath(backend + s("-totals-salary-sums.csv"));
        ran = cli(where + QStringList{s("report"), s("salary")} + month + QStringList{s("--csv"), sheetFile, s("--sum-csv"), sheetSums});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        QCOMPARE(lines(sheetSums).size(), 2);
        QCOMPARE(lines(sheetSums).last(), lines(sheetFile).last());
    }

    // The generated workshop is the same on both engines: the same records and the same money.
    void generatedFactory_data() { addBackendRows(); }
    void generatedFactory()
    {
        QFETCH(QString, backend);
        const Db db = createTestDatabase(backend, m_dir.path(), s("factory"));
        const factory::Summary done = factory::generate(Session{db, administratorLogin()}, factory::small(), QDate(2026, 11, 30));
        QCOMPARE(done.bundles, 1200);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datScan")).toLongLong(), done.scans);
        QCOMPARE(db.scalar(s("SELECT count(*) FROM objStaff WHERE Firedd = 1")).toInt(), 3);
        // Every scan carries its amount; a few tickets are claimed twice.
        QCOMPARE(db.scalar(s("SELECT count(*) FROM datScan WHERE money IS NULL")).toInt(), 0);
        QVERIFY(db.scalar(s("SELECT count(*) FROM (SELECT bindID, PorderID FROM datScan GROUP BY bindID, PorderID "
                            "HAVING count(*) > 1) twice")).toInt() > 0);
        const QString figures = s("%1 scans, %2 hand, %3").arg(done.scans).arg(done.handRecords)
                                    .arg(db.scalar(s("SELECT round(sum(money), 2) FROM datScan")).toDouble(), 0, 'f', 2);
        if (m_figures.isEmpty())
            m_figures = figures;
        QCOMPARE(figures, m_figures);
        QVERIFY_THROWS_EXCEPTION(DbError, factory::generate(Session{db, administratorLogin()}, factory::small(), QDate(2026, 11, 30)));
        checkSalary(db, 2026, 11);
    }

    // The demo folder opens on a salary sheet of its last month.
    void demoFolder()
    {
        const QString folder = m_dir.filePath(s("demo"));
        const Ran ran = cli({s("demo"), folder, s("--last-day"), s("2026-11-30")});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(s("Revudov.ini"))));
        ConnectionSpec at;
        at.database = QDir(folder).filePath(s("qvsc.db"));
        {
            const Db db = Db::open(at, s("demo"));
            QCOMPARE(db.scalar(s("SELECT count(*) FROM datSalary WHERE year=2026 AND month=11 AND B15 <> 0")).toInt(),
                     db.scalar(s("SELECT count(*) FROM objStaff WHERE Firedd = 0")).toInt());
        }
        Db::remove(s("demo"));
        // A second demo never goes into a folder that has one.
        QCOMPARE(cli({s("demo"), folder}).status, 1);
        // An empty name is no folder (it would be the current one).
        QCOMPARE(cli({s("demo"), QString()}).status, 2);
    }

    // A demo into a folder on a full disk fails with its reason, its Revudov.ini not written. Nothing is left
    // that would lead a start elsewhere (an empty Revudov.ini means the per-user database), and the per-user
    // folders stay untouched.
    void demoOnFullDisk()
    {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(s("HOME"), home.path());
        environment.insert(s("XDG_DATA_HOME"), home.filePath(s("data")));
        environment.insert(s("XDG_CONFIG_HOME"), home.filePath(s("config")));
        const QString folder = m_dir.filePath(s("full-demo"));
        const Ran ran = cliOnFullDisk({s("demo"), folder, s("--last-day"), s("2026-11-30")}, environment);
        QCOMPARE(ran.status, 1);
        const QString ini = QDir(folder).filePath(s("Revudov.ini"));
        QVERIFY2(ran.err.contains(ini) && ran.err.contains(s("磁盘")), qPrintable(ran.err));
        QVERIFY2(!ran.out.contains(s("演示数据已就绪")), qPrintable(ran.out));
        QVERIFY(!QFileInfo::exists(ini));
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // Short exports on a full disk: each is refused, naming its file, and an earlier export of that name stays
    // as it was. (The test keeps the embedded database open, so reading it needs no new file beside it.)
    void exportsOnFullDisk_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QStringList>("command");
        for (const QString &backend : configuredBackends()) {
            QTest::addRow("%s report day", qPrintable(backend))
                << backend << QStringList{s("report"), s("day"), s("--date"), s("2026-11-30"), s("--csv")};
            QTest::addRow("%s report salary", qPrintable(backend))
                << backend << QStringList{s("report"), s("salary"), s("--year"), s("2026"), s("--month"), s("11"), s("--csv")};
            QTest::addRow("%s salary sum", qPrintable(backend))
                << backend << QStringList{s("report"), s("salary"), s("--year"), s("2026"), s("--month"), s("11"), s("--sum-csv")};
            QTest::addRow("%s station list", qPrintable(backend)) << backend << QStringList{s("station"), s("list"), s("--csv")};
        }
    }
    void exportsOnFullDisk()
    {
        QFETCH(QString, backend);
        QFETCH(QStringList, command);
        static int run = 0;
        auto [opened, where] = target(backend, uniqueName(), s("cli-full-%1").arg(++run));
        const QString file = m_dir.filePath(s("full.csv"));
        const QByteArray earlier = "an earlier export\r\n";
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(earlier) == earlier.size());
        }
        const Ran ran = cliOnFullDisk(where + command + QStringList{file});
        QCOMPARE(ran.status, 1);
        QVERIFY2(ran.err.contains(file) && ran.err.contains(s("磁盘是否已满")), qPrintable(ran.err));
        QCOMPARE(readAll(file), earlier);
    }

    // Every help comes from the one command table: the overview, a group's, a command's.
    void help_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shows");
        QTest::newRow("overview") << QStringList{s("--help")} << s("report exceptions");
        QTest::newRow("-h") << QStringList{s("-h")} << s("payroll generate");
        QTest::newRow("report group") << QStringList{s("report"), s("--help")} << s("report salary --year");
        QTest::newRow("payroll group") << QStringList{s("payroll"), s("-h")} << s("payroll generate 年 月");
        QTest::newRow("one command") << QStringList{s("report"), s("salary"), s("-h")} << s("--xlsx");
        QTest::newRow("version and ini") << QStringList{s("--ini"), s("/nonexistent/R.ini"), s("--version")}
                                         << s("配置文件：/nonexistent/R.ini（不存在");
        QTest::newRow("bash completion") << QStringList{s("--completion"), s("bash")} << s("\"report free\") opts=\"--from --to --by");
    }
    void help()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, shows);
        const Ran ran = cli(args);
        QCOMPARE(ran.status, 0);
        QVERIFY2(ran.out.contains(shows), qPrintable(ran.out));
    }

    // Mistakes on the command line: a message in Chinese on stderr and a status that is not 0.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << QStringList{s("report"), s("nothing")} << 2 << s("不认识的命令");
        QTest::newRow("missing option") << QStringList{s("report"), s("scanlist"), s("--date"), s("2026-11-30")} << 2
                                        << s("缺少选项 --staff");
        QTest::newRow("bad date") << QStringList{s("report"), s("scanlist"), s("--staff"), s("a"), s("--date"), s("30/11/2026"),
                                                 s("--csv"), s("x.csv")}
                                  << 2 << s("应写成 YYYY-MM-DD");
        QTest::newRow("no such file") << QStringList{s("--db"), s("/nonexistent/qvsc.db"), s("backup")} << 1 << s("不存在");
        // A file named with --db is told for what it is, never taken for a database to set up.
        const QString empty = m_dir.filePath(s("empty.db")), notes = m_dir.filePath(s("notes.db"));
        if (QFile f(empty); f.open(QIODevice::WriteOnly))
            f.close();
        if (QFile f(notes); f.open(QIODevice::WriteOnly))
            f.write("not a database\n");
        QTest::newRow("empty file") << QStringList{s("--db"), empty, s("backup")} << 1 << s("是空文件（0字节）");
        QTest::newRow("not a database") << QStringList{s("--db"), notes, s("backup")} << 1 << s("不是数据库文件");
        QTest::newRow("password missing") << QStringList{s("--user"), s("li"), s("backup")} << 2 << s("--password-file");
        QTest::newRow("date with trailing text") << QStringList{s("report"), s("day"), s("--date"), s("2026-11-30 garbage"), s("--csv"),
                                                                 s("x.csv")}
                                                 << 2 << s("应写成 YYYY-MM-DD");
        QTest::newRow("no such worker") << QStringList{s("report"), s("scanlist"), s("--staff"), s("无此人"), s("--date"), s("2026-11-30"),
                                                       s("--csv"), s("x.csv")}
                                        << 1 << s("没有名叫“无此人”的员工");
        QTest::newRow("group without command") << QStringList{s("report")} << 2 << s("report day");
        QTest::newRow("named ini missing") << QStringList{s("--ini"), s("/nonexistent/Revudov.ini"), s("report"), s("day"), s("--date"),
                                                          s("2026-11-30"), s("--csv"), s("x.csv")}
                                           << 1 << s("配置文件“/nonexistent/Revudov.ini”不存在");
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        QStringList full = args;
        if (!args.contains(s("--db")) && !args.contains(s("--ini"))) {
            // An embedded database of its own, so that nothing reaches the user's.
            const Db db = createTestDatabase(s("sqlite"), m_dir.path(), s("refusals"));
            full = QStringList{s("--db"), db.databaseFile()} + args;
        }
        const Ran ran = cli(full);
        QCOMPARE(ran.status, status);
        QVERIFY2(ran.err.contains(message), qPrintable(ran.err));
    }

    // Without --to the backup goes beside the database, wherever the command is run from.
    void backupBesideTheDatabase()
    {
        const Db db = createTestDatabase(s("sqlite"), m_dir.path(), s("beside"));
        const QString file = db.databaseFile();
        Db::remove(s("beside"));
        QTemporaryDir elsewhere;
        const Ran ran = cli({s("--db"), file, s("backup")}, elsewhere.path());
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        QVERIFY(QFile::exists(QFileInfo(file).dir().filePath(s("qvsc_qvbk.dat"))));
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files).isEmpty());
    }

    // A backup taken from the command line and restored by it brings the data back.
    void backupAndRestore()
    {
        QString file;
        {
            const Db db = createTestDatabase(s("sqlite"), m_dir.path(), s("backup"));
            file = db.databaseFile();
            schema::insert(db, s("objColor"), {{s("ColorCode"), s("红")}});
        }
        const QString folder = m_dir.filePath(s("backups"));
        QVERIFY(QDir().mkpath(folder));
        Ran ran = cli({s("--db"), file, s("backup"), s("--to"), folder});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        QVERIFY(QFile::exists(QDir(folder).filePath(s("qvsc_qvbk.dat"))));
        {
            const Db db = Db(s("backup"), Dialect::Engine::Sqlite);
            schema::insert(db, s("objColor"), {{s("ColorCode"), s("蓝")}});
        }
        Db::remove(s("backup")); // the program holding the file would refuse the restore
        ran = cli({s("--db"), file, s("restore"), folder});
        QVERIFY2(ran.status == 0, qPrintable(ran.err));
        ConnectionSpec at;
        at.database = file;
        const Db again = Db::open(at, s("after-restore"));
        QCOMPARE(again.column(s("SELECT ColorCode FROM objColor ORDER BY ColorCode")), QVariantList{s("红")});
    }
};

QORVEL_TEST_MAIN(TestCli)
#include "tst_cli.moc"
