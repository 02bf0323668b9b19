#!/usr/bin/env bash
# Runs the hint gallery under a virtual X server and saves a stack of notification pop-ups as
# build/screenshots/hint-stack.png (or the file given) for a person to
# look at. Needs a built tree: cmake --build build --target vantor-hint-gallery
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
out="${1:-$build/screenshots/hint-stack.png}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/vantor-hint-gallery" --screenshot "$out"
