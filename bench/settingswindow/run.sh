#!/usr/bin/env bash
# Opening the settings window for the first time (construction with the
# whole form and its settings, shown and painted) next to a plain QDialog
# built from the same form with no settings code, each in a fresh process,
# the order alternating; then the window's later opens and a Save with one
# change. Prints every run, the medians, the ratio of each round with their
# median and spread, and the goals: first open at most 1.3x the plain
# dialog, later opens at most 50 ms, one write per Save.
#
#   bench/settingswindow/run.sh [build folder] [--rounds N]
set -euo pipefail
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "$here/../.." && pwd)/build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
rounds=9
while [ $# -gt 0 ]; do
    case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 1 ;;
    esac
done
bench="$build/bench/bench_settingswindow"
[ -x "$bench" ] || { echo "$bench is missing: build the target bench_settingswindow first" >&2; exit 1; }
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
plain=() window=() later=() save=() ratios=() bytes="" writes=""
run() { "$bench" "$1" 2>/dev/null; }
for ((i = 0; i <= rounds; i++)); do
    for m in $( ((i % 2)) && echo "plain settings" || echo "settings plain"); do
        out="$(run "$m")" || { echo "$m run failed:"; echo "$out"; exit 1; }
        [ "$i" -eq 0 ] && continue # warms the caches
        first="$(awk '/^first-open-ms/ {print $2}' <<<"$out")"
        echo "round $i $m first open $first ms"
        if [ "$m" = plain ]; then
            plain+=("$first")
            roundPlain="$first"
        else
            roundWindow="$first"
            window+=("$first")
            later+=("$(awk '/^later-open-ms/ {print $2}' <<<"$out")")
            save+=("$(awk '/^save-ms/ {print $2}' <<<"$out")")
            bytes="$(awk '/^save-bytes/ {print $2}' <<<"$out")"
            writes="$(awk '/^save-writes/ {print $2}' <<<"$out")"
        fi
    done
    [ "$i" -eq 0 ] || ratios+=("$(awk -v a="$roundWindow" -v b="$roundPlain" 'BEGIN {printf "%.3f", a / b}')")
done
p="$(printf '%s\n' "${plain[@]}" | median)"
w="$(printf '%s\n' "${window[@]}" | median)"
l="$(printf '%s\n' "${later[@]}" | median)"
s="$(printf '%s\n' "${save[@]}" | median)"
r="$(printf '%s\n' "${ratios[@]}" | median)"
spread="$(printf '%s\n' "${ratios[@]}" | sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f-%.2f", lo, hi}')"
echo "plain dialog first open (peer): $p ms (median of $rounds)"
echo "settings window first open:     $w ms (median of $rounds)"
echo "ratio per round: median $(awk -v a="$r" 'BEGIN {printf "%.2f", a}'), spread $spread (goal: at most 1.3)"
echo "later opens:                $l ms (goal: at most 50)"
echo "save with one change:       $s ms, $bytes bytes written, $writes write(s) (goal: one)"
