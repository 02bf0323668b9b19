#!/usr/bin/env bash
# Runs the mascot gallery under a virtual X server and saves the mascot at
# rest, while dragged, with three module status labels and with the mini menu
# open as build/screenshots/mascot-<state>.png (or, given one state and a
# file, that state into that file).
# Needs a built tree: cmake --build build --target vantor-mascot-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
if [ $# -ge 2 ]; then
  vk_xvfb_run 1280x800 "$vk_build/bin/vantor-mascot-gallery" --screenshot "$2" "$1"
  exit
fi
for state in idle drag labels menu; do
  out="$vk_screenshots/mascot-$state.png"
  [ "$state" = menu ] && out="$vk_screenshots/mascot-minimenu.png"
  vk_xvfb_run 1280x800 "$vk_build/bin/vantor-mascot-gallery" --screenshot "$out" "$state"
done
