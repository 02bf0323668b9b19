// Feeds arbitrary upload bodies, cut into reads of varying size, to the
// stand-in's streaming upload parser: the cut never changes what is read,
// and the file bytes are exactly the body's bytes after the head.
#include "uploadcheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string why = uploadcheck::check(reinterpret_cast<const char*>(data), size);
    if (!why.empty()) {
        fprintf(stderr, "%s\n", why.c_str());
        abort();
    }
    return 0;
}
