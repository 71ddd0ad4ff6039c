// The report snapshot reader: any bytes are read or refused (DbError); what is read encodes again into a
// snapshot that reads back as the same pages.
#include "data/engine/DbError.h"
#include "output/Snapshot.h"
#include "tests/fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzkit::guiApplication();
    QList<Page> pages;
    try {
        pages = snapshot::decode(fuzzkit::bytes(data, size), QStringLiteral("fuzz.ndr"));
    } catch (const DbError &) {
        return 0;
    }
    const QByteArray again = snapshot::encode(pages);
    if (snapshot::encode(snapshot::decode(again, QStringLiteral("again.ndr"))) != again)
        abort();
    return 0;
}
