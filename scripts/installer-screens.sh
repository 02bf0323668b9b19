#!/usr/bin/env bash
# Draws the installer's progress and error dialogs under a virtual X server
# into build/screenshots/ (or the folder given) for a person to look at.
# Needs a built tree: cmake --build build --target vantor-installer-screens
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots}"
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-installer-screens" "$out"
