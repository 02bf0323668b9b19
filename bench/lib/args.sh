# Sourced by the benchmark scripts to read their arguments:
#   [build folder] [--NAME VALUE]...
#
# vk_bench_options NAME=DEFAULT... -- "$@" sets build (the first argument
# when it is not an option; default: build/ of the tree in $top) and every
# NAME, to its default or to the VALUE of --NAME; an unknown argument ends
# the script.
# vk_bench_args DEFAULT_MIB DEFAULT_ROUNDS "$@" reads [--size MiB]
# [--rounds N] into size_mib and rounds.

# What the bench starts runs in a home of its own.
# shellcheck source=home.sh
. "$(dirname "${BASH_SOURCE[0]}")/home.sh"

vk_bench_options() {
    local known=() name ok d
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        known+=("${1%%=*}")
        printf -v "${1%%=*}" '%s' "${1#*=}"
        shift
    done
    [ $# -gt 0 ] && shift
    build="$top/build"
    if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
    while [ $# -gt 0 ]; do
        name="${1#--}"
        ok=0
        if [ "$name" != "$1" ] && [ $# -ge 2 ]; then
            for d in "${known[@]}"; do [ "$d" = "$name" ] && ok=1; done
        fi
        [ $ok = 1 ] || { echo "unknown argument $1" >&2; exit 1; }
        printf -v "$name" '%s' "$2"
        shift 2
    done
}

vk_bench_args() {
    local size
    vk_bench_options size="$1" rounds="$2" -- "${@:3}"
    size_mib="$size"
}
