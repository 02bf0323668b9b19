// Feeds arbitrary bytes to the readers of Range, Content-Range and Location
// headers (see net_range_checks.h).
#include "net_range_checks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const char* why = nullptr;
    if (!checkNetRange(bytes, &why))
        abort();
    return 0;
}
