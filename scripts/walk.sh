#!/usr/bin/env bash
# Replays a new user's first walk through the client, as a person would meet
# it on a Linux desktop: a virtual X server with a window manager (openbox)
# and a system tray (trayer), the client against the local stand-in.
# Steps: the first start (login window), typing the account and logging in,
# a left click on the tray icon, a download and an upload with the stand-in
# throttled, an outage of the stand-in and its return (the upload goes on
# within 10 s of it), and quitting with items still queued. A screenshot of
# the whole screen is saved at each step as build/screenshots/walk-NN-STEP.png
# (or in the folder given).
#
#   VK_WALK=1 bash scripts/setup.sh     # openbox, trayer, xdotool
#   bash scripts/walk.sh [FOLDER]
# The client's and the stand-in's logs are kept beside the pictures
# (VK_WALK_DEBUG=N adds the client's debug output of level N).
# Needs a built tree: VantorKiv, vantor-local-service, vantor-screengrab.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
source "$top/scripts/client-env.sh"
out="${1:-$build/screenshots}"
mkdir -p "$out"
for tool in Xvfb openbox trayer xdotool python3; do
    command -v "$tool" >/dev/null || { echo "walk.sh needs $tool (VK_WALK=1 bash scripts/setup.sh)" >&2; exit 1; }
done

work="$(mktemp -d)"
client_pid="" wm_pid="" tray_pid=""
cleanup() {
    for pid in "$client_pid" "$tray_pid" "$wm_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    vk_stop_helpers
    # The logs stay beside the pictures: what the client and the stand-in
    # said at each step.
    for log in client.out client.err service.out; do
        [ -f "$work/$log" ] && cp "$work/$log" "$out/walk-$log" || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM
vk_client_setup "$work"
vk_start_standin
vk_start_xvfb
export QT_QPA_PLATFORM=xcb

openbox --sm-disable >"$work/openbox.out" 2>&1 &
wm_pid=$!
trayer --edge top --align left --widthtype pixel --width 120 --height 24 --SetDockType true \
    --transparent true --alpha 0 --tint 0x303030 >"$work/tray.out" 2>&1 &
tray_pid=$!
sleep 1

step=0
shot() {
    step=$((step + 1))
    local file
    file="$out/$(printf 'walk-%02d-%s.png' "$step" "$1")"
    sleep "${2:-1}"
    "$build/bin/vantor-screengrab" "$file"
    echo "   screenshot $file"
}
fail() {
    echo "walk.sh: $*" >&2
    echo "--- client output:" >&2
    tail -n 20 "$work/client.out" >&2 || true
    tail -n 30 "$work/client.err" >&2 || true
    shot failed 0 || true
    exit 1
}
find_window() { # find_window TITLE [SECONDS]: the first visible window of the title, once there is one
    # Polled: xdotool's own wait stops at a window destroyed while it looks.
    local deadline=$((SECONDS + ${2:-30})) id
    while [ $SECONDS -le $deadline ]; do
        id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true)"
        if [ -n "$id" ]; then
            printf '%s\n' "$id"
            return 0
        fi
        sleep 0.2
    done
    return 1
}
control() { # control PATH key=value...
    python3 - "$vk_port" "$@" <<'PY'
import sys, urllib.parse, urllib.request
port, path, *pairs = sys.argv[1:]
body = urllib.parse.urlencode([tuple(p.split("=", 1)) for p in pairs]).encode()
urllib.request.urlopen(f"http://127.0.0.1:{port}/_control/{path}", data=body, timeout=10).read()
PY
}
file_link() { # file_link LOGIN PATH: the link id of a file of the account on the stand-in
    python3 - "$vk_port" "$@" <<'PY'
import json, sys, urllib.parse, urllib.request
port, login, path = sys.argv[1:]
query = urllib.parse.urlencode({"login": login})
folder = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/_control/tree?{query}", timeout=10))
*folders, name = path.strip("/").split("/")
for part in folders:
    folder = next(c for c in folder.get("folders", []) if c["name"] == part)
print(next(f["id"] for f in folder.get("files", []) if f["name"] == name))
PY
}
restart_standin() {
    "$build/bin/vantor-local-service" --port "$vk_port" --data "$vk_work/service" \
        >>"$vk_work/service.out" 2>&1 &
    vk_standin_pid=$!
    for _ in $(seq 1 100); do
        control ping >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# A first start: the service is set, no account is known yet and the panel
# keeps its first-start place.
vk_write_demo_conf "$work/conf.ini"
sed -i -e '/^\[userinfo\]/,$d' -e '/^panel-at-start=/d' "$work/conf.ini"
client=("$build/bin/VantorKiv" --config "$work/conf.ini")
# VK_WALK_DEBUG=N: the client's debug output of level N in walk-client.err.
[ -n "${VK_WALK_DEBUG:-}" ] && client+=(--debug "$VK_WALK_DEBUG")

echo "== First start"
"${client[@]}" >"$work/client.out" 2>"$work/client.err" &
client_pid=$!
find_window Login >/dev/null || fail "no login window"
shot first-start 2

echo "== Typing the account at once and logging in"
xdotool type --delay 40 demo
xdotool key Tab
xdotool type --delay 40 demo
shot login-typed
xdotool key Return
vk_wait_line "$work/client.out" '^milestone: folder tree' 60 "$client_pid" >/dev/null || fail "no login"
shot logged-in 2

echo "== A left click on the tray icon shows or hides the panel"
xdotool mousemove 11 11 click 1
shot tray-click-1 2
xdotool mousemove 11 11 click 1
shot tray-click-2 2

echo "== A download with the stand-in throttled to 300,000 B/s"
control fault target=get mode=throttle value=300000
# A download link of the service, as a web page hands it over: the
# download of one file by its link id (the player takes "vantor://file/ID").
report="$(file_link demo /Documents/report.bin)" || fail "no link id of report.bin"
"$build/bin/VantorKiv" "vantor://files/$report" || true
vk_wait_line "$work/client.out" '^milestone: routed to downloader' 30 "$client_pid" >/dev/null ||
    fail "the link did not reach the downloader"
find_window "New download" >/dev/null ||
    fail "no new-download dialog came"

shot new-download 2
xdotool key Return
show_module() { # show_module X Y: a click on the panel's module button at X,Y of the panel
    local panel
    panel="$(find_window VantorKiv 5)" || true
    [ -n "$panel" ] && xdotool mousemove --window "$panel" "$1" "$2" click 1
}
show_module 99 122
shot download-running 6

echo "== An upload with the stand-in throttled to 100,000 B/s"
control fault target=upload mode=throttle value=100000
head -c 3000000 /dev/urandom >"$work/holiday-photos.zip"
"$build/bin/VantorKiv" -u -f /Uploads "$work/holiday-photos.zip" || true
choose_folder() { # the folder chooser of -f: pick "Uploads" and press OK
    local chooser
    chooser="$(find_window "Select folder" 20)" || return 0
    shot folder-chooser 1
    xdotool windowactivate --sync "$chooser" || true
    xdotool mousemove --window "$chooser" 104 182 click 1
    sleep 0.5
    xdotool mousemove --window "$chooser" 227 387 click 1
}
choose_folder
show_module 99 46
shot upload-running 6

echo "== The stand-in goes away for half a minute"
kill "$vk_standin_pid"
wait "$vk_standin_pid" 2>/dev/null || true
vk_standin_pid=""
# Long enough for the upload's quick tries to pass: it sits out its long
# break, and its row says when the next try comes.
shot outage 25
sleep 5

echo "== The stand-in comes back: the upload goes on within 10 s"
back="$(date +%s.%N)"
restart_standin || fail "the stand-in did not come back"
control fault target=get mode=throttle value=300000
control fault target=upload mode=throttle value=100000
upload_back() { # upload_back SINCE LIMIT: seconds from SINCE to the upload's first request after it
    python3 - "$vk_port" "$1" "$2" <<'PY'
import json, sys, time, urllib.request
port, since, limit = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
deadline = time.time() + limit + 5
while time.time() < deadline:
    calls = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/_control/calls", timeout=10))
    first = [c for c in calls if c["time"] >= since and c["action"] in ("check", "upload", "UploadToken")]
    if first:
        print(f"{first[0]['time'] - since:.1f}")
        sys.exit(0 if first[0]["time"] - since <= limit else 1)
    time.sleep(0.5)
print("none")
sys.exit(1)
PY
}
delay="$(upload_back "$back" 10)" || fail "the upload did not go on within 10 s of the service's return ($delay)"
echo "   the upload went on $delay s after the service came back"
shot back 10

echo "== The same link again: the file is on disk already"
"$build/bin/VantorKiv" "vantor://files/$report" || true
find_window "New download" >/dev/null || fail "no new-download dialog came the second time"
# The dialog knows the file is there ("Open", "Open folder"); "Download
# again" asks what to do with the file on disk.
shot downloaded-already 2
xdotool key alt+a
shot existing-files 2
# Cancel keeps the dialog; a second Cancel (Escape) closes it.
xdotool key Escape
sleep 1
xdotool key Escape
shot existing-files-cancelled 1

echo "== Quit with items in the queue"
for i in 1 2 3; do
    head -c 500000 /dev/urandom >"$work/queued-$i.bin"
done
"$build/bin/VantorKiv" -u -f /Uploads "$work/queued-1.bin" "$work/queued-2.bin" "$work/queued-3.bin" || true
choose_folder
shot queued 2
xdotool mousemove 11 11 click 3
shot tray-menu 1
xdotool key q
shot quit-question 2
echo "== Done; pictures in $out"
