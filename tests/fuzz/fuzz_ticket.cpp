// The ticket-number parser: whatever it accepts composes back to the same text, and it never accepts
// anything but ten ASCII digits.
#include "data/rules/TicketNumber.h"
#include "tests/fuzz/FuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzkit::bytes(data, size));
    const std::optional<TicketParts> parts = parseTicketNumber(text);
    if (!parts)
        return 0;
    if (text.size() != 10 || composeTicketNumber(parts->step, parts->bundle) != text)
        abort();
    const TicketParts split = splitTicketNumber(text);
    if (split.step != parts->step || split.bundle != parts->bundle)
        abort();
    return 0;
}
