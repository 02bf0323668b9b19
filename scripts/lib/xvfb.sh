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
