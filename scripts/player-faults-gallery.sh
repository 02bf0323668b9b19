#!/usr/bin/env bash
# Runs the player's faults gallery under a virtual X server with a window
# manager and saves, as the screen shows them, the window after a walk over
# songs whose files are gone, the message of a playlist file with no entry
# and the cache error box of a cache folder that others can write, as
# build/screenshots/player-faults.png and its "-load" and "-cache" twins (or
# the file given). Needs a built tree:
# cmake --build build --target vantor-player-faults-gallery
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
out="${1:-$build/screenshots/player-faults.png}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
cat >"$home/session.sh" <<SESSION
#!/bin/sh
if command -v openbox >/dev/null 2>&1; then openbox & sleep 1; fi
exec "$build/bin/vantor-player-faults-gallery" --screenshot "$out"
SESSION
chmod +x "$home/session.sh"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$home/session.sh"
