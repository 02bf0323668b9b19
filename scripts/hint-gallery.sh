#!/usr/bin/env bash
# Runs the hint gallery under a virtual X server and saves a stack of notification pop-ups as
# build/screenshots/hint-stack.png (or the file given) for a person to
# look at, and beside it hint-burst.png: the same stack with 5,000 more
# notifications at once, folded into "and N more", and hint-music.png: the
# player's pop-ups for added music files in the bottom-right corner, under a
# window manager (each pop-up's place is printed). Then the stack as the
# display shows it, under openbox: hint-screen-compositor.png once a
# compositing manager that starts after the pop-ups came blends them, and
# hint-screen-no-compositor.png without one (the pop-ups in the shapes they
# paint, no black corners).
# Needs a built tree: cmake --build build --target vantor-hint-gallery
set -euo pipefail
lib="$(dirname "${BASH_SOURCE[0]}")/lib"
source "$lib/xvfb.sh"
out="${1:-$vk_screenshots/hint-stack.png}"
dir="$(dirname "$out")"

# The window manager and the compositing manager of the screen pictures.
source "$lib/packages.sh"
vk_install_missing openbox xcompmgr

gallery="$vk_build/bin/vantor-hint-gallery"
vk_xvfb_run 1280x800 "$gallery" --screenshot "$out"
vk_xvfb_run 1280x800 "$gallery" --burst 5000 --screenshot "$dir/hint-burst.png"
vk_xvfb_run 1280x800 "$lib/with-openbox.sh" "$gallery" --music --screenshot "$dir/hint-music.png"
vk_xvfb_run 1280x800 "$lib/with-openbox.sh" \
  "$gallery" --screen --compositor xcompmgr --screenshot "$dir/hint-screen-compositor.png"
vk_xvfb_run 1280x800 "$lib/with-openbox.sh" "$gallery" --screen --screenshot "$dir/hint-screen-no-compositor.png"
