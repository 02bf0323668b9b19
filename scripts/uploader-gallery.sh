#!/usr/bin/env bash
# Runs the uploader gallery under a virtual X server and saves its pictures
# of the name dialog and the screen grabber into build/screenshots/ (or the
# folder given). Needs a built tree:
#   cmake --build build --target vantor-uploader-gallery
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
out="${1:-$build/screenshots}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x640x24" "$build/bin/vantor-uploader-gallery" --screenshot "$out"
