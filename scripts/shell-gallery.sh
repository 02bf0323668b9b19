#!/usr/bin/env bash
# Starts the client under a virtual X server and saves screenshots of the
# panel with module windows docked left and right of it into
# build/screenshots/ (or the folder given), for a person to look at.
# Needs a built tree: cmake --build build --target vantor-shell-gallery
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
vk_xvfb_run 1280x800 "$vk_build/bin/vantor-shell-gallery" "$out" --config "$conf/conf.ini" --nolog
