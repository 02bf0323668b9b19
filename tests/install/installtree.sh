#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree a Linux user
# expects; then starts the installed client from it (see CMakeLists.txt).
#   installtree.sh <build folder> <source folder>
set -euo pipefail
build="$1"
top="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/vantorkiv-install.XXXXXX")"
prefix="$work/prefix"
client_pid=""
# shellcheck source=../../scripts/client-env.sh
. "$top/scripts/client-env.sh"
cleanup() {
    if [ -n "$client_pid" ]; then kill -KILL "$client_pid" 2>/dev/null || true; fi
    vk_stop_helpers
    rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
need() { [ -e "$prefix/$1" ] || fail "$1 is not installed"; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    exit 1
}

# The program's own folder: base.ini beside the programs, nothing of ours
# in bin/ but the launcher.
need lib/vantorkiv/base.ini
grep -q '^key=' "$prefix/lib/vantorkiv/base.ini" || fail "lib/vantorkiv/base.ini is not signed"
[ ! -e "$prefix/bin/base.ini" ] || fail "base.ini also in bin/"
need share/vantorkiv/skins/app/green2.skin
need share/vantorkiv/skins/hint/simple.hintskin
need share/vantorkiv/locale/tutorial.tur
need share/applications/vantorkiv.desktop
desktop="$prefix/share/applications/vantorkiv.desktop"
grep -q '^MimeType=.*x-scheme-handler/vantor;' "$desktop" || fail "the desktop entry takes no vantor:// links"
grep -q '^MimeType=.*audio/mpeg;' "$desktop" || fail "the desktop entry offers to play no music"
grep -q '^Exec=VantorKiv %u$' "$desktop" || fail "the desktop entry does not pass the link"
grep -q '^Icon=vantorkiv$' "$desktop" || fail "the desktop entry names another icon"
for s in 16 32 48 64 128 256; do
    icon="share/icons/hicolor/${s}x${s}/apps/vantorkiv.png"
    need "$icon"
    if [ -e "$prefix/$icon" ]; then
        size="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "no PNG")' "$prefix/$icon")"
        [ "$size" = "${s}x${s}" ] || fail "$icon is $size"
    fi
done
ls "$prefix"/share/polkit-1/actions/*.policy >/dev/null 2>&1 || fail "no polkit action installed"

if [ -x "$build/bin/installer" ]; then
    need lib/vantorkiv/installer
    grep -q "<annotate key=\"org.freedesktop.policykit.exec.path\">.*/lib/vantorkiv/installer<" \
        "$prefix"/share/polkit-1/actions/*.policy || fail "the polkit action names another installer path"
fi

if [ ! -x "$build/bin/VantorKiv" ]; then
    echo "No client program built: the layout alone was checked."
    exit "$failed"
fi
need lib/vantorkiv/VantorKiv
[ -L "$prefix/bin/VantorKiv" ] || fail "bin/VantorKiv is not a link"
[ "$(readlink -f "$prefix/bin/VantorKiv")" = "$(readlink -f "$prefix/lib/vantorkiv/VantorKiv")" ] ||
    fail "bin/VantorKiv leads elsewhere"
[ "$failed" = 0 ] || exit 1

# The installed client, started through the launcher: it must find its base
# settings and resources in the installed tree, show its panel and log in.
vk_client_setup "$work/client"
export QT_QPA_PLATFORM=offscreen
vk_start_standin
vk_write_demo_conf "$work/conf.ini"
"$prefix/bin/VantorKiv" --config "$work/conf.ini" >"$work/client.out" 2>"$work/client.err" &
client_pid=$!
show() {
    echo "--- client output"
    cat "$work/client.out"
    echo "--- client errors (last lines)"
    tail -n 40 "$work/client.err"
}
vk_wait_line "$work/client.out" '^milestone: panel shown' 120 "$client_pid" || { show; fail "no panel"; exit 1; }
resources="$(vk_wait_line "$work/client.out" '^milestone: resources ' 5 "$client_pid" || true)"
[ "$resources" = "milestone: resources $prefix/share/vantorkiv/" ] || { show; fail "resources: $resources"; }
vk_wait_line "$work/client.out" '^milestone: folder tree' 120 "$client_pid" || { show; fail "no folder tree"; exit 1; }
kill -TERM "$client_pid"
code=0
wait "$client_pid" || code=$?
client_pid=""
[ "$code" = 0 ] || { show; fail "the client ended with exit code $code after SIGTERM"; }
cat "$work/client.out"
exit "$failed"
