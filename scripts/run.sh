#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, and runs the
# project's main job.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/setup.sh"
build="${VK_BUILD_DIR:-$top/build}"

echo
echo "VantorKiv is built in $build."
echo "Programs:"
ls -1 "$build/bin" 2>/dev/null | sed 's/^/  /'
echo "Test suites:"
(cd "$build" && ctest -N | sed -n 's/^ *Test *#[0-9]*: /  /p')
