#!/usr/bin/env bash
# Runs the uploader gallery under a virtual X server and saves its pictures
# of the name dialog, the screen grabber and the window with its queue into
# build/screenshots/ (or the folder given). Needs a built tree:
#   cmake --build build --target vantor-uploader-gallery vantor-uploaderwindow-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots}"
vk_xvfb_run 1024x640 "$vk_build/bin/vantor-uploader-gallery" --screenshot "$out"
# The window with its queue (cmake --build build --target vantor-uploaderwindow-gallery),
# with a window manager, so that its question boxes stand where a desktop puts them.
if [[ -x "$vk_build/bin/vantor-uploaderwindow-gallery" ]]; then
  vk_xvfb_run 1024x768 "$(dirname "${BASH_SOURCE[0]}")/lib/with-openbox.sh" \
    "$vk_build/bin/vantor-uploaderwindow-gallery" --screenshot "$out"
fi
