#!/usr/bin/env bash
# Runs the download agreement gallery under a virtual X server and saves its
# pictures (the dialog with several groups and a short balance, the form of
# one file, a group's file list) into build/screenshots/ (or the folder
# given). Needs a built tree: cmake --build build --target vantor-agreement-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots}"
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-agreement-gallery" --screenshot "$out"
