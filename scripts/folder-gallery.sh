#!/usr/bin/env bash
# Runs the folder gallery under a virtual X server with a window manager
# (openbox) and saves pictures of the folder chooser (its tree with
# pictures, a new folder's editor, the context menu), the quick options of a
# folder and then of the root, the options dialog and the remote file
# chooser into build/screenshots/ (or the folder given).
# Needs a built tree: cmake --build build --target vantor-folder-gallery
set -euo pipefail
lib="$(dirname "${BASH_SOURCE[0]}")/lib"
source "$lib/xvfb.sh"
out="${1:-$vk_screenshots}"

# The window manager: pop-ups and dialogs are placed and focused as on a
# desktop.
source "$lib/packages.sh"
vk_install_missing openbox

vk_xvfb_run 1024x700 "$lib/with-openbox.sh" "$vk_build/bin/vantor-folder-gallery" --screenshot "$out"
