// The ini reader: any file reads without harm; a value written back reads as written, and the other keys
// keep their values. The file's bytes stay in memory (the reader reads them as it reads a file, as text),
// and what the writer would write is read again.
#include "data/session/IniFile.h"
#include "tests/fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    IniFile ini = IniFile::fromText(fuzzkit::bytes(data, size));
    const QString keys[] = {QStringLiteral("Provider"), QStringLiteral("Data Source"), QStringLiteral("Port")};
    QString before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = ini.value(QStringLiteral("DB"), keys[i]);
    const QString written = QStringLiteral("QPSQL ; 服务器");
    if (!ini.setValue(QStringLiteral("DB"), QStringLiteral("Provider"), written))
        abort();
    const IniFile again = IniFile::fromText(ini.text());
    // A comment after a blank is no part of a value: what is read back is the text before it.
    if (again.value(QStringLiteral("DB"), QStringLiteral("Provider")) != QStringLiteral("QPSQL"))
        abort();
    for (int i = 1; i < 3; ++i)
        if (again.value(QStringLiteral("DB"), keys[i]) != before[i])
            abort();
    return 0;
}
