#!/usr/bin/env bash
# Runs the download agreement gallery under a virtual X server with a window
# manager (openbox) and saves its pictures (the dialog with several groups
# and a short balance, the form of one file, a group's file list, a new
# download beside the panel) into build/screenshots/ (or the folder given).
# Needs a built tree: cmake --build build --target vantor-agreement-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots}"
wm="$(dirname "${BASH_SOURCE[0]}")/lib/with-openbox.sh"
vk_xvfb_run 1280x800 "$wm" "$vk_build/bin/vantor-agreement-gallery" --screenshot "$out"
