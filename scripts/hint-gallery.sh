#!/usr/bin/env bash
# Runs the hint gallery under a virtual X server and saves a stack of notification pop-ups as
# build/screenshots/hint-stack.png (or the file given) for a person to
# look at, and beside it hint-burst.png: the same stack with 5,000 more
# notifications at once, folded into "and N more", and hint-music.png: the
# player's pop-ups for added music files in the bottom-right corner, under a
# window manager (each pop-up's place is printed). Needs a built tree:
# cmake --build build --target vantor-hint-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots/hint-stack.png}"
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-hint-gallery" --screenshot "$out"
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-hint-gallery" --burst 5000 --screenshot "$(dirname "$out")/hint-burst.png"
vk_xvfb_run 1280x800 "$(dirname "${BASH_SOURCE[0]}")/lib/with-openbox.sh" \
  "$vk_build/bin/vantor-hint-gallery" --music --screenshot "$(dirname "$out")/hint-music.png"
