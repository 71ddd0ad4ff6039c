// Spreadsheets in as a user meets them: 1,000 new workers from an .xlsx written by the program's own
// export, and a new order of 40 colours × 12 sizes with 30 steps from a .csv, each read from its file and
// previewed (every row's verdict, nothing written), then read, checked and imported in one transaction; on
// each configured engine.
#include "data/engine/Database.h"
#include "data/export/ResultTable.h"
#include "data/export/XlsxWriter.h"
#include "data/schema/Schema.h"
#include "data/session/Session.h"
#include "masterdata/Import.h"
#include "production/OrderImport.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <map>

namespace {

// Converts UTF-8 literals so the Chinese headers and values arrive intact.
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Writes the staff sheet with the program's own xlsx writer on the first call only; later calls
// reuse the file. Rows alternate between the two departments seeded in `factory`. Group is i % 5,
// birthday is 1980-01-01 plus 9·i days, and pay is 1800 + i % 700. For example, row 701 is 车缝,
// group 1, pay 1801.
QString staffFile()
{
    const QString file = folder().filePath(s("staff.xlsx"));
    if (!QFile::exists(file)) {
        ResultTable t({ResultColumn::text(s("a"), s("姓名")), ResultColumn::text(s("b"), s("部门")), ResultColumn::integer(s("c"), s("组别")),
                       ResultColumn::text(s("d"), s("性别")), ResultColumn::date(s("e"), s("生日")), ResultColumn::money(s("f"), s("能力工资"), 4)});
        for (int i = 0; i < 1000; ++i)
            t.addRow({s("工人%1").arg(i), i % 2 ? s("车缝") : s("裁床"), i % 5, i % 3 ? s("女") : s("男"), QDate(1980, 1, 1).addDays(i * 9),
                      1800 + i % 700});
        xlsx::write(t, xlsx::wholeTable(t), file);
    }
    return file;
}

// Writes the order template once. It has a header block whose code is the placeholder ORDER, a 40
// × 12 colour-by-size grid with quantities 10 + c + z (10 to 61), and 30 steps. Step p is priced
// "0.(10+p)", so step 1 costs 0.11 and step 30 costs 0.40. Only steps 1 to 20 are flagged for
// printing.
QString orderFile()
{
    const QString file = folder().filePath(s("order.csv"));
    if (!QFile::exists(file)) {
        QString text = s("制单号,ORDER\n款式号,K1\n交货日,2027-3-1\n\n颜色\\尺码");
        for (int z = 0; z < 12; ++z)
            text += s(",码%1").arg(z);
        text += QLatin1Char('\n');
        for (int c = 0; c < 40; ++c) {
            text += s("色%1").arg(c);
            for (int z = 0; z < 12; ++z)
                text += s(",%1").arg(10 + c + z);
            text += QLatin1Char('\n');
        }
        text += s("\n工序号,工序名,工价,打印\n");
        for (int p = 1; p <= 30; ++p)
            text += s("%1,工序%1,0.%2,%3\n").arg(p).arg(10 + p).arg(p <= 20 ? s("y") : QString());
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
    }
    return file;
}

// Seeds each backend's database once with the two departments, 40 colours, 12 sizes and 30 steps,
// named exactly as the two files use them. Every row in the files therefore refers to existing
// master data. Each call returns a new administrator session on the cached database.
Session factory(const QString &backend)
{
    static std::map<QString, Db> made;
    auto it = made.find(backend);
    if (it == made.end()) {
        const Db db = createTestDatabase(backend, folder().path(), s("bench"));
        schema::insert(db, s("objDept"), {{s("deptCode"), s("车缝")}});
        schema::insert(db, s("objDept"), {{s("deptCode"), s("裁床")}});
        for (int c = 0; c < 40; ++c)
            schema::insert(db, s("objColor"), {{s("ColorCode"), s("色%1").arg(c)}});
        for (int z = 0; z < 12; ++z)
            schema::insert(db, s("objSize"), {{s("sizeCode"), s("码%1").arg(z)}});
        for (int p = 1; p <= 30; ++p)
            schema::insert(db, s("objProcess"), {{s("ProcessCode"), s("工序%1").arg(p)}});
        it = made.emplace(backend, db).first;
    }
    return Session{it->second, administratorLogin()};
}

// With write false, the import only previews. Emptying objStaff while timing is paused means every
// iteration meets the same 1,000 workers as new. Reading the file stays inside the timed section.
// The run is flagged unless all 1,000 rows are judged new and the written flag matches the mode.
void staff(benchmark::State &state, const QString &backend, bool write)
{
    const Session session = factory(backend);
    const QString file = staffFile();
    importing::Options options;
    options.dryRun = !write;
    for (auto _ : state) {
        state.PauseTiming();
        session.db.run(s("DELETE FROM objStaff"));
        state.ResumeTiming();
        const importing::Outcome o = registerimport::importStaff(session, sheets::readFile(file), options);
        if (o.count(importing::Kind::New) != 1000 || o.written != write)
            state.SkipWithError("not 1,000 new workers");
    }
}

// The template is read once. Each iteration writes a copy whose ORDER placeholder becomes a rising
// number (1, 2, …), so even after real imports every order code is unseen. The expected 511 new
// items are one order, 480 grid cells and 30 steps.
void order(benchmark::State &state, const QString &backend, bool write)
{
    const Session session = factory(backend);
    QFile f(orderFile());
    f.open(QIODevice::ReadOnly);
    const QByteArray text = f.readAll();
    const QString file = folder().filePath(s("this-order.csv"));
    importing::Options options;
    options.dryRun = !write;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile out(file); // a new order each time
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray(text).replace("ORDER", QByteArray::number(++n)));
        out.close();
        state.ResumeTiming();
        const importing::Outcome o = orderimport::importOrder(session, sheets::readFile(file), options);
        if (o.count(importing::Kind::New) != 1 + 480 + 30 || o.written != write)
            state.SkipWithError("not the whole order");
    }
}

} // namespace

// For each backend, registers the preview before the import, five iterations each. Each benchmark
// function starts its own order numbering at 1.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (const QString &backend : configuredBackends()) {
        const std::string b = backend.toStdString();
        for (const bool write : {false, true}) {
            const std::string what = write ? "import" : "preview";
            benchmark::RegisterBenchmark(("staff1000/" + what + "/" + b).c_str(), staff, backend, write)->Unit(benchmark::kMillisecond)->Iterations(5);
            benchmark::RegisterBenchmark(("order40x12x30/" + what + "/" + b).c_str(), order, backend, write)->Unit(benchmark::kMillisecond)->Iterations(5);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
