#!/usr/bin/env bash
# Runs the settings-window gallery under a virtual X server (with a window
# manager when one is installed) and saves every page in simple and in
# advanced mode, and a control pointed at by a settings link, as
# build/screenshots/settings-*.png (or into the folder given).
# Needs a built tree: cmake --build build --target vantor-settings-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots}"
gallery="$vk_build/bin/vantor-settings-gallery"
if command -v openbox >/dev/null; then
  vk_xvfb_run 1280x800 bash -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 1; "$0" --screenshot "$1"; rc=$?; kill $wm; exit $rc' "$gallery" "$out"
else
  vk_xvfb_run 1280x800 "$gallery" --screenshot "$out"
fi
