// The report layout reader: any project file is read or refused (DbError); every report it holds lays out
// over a few rows, page by page, without harm. The file's bytes stay in memory.
#include "data/export/ResultTable.h"
#include "data/engine/DbError.h"
#include "output/Report.h"
#include "tests/fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzkit::guiApplication();
    ReportProject project;
    project.setProjectFile(QStringLiteral("fuzz.rav"));
    try {
        project.open(fuzzkit::bytes(data, size)); // the file's bytes: what reading it gives
    } catch (const DbError &) {
        return 0;
    }
    ResultTable rows({ResultColumn::text(QStringLiteral("BindID"), QStringLiteral("票号")),
                      ResultColumn::text(QStringLiteral("Name"), QStringLiteral("名称"))});
    for (int i = 0; i < 3; ++i)
        rows.addRow({QStringLiteral("%1").arg(1000000001 + i), QStringLiteral("行%1").arg(i)});
    for (const QString &name : project.reportNames()) {
        try {
            const auto layout = project.layout(name, rows);
            for (int p = 0; p < layout->pageCount() && p < 8; ++p)
                (void)layout->page(p);
        } catch (const DbError &) {
        }
    }
    return 0;
}
