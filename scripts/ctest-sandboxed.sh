#!/usr/bin/env bash
# Runs CTest in an existing build folder with a throw-away HOME and XDG
# folders, headless. Arguments go to ctest (for example -R tst_inifile).
# Suites run offscreen, except those labelled x11: they need a real X
# display and run in a second pass under a virtual X server of their own
# (Xvfb) with the xcb platform. Every suite fails when a case of it skips
# (vk_test_folder in cmake/VkLibrary.cmake), an x11 suite run without X
# included.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VK_BUILD_DIR:-$top/build}"
sandbox="$(mktemp -d /tmp/vantorkiv-test.XXXXXX)"
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$sandbox"
}
trap cleanup EXIT
mkdir -p "$sandbox/home" "$sandbox/config" "$sandbox/data" "$sandbox/cache" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home"
export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache" XDG_RUNTIME_DIR="$sandbox/runtime"
export TMPDIR="$sandbox"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
cd "$build"
jobs="${VK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

status=0
ctest --output-on-failure -j "$jobs" -LE x11 "$@" || status=$?

if ctest -N -L x11 "$@" | grep -q '^Total Tests: [1-9]'; then
    if ! command -v Xvfb >/dev/null; then
        echo "Xvfb is missing: the suites labelled x11 cannot run (install xvfb)" >&2
        exit 1
    fi
    # Xvfb picks a free display number itself and writes it to fd 3.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$sandbox/display" 2>"$sandbox/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$sandbox/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$sandbox/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$sandbox/xvfb.log" >&2
        exit 1
    fi
    echo "Suites labelled x11, under Xvfb on :$(head -n1 "$sandbox/display"):"
    # One at a time: they share this display, and a window one suite shows
    # would lie over the root window that another compares pixel by pixel.
    DISPLAY=":$(head -n1 "$sandbox/display")" QT_QPA_PLATFORM=xcb \
        ctest --output-on-failure -j 1 -L x11 "$@" || status=$?
fi
exit "$status"
