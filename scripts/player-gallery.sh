#!/usr/bin/env bash
# Runs the player window gallery under a virtual X server and saves the
# window playing, with its list open, grown long and closed, as
# build/screenshots/player-gallery.png, player-gallery-long.png and
# player-gallery-closed.png (or the file given, and its "-long" and "-closed"
# twins) for a person to look at. Needs a built tree: cmake --build build --target vantor-player-gallery
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
out="${1:-$build/screenshots/player-gallery.png}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/vantor-player-gallery" --screenshot "$out"
