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
conf="$(mktemp -d)"
trap 'rm -rf "$conf"' EXIT
cat >"$conf/conf.ini" <<'INI'
[panel]
panel-at-start=show

[repository]
updater=false

[tutorial]
show-page-welcome=false
INI
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-close-gallery" "$out" --config "$conf/conf.ini" --nolog
