#!/usr/bin/env bash
# Starts the client against the local stand-in under a virtual X server and
# saves screenshots of the tray menu (over a drawn tray strip), the tray
# tooltip with a pop-up notification, and the panel's menu into
# build/screenshots/ (or the folder given), for a person to look at.
# Needs a built tree: cmake --build build --target vantor-tray-gallery vantor-local-service
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$top/scripts/lib/xvfb.sh"
build="$vk_build"
source "$top/scripts/client-env.sh"
out="${1:-$vk_screenshots}"
work="$(mktemp -d)"
trap 'vk_stop_helpers; rm -rf "$work"' EXIT
vk_client_setup "$work"
vk_start_standin
vk_write_demo_conf "$work/conf.ini"
cat >>"$work/conf.ini" <<'INI'

[tutorial]
show-page-welcome=false
INI
vk_xvfb_run 1280x800 "$build/bin/vantor-tray-gallery" "$out" --config "$work/conf.ini" --nolog
