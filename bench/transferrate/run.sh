#!/usr/bin/env bash
# The speed the download and upload windows show, next to what moved: one
# download and one upload at each of a few throttles of the stand-in, and an
# upload of three files queued together, the shown speed read at 5 s and at
# 8 s. Goal: within 10 % from 5 s on of the throttle (downloads) or of what
# the stand-in really took by its own count (uploads).
#
# Build first: cmake --build build --target bench_transferrate vantor-local-service
#   bench/transferrate/run.sh [build folder] [--rounds N]
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/bench/lib/args.sh"
vk_bench_options rounds=1 -- "$@"
source "$top/bench/lib/work.sh"
bin="$build/bench/bench_transferrate"
vk_bench_need "$bin" "$build/bin/vantor-local-service"
vk_bench_work rate
vk_bench_service

status=0
for round in $(seq 1 "$rounds"); do
    # The order alternates from round to round.
    # "pass": an upload of three files queued together.
    if [ $((round % 2)) -eq 1 ]; then order="download upload pass"; else order="pass upload download"; fi
    for throttle in 100000 300000 1000000; do
        for mode in $order; do
            rm -rf "$work/run" && mkdir -p "$work/run"
            files=1
            if [ "$mode" = pass ]; then mode=upload files=3; fi
            "$bin" --service "127.0.0.1:$port" --work "$work/run" --mode "$mode" --throttle "$throttle" \
                --files "$files" || status=1
        done
    done
done
exit $status
