#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, and runs the
# whole CTest suite in a throw-away HOME and XDG folders, headless.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/setup.sh"
exec bash "$top/scripts/ctest-sandboxed.sh" "$@"
