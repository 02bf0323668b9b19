#!/usr/bin/env bash
# Runs the login gallery under a virtual X server with a window manager
# (openbox) and saves the login window in its plain form, its failure form
# (with the reason) and an empty form after OK (saying what is missing) as
# build/screenshots/login-normal.png, login-failed.png and login-empty.png
# (or FILE-normal.png, FILE-failed.png and FILE-empty.png for a given FILE).
# Needs a built tree: cmake --build build --target vantor-login-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots/login.png}"
vk_xvfb_run 1280x800 "$(dirname "${BASH_SOURCE[0]}")/lib/with-openbox.sh" \
    "$vk_build/bin/vantor-login-gallery" --screenshot "$out"
