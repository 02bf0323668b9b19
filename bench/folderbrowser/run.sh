#!/usr/bin/env bash
# The folder chooser next to the same window built plain, offscreen, on an
# account of generated folders on the local stand-in (see
# bench_folderview.cpp):
#   bench/folderbrowser/run.sh [build folder] [--rounds N] [--folders N]
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$top/bench/lib/args.sh"
vk_bench_options rounds=5 folders=20000 -- "$@"
source "$top/bench/lib/work.sh"
vk_bench_need "$build/bench/bench_folderview" "$build/bin/vantor-local-service"
vk_bench_work folderbrowser
"$build/bench/bench_folderview" --fixture "$folders" >"$work/fixture.txt"
"$build/bin/vantor-local-service" --port 0 --data "$work/data" --fixture "$work/fixture.txt" \
    >"$work/service.out" 2>&1 &
vk_standin_pid=$!
port="$(vk_service_port "$work/service.out")" || { cat "$work/service.out" >&2; exit 1; }
# Qt's and the application's own messages go to a file, shown on failure.
"$build/bench/bench_folderview" --service "127.0.0.1:$port" --folders "$folders" --rounds "$rounds" \
    2>"$work/bench.err" || { cat "$work/bench.err" >&2; exit 1; }
