#!/usr/bin/env bash
# Starts the client under a virtual X server and saves screenshots of the
# panel with module windows docked left and right of it into
# build/screenshots/ (or the folder given), for a person to look at.
# Needs a built tree: cmake --build build --target vantor-shell-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots}"
vk_client_gallery_run vantor-shell-gallery "$out"
