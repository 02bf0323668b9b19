#!/usr/bin/env bash
# Replays a new user's first walk through the client, as a person would meet
# it on a Linux desktop: a virtual X server with a window manager (openbox)
# and a system tray (trayer), the client against the local stand-in.
# Steps: the first start (login window), typing the account and logging in
# (the panel shows), a left click on the tray icon, the first download of the
# start (its window docked beside the panel at its size) and an upload with
# the stand-in throttled, an outage of the stand-in during the upload (which
# goes on within 10 s of the service's return), the tray menu left open while
# 300 small files upload and their pop-ups come, quitting with items still
# queued, then ten starts in a row on a busy machine (the panel shown each
# time, the module window at the same height each time). A screenshot of the
# whole screen is saved at each step as build/screenshots/walk-NN-STEP.png
# (or in the folder given). What the walk checks on the way it reports at its
# end; the status is 1 when a check failed.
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
for tool in Xvfb openbox trayer xdotool xprop xwininfo python3; do
    command -v "$tool" >/dev/null || { echo "walk.sh needs $tool (VK_WALK=1 bash scripts/setup.sh)" >&2; exit 1; }
done

work="$(mktemp -d)"
client_pid="" wm_pid="" tray_pid=""
burners=()
cleanup() {
    for pid in "$client_pid" "$tray_pid" "$wm_pid" "${burners[@]}"; do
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
# What the walk found wrong: reported at its end, the walk goes on.
problems=()
problem() {
    echo "   PROBLEM: $*"
    problems+=("$*")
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
geometry() { # geometry WINDOW-ID: "X Y WIDTH HEIGHT" of the window on the screen
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /Width:/ {w = $2} /Height:/ {h = $2} END {if (w != "") print x, y, w, h}'
}
managed() { # managed WINDOW-ID: the window manager holds the window (mapped and in its client list)
    local hex
    hex="$(printf '0x%x' "$1")"
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' &&
        xprop -root _NET_CLIENT_LIST 2>/dev/null | tr ', ' '\n\n' | grep -qix "$hex"
}
client_windows_of_type() { # client_windows_of_type PID TYPE: the shown windows of the client of that type
    local id
    for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$2" && echo "$id"
    done
    return 0
}
menu_open() { # menu_open PID: a menu of the client is on the screen
    # Asked three times: xdotool's search answers nothing at all when a
    # window (a pop-up fading out) goes while it looks.
    local _
    for _ in 1 2 3; do
        [ -n "$(client_windows_of_type "$1" POPUP_MENU)$(client_windows_of_type "$1" DROPDOWN_MENU)" ] && return 0
        sleep 0.3
    done
    return 1
}
conf_value() { # conf_value SECTION KEY: the value in the client's settings file
    sed -n "/^\[$1\]/,/^\[/p" "$work/conf.ini" | sed -n "s/^$2=//p" | head -n1
}
calls_since() { # calls_since ID: the stand-in's calls after that id, one "id endpoint action" a line
    python3 - "$vk_port" "$1" <<'PY'
import json, sys, urllib.request
port, since = sys.argv[1:]
for c in json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/_control/calls?since={since}", timeout=10)):
    print(c["id"], c["endpoint"], c["action"])
PY
}
last_call() { calls_since 0 | tail -n1 | cut -d' ' -f1; }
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

echo "== A wrong password first: the failure form has the password selected for retyping"
xdotool type --delay 40 demo
xdotool key Tab
xdotool type --delay 40 wrong
xdotool key Return
sleep 2
find_window Login 30 >/dev/null || fail "no failure form"
shot login-failed 2

echo "== Typing the right password over it and logging in"
xdotool type --delay 40 demo
shot login-typed
xdotool key Return
vk_wait_line "$work/client.out" '^milestone: folder tree' 60 "$client_pid" >/dev/null || fail "no login"
shot logged-in 2
# The first login shows the panel: a green tray icon would be all there was.
panel="$(find_window VantorKiv 10)" && managed "$panel" || problem "the first login showed no panel"

echo "== A left click on the tray icon shows or hides the panel"
xdotool mousemove 11 11 click 1
shot tray-click-1 2
xdotool mousemove 11 11 click 1
shot tray-click-2 2

echo "== The first download of the start, with the stand-in throttled to 300,000 B/s"
control fault target=get mode=throttle value=300000
panel="$(find_window VantorKiv 10)" || fail "no panel"
panel_before="$(geometry "$panel")"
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
# The download window opens docked beside the panel at its own size, and the
# panel stays where it was.
downloads="$(find_window "Download files" 20)" || fail "no download window"
shot download-docked 2
read -r px py pw ph <<<"$(geometry "$panel")"
read -r dx dy dw dh <<<"$(geometry "$downloads")"
echo "   panel $panel_before -> $px $py $pw $ph, download window $dx $dy $dw $dh"
[ "$panel_before" = "$px $py $pw $ph" ] || problem "the panel moved when the first download came ($panel_before -> $px $py)"
size="$(conf_value downloader geometry)"
[ -n "$size" ] || size="@Size(359 450)"
[ "$size" = "@Size($dw $dh)" ] || problem "the download window came up ${dw}x$dh, not at its size $size"
[ "$dy" = "$py" ] && { [ $((dx + dw + 4)) -eq "$px" ] || [ $((px + pw + 4)) -eq "$dx" ]; } ||
    problem "the download window is not docked beside the panel"
show_module() { # show_module X Y: a click on the panel's module button at X,Y of the panel
    local panel
    panel="$(find_window VantorKiv 5)" || true
    [ -n "$panel" ] && xdotool mousemove --window "$panel" "$1" "$2" click 1
}
shot download-running 6

echo "== An upload with the stand-in throttled to 100,000 B/s"
control fault target=upload mode=throttle value=100000
head -c 3000000 /dev/urandom >"$work/holiday-photos.zip"
"$build/bin/VantorKiv" -u -f /Uploads "$work/holiday-photos.zip" || true
no_folder_question() { # "-f" names the folder: the upload goes there without a question
    local chooser
    chooser="$(find_window "Select folder" 3)" || return 0
    problem "a start naming its folder asked for a folder"
    shot folder-chooser 1
    xdotool windowactivate --sync "$chooser" || true
    xdotool mousemove --window "$chooser" 104 182 click 1
    sleep 0.5
    xdotool mousemove --window "$chooser" 227 387 click 1
}
no_folder_question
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
back_at=$SECONDS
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
delay="$(upload_back "$back" 10)" && echo "   the upload went on $delay s after the service came back" ||
    problem "the upload did not go on within 10 s of the service's return ($delay)"
shot back 10

echo "== A link the client cannot use says so"
"$build/bin/VantorKiv" "vantor://file:1" || true
find_window "Link not used" 20 >/dev/null || problem "no message named the link the client cannot use"
shot link-not-used 1
xdotool key Return
sleep 1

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

echo "== The tray menu stays open while 300 small files upload and their pop-ups come"
# 300 files of 40 KB at 400,000 B/s: about half a minute of uploads, and an
# "Uploaded N files" pop-up every few seconds.
control fault target=upload mode=throttle value=400000
mkdir -p "$work/small"
for i in $(seq -w 1 300); do
    head -c 40000 /dev/urandom >"$work/small/note-$i.txt"
done
"$build/bin/VantorKiv" -u -f /Uploads "$work"/small/note-*.txt || true
no_folder_question
sleep 1
xdotool mousemove 11 11 click 3
sleep 1
menu_open "$client_pid" || problem "the tray menu did not open"
menu_closed=""
popups=0
for t in $(seq 1 20); do
    [ -n "$(client_windows_of_type "$client_pid" UTILITY)" ] && popups=$((popups + 1))
    if ! menu_open "$client_pid"; then
        menu_closed=$t
        break
    fi
    case $t in 2 | 10 | 20) shot "tray-menu-during-uploads-$t" 0 ;; esac
    sleep 1
done
echo "   pop-ups seen in $popups of the seconds the menu was watched"
[ -z "$menu_closed" ] || problem "the tray menu closed by itself after $menu_closed s"
[ "$popups" -gt 0 ] || problem "no pop-up came while the tray menu was open"
xdotool key Escape
sleep 1
menu_open "$client_pid" && problem "Escape did not close the tray menu"
control fault target=upload mode=throttle value=100000

echo "== Quit with items in the queue"
for i in 1 2 3; do
    head -c 500000 /dev/urandom >"$work/queued-$i.bin"
done
"$build/bin/VantorKiv" -u -f /Uploads "$work/queued-1.bin" "$work/queued-2.bin" "$work/queued-3.bin" || true
no_folder_question
shot queued 2
xdotool mousemove 11 11 click 3
shot tray-menu 1
xdotool key q
shot quit-question 2
# The question names the quit ("Quit confirmation"); "Quit now" ends the client.
find_window "Quit confirmation" 10 >/dev/null || problem "the quit question does not say Quit"
xdotool key alt+q
wait "$client_pid" 2>/dev/null || true
client_pid=""

echo "== Ten starts in a row while the machine is busy"
# Every start shows the panel (the window manager holds it), and the module
# window beside it comes up at the same height each time.
sed -i -e '/^panel-at-start=/d' -e 's/^\[panel\]$/[panel]\npanel-at-start=show/' "$work/conf.ini"
grep -q '^panel-at-start=show' "$work/conf.ini" || printf '\n[panel]\npanel-at-start=show\n' >>"$work/conf.ini"
for _ in $(seq "$(nproc)"); do
    nice -n 10 sh -c 'while :; do :; done' &
    burners+=($!)
done
heights=()
for start in $(seq 1 10); do
    : >"$work/client.out"
    "${client[@]}" >>"$work/client.out" 2>>"$work/client.err" &
    client_pid=$!
    vk_wait_line "$work/client.out" '^milestone: panel shown' 60 "$client_pid" >/dev/null ||
        problem "start $start: the panel never painted"
    sleep 3
    panel="$(find_window VantorKiv 10)" || true
    if [ -n "$panel" ] && managed "$panel"; then
        echo "   start $start: panel shown at $(geometry "$panel")"
    else
        problem "start $start: the panel is not shown"
    fi
    module="" uh=""
    for title in "Upload files" "Download files" "Music Player"; do
        module="$(find_window "$title" 1)" && break
    done
    if [ -n "$module" ]; then
        read -r _ _ _ uh <<<"$(geometry "$module")"
        heights+=("$title $uh")
    else
        problem "start $start: no module window beside the panel"
    fi
    shot "start-$start" 0
    kill "$client_pid"
    wait "$client_pid" 2>/dev/null || true
    client_pid=""
    echo "   start $start: ${title:-module} window height ${uh:-none}"
done
kill "${burners[@]}" 2>/dev/null || true
wait "${burners[@]}" 2>/dev/null || true
burners=()
if [ "${#heights[@]}" -ge 5 ] && [ "$(printf '%s\n' "${heights[@]}" | sort -u | wc -l)" -eq 1 ]; then
    echo "   the module window kept its height over ${#heights[@]} starts: ${heights[0]}"
    echo "   stored: uploader $(conf_value uploader geometry), downloader $(conf_value downloader geometry)"
else
    problem "the module window's height changed over the starts: ${heights[*]}"
fi

echo "== The first download after a start"
"${client[@]}" >"$work/client.out" 2>>"$work/client.err" &
client_pid=$!
vk_wait_line "$work/client.out" '^milestone: folder tree' 60 "$client_pid" >/dev/null || fail "no login"
sleep 2
panel="$(find_window VantorKiv 10)" || fail "no panel"
panel_before="$(geometry "$panel")"
guide="$(file_link demo /Documents/readme.txt)" || fail "no link id of readme.txt"
"$build/bin/VantorKiv" -d -O "$work/downloads" "vantor://files/$guide" || true
downloads="$(find_window "Download files" 30)" || fail "no download window"
shot first-download-after-start 2
read -r px py pw ph <<<"$(geometry "$panel")"
read -r dx dy dw dh <<<"$(geometry "$downloads")"
echo "   panel $panel_before -> $px $py $pw $ph, download window $dx $dy $dw $dh"
[ "$panel_before" = "$px $py $pw $ph" ] || problem "the panel moved when the download came"
[ "$(conf_value downloader geometry)" = "@Size($dw $dh)" ] ||
    problem "the download window came up ${dw}x$dh, not at its size $(conf_value downloader geometry)"
kill "$client_pid"
wait "$client_pid" 2>/dev/null || true
client_pid=""

echo "== Done; pictures in $out"
if [ ${#problems[@]} -gt 0 ]; then
    echo "walk.sh: ${#problems[@]} problem(s):" >&2
    printf '  %s\n' "${problems[@]}" >&2
    exit 1
fi
