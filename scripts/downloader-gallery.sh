#!/usr/bin/env bash
# Runs the download window gallery under a virtual X server and saves its window as
# build/screenshots/downloader-gallery.png (or the file given), and beside it
# downloader-gallery-default.png (the window at its default size with its
# progress line) and downloader-gallery-tooltip.png (the screen around it with
# a failed row's tool tip), under a window manager, for a person to
# look at. Needs a built tree: cmake --build build --target vantor-downloader-gallery
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
out="${1:-$build/screenshots/downloader-gallery.png}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$top/scripts/lib/with-openbox.sh" "$build/bin/vantor-downloader-gallery" --screenshot "$out"
