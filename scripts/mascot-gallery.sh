#!/usr/bin/env bash
# Runs the mascot gallery under a virtual X server and saves the mascot
# stand-in with the mini menu open as build/screenshots/mascot-minimenu.png
# (or the file given).
# Needs a built tree: cmake --build build --target vantor-mascot-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots/mascot-minimenu.png}"
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-mascot-gallery" --screenshot "$out"
