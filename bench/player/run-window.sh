#!/usr/bin/env bash
# The player window opening a playlist file of 10,000 songs until its list
# is painted, and scrolling the list page by page, next to a QListView over a
# QStandardItemModel with the same strings (bench_playerwindow), offscreen,
# in a home of its own.
#
#   bench/player/run-window.sh [build folder] [--items N] [--rounds N]
set -euo pipefail
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../lib/args.sh
. "$top/bench/lib/args.sh"
vk_bench_options items=10000 rounds=9 -- "$@"
bench="$build/bench/bench_playerwindow"
[ -x "$bench" ] || { echo "$bench is missing: build the target bench_playerwindow first" >&2; exit 1; }
export XDG_RUNTIME_DIR="$HOME/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec "$bench" "$items" "$rounds"
