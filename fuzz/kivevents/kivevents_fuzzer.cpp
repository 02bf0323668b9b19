// Feeds arbitrary text to the reader of the stored client events: what it
// reads must store and read back as the same events.
#include "kivevent.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const KivEventList events = KivEventList::fromStoredForm(text);
    const QString stored = events.toStoredForm();
    const KivEventList back = KivEventList::fromStoredForm(stored);
    if (!(back == events) || back.toStoredForm() != stored)
        abort();
    return 0;
}
