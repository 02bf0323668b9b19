#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The entry point of the fuzz harness that a replay suite compiles in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Replays the seed corpus of a fuzz harness (fuzz/corpus/<name>) through the
// harness's own entry point: an input that makes it abort or crash fails
// the suite, as it would stop the fuzzer.
namespace CorpusReplay {

// One row per file of the folder, in the column "path".
void addRows(const QString& corpusDir);
// Runs one file through the entry point; its result (0).
int run(const QString& path);

} // namespace CorpusReplay
