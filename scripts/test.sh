#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, and runs the
# whole CTest suite in a throw-away HOME and XDG folders, headless. The
# build treats compiler warnings as errors (VK_WERROR=0 to relax it).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${VK_WERROR:-1}" = 1 ]; then werror=ON; else werror=OFF; fi
bash "$top/scripts/setup.sh" -DVK_WERROR="$werror"
# The sources follow .clang-format; a change that does not fails here.
bash "$top/scripts/format-check.sh"
exec bash "$top/scripts/ctest-sandboxed.sh" "$@"
