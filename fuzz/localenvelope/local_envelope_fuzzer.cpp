// Feeds arbitrary bytes to the stand-in's SOAP request envelope parser: an
// envelope is accepted or refused the same way each time, and what the call
// log keeps of its arguments is well-formed JSON.
#include "envelopecheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string why = envelopecheck::check(reinterpret_cast<const char*>(data), size);
    if (!why.empty()) {
        fprintf(stderr, "%s\n", why.c_str());
        abort();
    }
    return 0;
}
