#pragma once

#include <QString>

namespace TestEnv {
// True when HOME and the XDG folders point into a throw-away folder, as the
// test command sets them; suites that write per-user files check it first.
bool isSandboxed();
// Folder of the built programs (build/bin).
QString binDir();
} // namespace TestEnv
