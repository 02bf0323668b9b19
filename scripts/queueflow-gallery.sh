#!/usr/bin/env bash
# The transfer rows as a user meets them, under a virtual X server with a
# window manager (openbox): every row state in words, a transfer waiting
# for the connection, the queue paused as a whole, and a folder upload
# making its remote folders. Saves into build/screenshots/ (or the folder
# given):
#   queueflow-rows.png                 the queue rows of every state
#   queueflow-filter.png               the rows filtered by typing, with the
#                                      labelled filter box
#   uploader-window-*.png              the upload window (queue, uploaded,
#                                      paused, making folders)
# Needs a built tree:
#   cmake --build build --target vantor-queueview-gallery vantor-uploaderwindow-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots}"
mkdir -p "$out"

wm="$(dirname "${BASH_SOURCE[0]}")/lib/with-openbox.sh"

vk_xvfb_run 1024x700 "$wm" "$vk_build/bin/vantor-queueview-gallery" --screenshot "$out/queueflow-rows.png"
vk_xvfb_run 1024x700 "$wm" "$vk_build/bin/vantor-uploaderwindow-gallery" --screenshot "$out"
