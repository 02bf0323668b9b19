#!/usr/bin/env bash
# Runs the toolkit gallery under a virtual X server and saves its window as
# build/screenshots/toolkit-gallery.png (or the file given) for a person to
# look at. Needs a built tree: cmake --build build --target vantor-toolkit-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots/toolkit-gallery.png}"
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-toolkit-gallery" --screenshot "$out"
