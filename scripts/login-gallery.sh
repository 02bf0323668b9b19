#!/usr/bin/env bash
# Runs the login gallery under a virtual X server and saves the login window
# in its plain and failure forms as build/screenshots/login-normal.png and
# login-failed.png (or FILE-normal.png and FILE-failed.png for a given FILE).
# Needs a built tree: cmake --build build --target vantor-login-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots/login.png}"
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-login-gallery" --screenshot "$out"
