#!/usr/bin/env bash
# The README's run command: installs what is missing, builds, starts the
# local stand-in of the service with the demo account and then the client,
# VantorKiv, with settings that point it at the stand-in and log the demo
# account in. The client runs in a throw-away home folder of its own.
#
# With a display it stays up until the user quits it; the stand-in stops
# with it. Without one (or with VK_HEADLESS=1) it runs under a virtual X
# server: the script waits until the panel shows and the account's folder
# tree has arrived, saves a picture of the screen into
# build/screenshots/run.png, starts the program a second time with a link as
# its argument and once more with an upload of a small file into /Music, to
# show the hand-over to the running client and which module each reached,
# quits the client through SIGTERM and reports its exit code.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/scripts/setup.sh"
build="${VK_BUILD_DIR:-$top/build}"
# shellcheck source=client-env.sh
. "$top/scripts/client-env.sh"

work="$(mktemp -d /tmp/vantorkiv-run.XXXXXX)"
client_pid=""
cleanup() {
    if [ -n "$client_pid" ]; then
        kill "$client_pid" 2>/dev/null || true
        wait "$client_pid" 2>/dev/null || true
    fi
    vk_stop_helpers
    rm -rf "$work"
}
trap cleanup EXIT

headless=1
if [ -n "${DISPLAY:-}" ] && [ "${VK_HEADLESS:-0}" != 1 ]; then
    headless=0
fi
if [ "$headless" = 1 ]; then vk_client_setup "$work"; else vk_client_setup "$work" session; fi

echo "== Starting the local stand-in of the service (demo account \"demo\", password \"demo\")"
vk_start_standin
echo "   listening on 127.0.0.1:$vk_port"
vk_write_demo_conf "$work/conf.ini"
client=("$build/bin/VantorKiv" --config "$work/conf.ini")

if [ "$headless" = 0 ]; then
    echo "== Starting VantorKiv on $DISPLAY; it logs in as demo. Quit it from its tray icon's menu"
    echo "   (or press Ctrl+C here); the stand-in stops with it."
    "${client[@]}" &
    client_pid=$!
    code=0
    wait "$client_pid" || code=$?
    client_pid=""
    echo "== VantorKiv ended with exit code $code"
    exit "$code"
fi

echo "== No display: VantorKiv runs under a virtual X server"
vk_start_xvfb
export QT_QPA_PLATFORM=xcb
"${client[@]}" >"$work/client.out" 2>"$work/client.err" &
client_pid=$!
fail() {
    echo "$*"
    echo "--- client output:"
    cat "$work/client.out"
    echo "--- last lines of the client's errors:"
    tail -n 30 "$work/client.err"
    exit 1
}
vk_wait_line "$work/client.out" '^milestone: panel shown' 120 "$client_pid" >/dev/null ||
    fail "The panel did not show."
echo "   the panel shows"
line="$(vk_wait_line "$work/client.out" '^milestone: folder tree' 120 "$client_pid")" ||
    fail "The demo account's folder tree did not arrive."
echo "   logged in as demo; ${line#milestone: }"

shot="$build/screenshots/run.png"
mkdir -p "$(dirname "$shot")"
"$build/bin/vantor-screengrab" "$shot"
echo "== Screenshot: $shot"

link="vantor://file:1"
echo "== A second start with the argument $link"
second=0
"$build/bin/VantorKiv" "$link" || second=$?
echo "   the second start ended with exit code $second"
line="$(vk_wait_line "$work/client.out" '^milestone: remote command' 30 "$client_pid")" ||
    fail "The running client did not receive the second start's arguments."
echo "   the running client received: ${line#milestone: remote command }"
# The running client takes the link and routes it; this one names no song
# the player could play, and the client says so in a message.
line="$(vk_wait_line "$work/client.out" '^milestone: \(routed to [a-z]*\|link not used\): vantor://file/1' 30 \
    "$client_pid")" || fail "The link was neither routed nor refused."
echo "   ${line#milestone: }"

small="$work/hello.txt"
echo "Hello from the run script." >"$small"
echo "== A second start with the arguments -u -f /Music $small"
second=0
"$build/bin/VantorKiv" -u -f /Music "$small" || second=$?
echo "   the second start ended with exit code $second"
line="$(vk_wait_line "$work/client.out" '^milestone: remote command "-u"' 30 "$client_pid")" ||
    fail "The running client did not receive the upload command."
echo "   the running client received: ${line#milestone: remote command }"
line="$(vk_wait_line "$work/client.out" '^milestone: routed to [a-z]*: file://.*/hello.txt' 30 "$client_pid")" ||
    fail "The upload reached no module."
echo "   ${line#milestone: }"

echo "== Quitting VantorKiv through SIGTERM"
kill -TERM "$client_pid"
code=0
wait "$client_pid" || code=$?
client_pid=""
echo "== VantorKiv ended with exit code $code"
exit "$code"
