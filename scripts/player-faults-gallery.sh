#!/usr/bin/env bash
# Runs the player's faults gallery under a virtual X server with a window
# manager (openbox) and saves, as the screen shows them, the window after a
# walk over songs whose files are gone, the message of a playlist file with
# no entry, the cache error box of a cache folder that others can write and
# the message for a link to another account's folder, as
# build/screenshots/player-faults.png and its "-load", "-cache" and "-link"
# twins (or the file given). Needs a built tree:
#   cmake --build build --target vantor-player-faults-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots/player-faults.png}"
vk_xvfb_run 1280x800 "$(dirname "${BASH_SOURCE[0]}")/lib/with-openbox.sh" \
    "$vk_build/bin/vantor-player-faults-gallery" --screenshot "$out"
