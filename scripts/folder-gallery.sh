#!/usr/bin/env bash
# Runs the folder gallery under a virtual X server with a window manager and
# saves pictures of the folder chooser (its tree with pictures, a new
# folder's editor, the context menu), the quick options, the options dialog
# and the remote file chooser into build/screenshots/ (or the folder given).
# Needs a built tree: cmake --build build --target vantor-folder-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots}"
run='if command -v openbox >/dev/null; then openbox & sleep 1; fi; exec "$0" "$@"'
vk_xvfb_run 1024x700 sh -c "$run" "$vk_build/bin/vantor-folder-gallery" --screenshot "$out"
