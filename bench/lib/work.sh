# Sourced by the benchmark scripts (after $top and $build are set): the work
# folder and what the script starts in it, all gone at the exit; with the
# functions of scripts/client-env.sh.
#
# vk_bench_need FILE... ends the script when one of the build's files is
#   missing.
# vk_bench_work NAME makes $work, a fresh folder below $TMPDIR, and at the
#   exit runs vk_bench_cleanup (when the script defines it), stops the
#   stand-in and the X server started here and removes the folder (KEEP=1
#   keeps it).
# vk_bench_client_work NAME does the same and prepares the client's
#   throw-away home in it (vk_client_setup).
# vk_bench_service starts the built stand-in with the demo account on a free
#   port, its storage on a port of its own and its data in $work/data; sets
#   port.

# shellcheck source=../../scripts/client-env.sh
. "$top/scripts/client-env.sh"
# shellcheck source=../../scripts/lib/localservice.sh
. "$top/scripts/lib/localservice.sh"

vk_bench_need() {
    local f
    for f in "$@"; do
        [ -e "$f" ] || { echo "$f is missing: build the tree first" >&2; exit 1; }
    done
}

vk_bench_work() {
    work="$(mktemp -d "${TMPDIR:-/tmp}/vantorkiv-bench-$1.XXXXXX")"
    vk_work="$work"
    trap vk_bench_work_cleanup EXIT
}

vk_bench_client_work() {
    vk_bench_work "$1"
    vk_client_setup "$work"
}

vk_bench_service() {
    "$build/bin/vantor-local-service" --port 0 --storage-port 0 --data "$work/data" \
        --fixture "$top/resources/demo-fixture.txt" >"$work/service.out" 2>&1 &
    vk_standin_pid=$!
    port="$(vk_service_port "$work/service.out")" || { cat "$work/service.out" >&2; exit 1; }
}

vk_bench_work_cleanup() {
    if declare -F vk_bench_cleanup >/dev/null; then vk_bench_cleanup || true; fi
    vk_stop_helpers
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
