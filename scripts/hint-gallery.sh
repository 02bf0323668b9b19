#!/usr/bin/env bash
# Runs the hint gallery under a virtual X server and saves a stack of notification pop-ups as
# build/screenshots/hint-stack.png (or the file given) for a person to
# look at. Needs a built tree: cmake --build build --target vantor-hint-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots/hint-stack.png}"
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-hint-gallery" --screenshot "$out"
