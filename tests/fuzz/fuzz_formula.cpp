// The salary formula parser: any text is parsed or refused with a position inside it; what parses turns
// into SQL for both engines with one bound value per placeholder, and the codes it reads are item codes.
#include "payroll/Formula.h"
#include "tests/fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzkit::bytes(data, size));
    const payroll::Formula f = payroll::Formula::parse(text);
    if (!f.isValid()) {
        const payroll::FormulaError &e = f.error();
        if (!e.isError() || e.position > text.size())
            abort();
        (void)payroll::refusalText(e);
        return 0;
    }
    for (const QString &code : f.codes())
        if (!payroll::itemCodes().contains(code))
            abort();
    for (const Dialect::Engine engine : {Dialect::Engine::Sqlite, Dialect::Engine::Postgres}) {
        QVariantList binds;
        const QString sql = f.sql(engine, binds);
        if (sql.count(QLatin1Char('?')) != binds.size())
            abort();
    }
    return 0;
}
