#!/usr/bin/env bash
# Runs CTest in an existing build folder with a throw-away HOME and XDG
# folders, headless. Arguments go to ctest (for example -R tst_inifile).
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VK_BUILD_DIR:-$top/build}"
sandbox="$(mktemp -d /tmp/vantorkiv-test.XXXXXX)"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/config" "$sandbox/data" "$sandbox/cache" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home"
export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
export TMPDIR="$sandbox"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
cd "$build"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@"
