#!/usr/bin/env bash
# The speed the download and upload windows show, next to the throttle the
# stand-in holds each transfer to: one download and one upload at each of
# a few throttles, the shown speed read at 5 s and at 8 s. Goal: within 10 %
# of the throttle from 5 s on.
#
# Build first: cmake --build build --target bench_transferrate vantor-local-service
#   bench/transferrate/run.sh [build folder] [--rounds N]
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/scripts/lib/localservice.sh"
source "$top/bench/lib/args.sh"
vk_bench_args 0 1 "$@"
bin="$build/bench/bench_transferrate"
[ -x "$bin" ] || { echo "$bin is missing: build the target bench_transferrate first" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-rate.XXXXXX")"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$build/bin/vantor-local-service" --port 0 --storage-port 0 --data "$work/data" \
    --fixture "$top/resources/demo-fixture.txt" >"$work/service.out" 2>&1 &
pid=$!
port="$(vk_service_port "$work/service.out")" || { cat "$work/service.out"; exit 1; }

status=0
for round in $(seq 1 "$rounds"); do
    # The order alternates from round to round.
    if [ $((round % 2)) -eq 1 ]; then order="download upload"; else order="upload download"; fi
    for throttle in 100000 300000 1000000; do
        for mode in $order; do
            rm -rf "$work/run" && mkdir -p "$work/run"
            "$bin" --service "127.0.0.1:$port" --work "$work/run" --mode "$mode" --throttle "$throttle" ||
                status=1
        done
    done
done
exit $status
