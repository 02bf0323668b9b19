#!/usr/bin/env bash
# Starts the client under a virtual X server with a download running and
# saves screenshots of the question before quitting, the question that turns
# on the shutdown when all work is done and its countdown into
# build/screenshots/ (or the folder given), for a person to look at. Every
# box is cancelled; the power service is a stand-in.
# Needs a built tree: cmake --build build --target vantor-close-gallery
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
out="${1:-$vk_screenshots}"
vk_client_gallery_run vantor-close-gallery "$out"
