#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, and runs the
# whole CTest suite in a throw-away HOME and XDG folders, headless. The
# build treats compiler warnings as errors (VK_WERROR=0 to relax it), as
# every build of scripts/setup.sh does.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/setup.sh"
# The sources follow .clang-format; a change that does not fails here.
bash "$top/scripts/format-check.sh"
exec bash "$top/scripts/ctest-sandboxed.sh" "$@"
