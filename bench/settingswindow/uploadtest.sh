#!/usr/bin/env bash
# The settings window's upload connection test against the stand-in's
# loopback sink, next to curl uploading to the same sink in the same run
# (the order alternating). Prints each rate, the medians and their ratio
# (goal: within 10 %), then one long run of the test (60 s by default) with
# the resident memory of the window and of the stand-in half-way and at the
# end (goal: flat).
#
#   bench/settingswindow/uploadtest.sh [build folder] [--rounds N] [--seconds S] [--long L] [--sndbuf K]
#
# The test's send buffer is the settings' default (32 KiB) unless --sndbuf
# gives another ("network"/"directnetworkreply-so_sndbuf", at most 64).
set -euo pipefail
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$here/../.." && pwd)/build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
rounds=3 seconds=6 long=60 sndbuf=32
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --long) long="$2"; shift 2 ;;
    --sndbuf) sndbuf="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 1 ;;
    esac
done
bench="$build/bench/bench_uploadtest"
standin="$build/bin/vantor-local-service"
for f in "$bench" "$standin"; do
    [ -x "$f" ] || { echo "$f is missing: build bench_uploadtest and vantor-local-service first" >&2; exit 1; }
done
top="$(cd "$here/../.." && pwd)"
# shellcheck source=../../scripts/client-env.sh
. "$top/scripts/client-env.sh"
work="$(mktemp -d)"
cleanup() {
    vk_stop_helpers
    rm -rf "$work"
}
trap cleanup EXIT
vk_client_setup "$work"
vk_standin="$standin" vk_start_standin
standin_pid="$vk_standin_pid"
sink="$vk_sink_port"
[ -n "$sink" ] || { echo "the stand-in offers no sink:"; cat "$work/service.out"; exit 1; }
echo "sink on 127.0.0.1:$sink"

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# curl as a user would push a large file: a plain upload (-T) of endless
# bytes for the same time; the sink never answers, so it ends by the time
# limit and reports its average upload speed.
curl_rate() {
    curl -s -o /dev/null --max-time "$seconds" -T - -w '%{speed_upload}' \
        "http://127.0.0.1:$sink/dev/null" </dev/zero || true
}
window_rate() {
    "$bench" "$sink" "$seconds" "$sndbuf" 2>/dev/null | awk '/^rate-bytes-per-s/ {print $2}'
}
ours=() theirs=()
for ((i = 1; i <= rounds; i++)); do
    for m in $( ((i % 2)) && echo "window curl" || echo "curl window"); do
        if [ "$m" = window ]; then r="$(window_rate)"; ours+=("$r"); else r="$(curl_rate)"; r="${r%.*}"; theirs+=("$r"); fi
        [ -n "$r" ] && [ "$r" -gt 0 ] || { echo "round $i: $m measured nothing"; exit 1; }
        echo "round $i $m $((r / 1048576)) MiB/s"
    done
done
o="$(printf '%s\n' "${ours[@]}" | median)"
t="$(printf '%s\n' "${theirs[@]}" | median)"
echo "upload test: $((o / 1048576)) MiB/s, curl -T: $((t / 1048576)) MiB/s (medians of $rounds, ${seconds} s each)"
echo "ratio test/curl: $(awk -v a="$o" -v b="$t" 'BEGIN {printf "%.3f", a / b}') (goal: between 0.90 and 1.10)"

echo "long run: $long s"
before="$(rss "$standin_pid")"
"$bench" "$sink" "$long" "$sndbuf" >"$work/long.out" 2>/dev/null &
long_pid=$!
sleep "$((long / 2))"
half="$(rss "$standin_pid")"
wait "$long_pid"
after="$(rss "$standin_pid")"
cat "$work/long.out"
echo "stand-in resident memory: before $before KiB, half-way $half KiB, after $after KiB"
awk '/^rss-kib-mid/ {m=$2} /^rss-kib-end/ {e=$2} END {printf "window resident memory: half-way %d KiB, end %d KiB, growth %d KiB (goal: flat)\n", m, e, e - m}' "$work/long.out"
