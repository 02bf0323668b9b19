// Feeds arbitrary bytes to the reader of an answer's head, whole and line by
// line as the direct client does (see http_head_checks.h).
#include "http_head_checks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const char* why = nullptr;
    if (!checkHttpHead(bytes, &why))
        abort();
    return 0;
}
