// The check a backup file of the embedded database passes before a restore touches anything: any file is
// taken (with its version) or refused with its reason, never half read.
#include "data/engine/DbError.h"
#include "data/store/EngineOps.h"
#include "data/schema/Schema.h"
#include "tests/fuzz/FuzzKit.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QString file = fuzzkit::scratchFile(QStringLiteral("qvsc_qvbk.dat"), fuzzkit::bytes(data, size));
    try {
        const int version = SqliteOps::checkBackupFile(file);
        if (version <= 0 || version > schema::currentVersion)
            abort();
    } catch (const DbError &e) {
        if (e.text().isEmpty())
            abort();
    }
    return 0;
}
