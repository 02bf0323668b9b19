# Sourced by the scripts that take screenshots for people. Sets
#   vk_build        the build folder (BUILD_DIR, or build/ beside the scripts)
#   vk_screenshots  where the pictures go: $vk_build/screenshots
# and offers
#   vk_xvfb_run WIDTHxHEIGHT COMMAND [ARGUMENTS...]
# which runs the command under a fresh virtual X server of that screen size,
# with a throw-away HOME and XDG folders (nothing touches the real per-user
# files) and with the screenshot folder in place. Its status is the command's.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib/xvfb.sh"
#   vk_xvfb_run 1280x800 "$vk_build/bin/vantor-toolkit-gallery" --screenshot "$vk_screenshots/x.png"

export LC_ALL=C.UTF-8
vk_build="${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
vk_screenshots="$vk_build/screenshots"

vk_xvfb_run() (
  set -euo pipefail
  local size="$1"
  shift
  mkdir -p "$vk_screenshots"
  local home
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 ${size}x24" "$@"
)

# vk_client_gallery_run PROGRAM OUTPUT-FOLDER
# runs one of the shell's screenshot programs on throw-away settings: the
# panel shown, no update check, no welcome page, and a stored account whose
# service (a closed port on this machine) cannot be reached, so no login
# window covers what is shown.
vk_client_gallery_run() (
  set -euo pipefail
  local conf
  conf="$(mktemp -d)"
  trap 'rm -rf "$conf"' EXIT
  cat >"$conf/conf.ini" <<'INI'
[panel]
panel-at-start=show

[repository]
updater=false

[tutorial]
show-page-welcome=false

[proto-wekiv]
webservice-main=127.0.0.1:9
webservice-session=127.0.0.1:9

[userinfo]
login=demo
password-hash=fe01ce2a7fbac8fafaed7c982a04e229
INI
  vk_xvfb_run 1280x800 "$vk_build/bin/$1" "$2" --config "$conf/conf.ini" --nolog
)
