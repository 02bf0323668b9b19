#pragma once

#include <QString>

namespace TestEnv {
// True when HOME and the XDG folders point into a throw-away folder, as the
// test command sets them; suites that write per-user files check it first.
bool isSandboxed();
// Folder of the built programs (build/bin).
QString binDir();
// The template of a temporary folder that download suites save their files
// into: under VK_TEST_DOWNLOADS_IN when it is set (to try a real file system
// of another kind, a FUSE mount say), else in the temporary folder.
QString downloadsTemplate();
} // namespace TestEnv
