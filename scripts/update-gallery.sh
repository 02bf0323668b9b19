#!/usr/bin/env bash
# Runs the update gallery under a virtual X server and saves the about window
# (closed and with its change log open) and the update reminder as
# build/screenshots/update-about.png, update-about-changelog.png and
# update-reminder.png (or FILE-*.png for a given FILE).
# Needs a built tree: cmake --build build --target vantor-update-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots/update.png}"
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-update-gallery" --screenshot "$out"
