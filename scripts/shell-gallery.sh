#!/usr/bin/env bash
# Starts the client under a virtual X server and saves screenshots of the
# panel with module windows docked left and right of it into
# build/screenshots/ (or the folder given), for a person to look at.
# Needs a built tree: cmake --build build --target vantor-shell-gallery
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
out="${1:-$build/screenshots}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
cat >"$home/conf.ini" <<'INI'
[panel]
panel-at-start=show

[repository]
updater=false

[tutorial]
show-page-welcome=false
INI
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/vantor-shell-gallery" "$out" \
  --config "$home/conf.ini" --nolog
