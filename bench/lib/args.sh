# Sourced by the benchmark scripts that read
#   [build folder] [--size MiB] [--rounds N]
# vk_bench_args DEFAULT_MIB DEFAULT_ROUNDS "$@" sets build (default: build/ of
# the tree in $top), size_mib and rounds; an unknown argument ends the script.

vk_bench_args() {
    size_mib="$1"
    rounds="$2"
    shift 2
    build="$top/build"
    if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
    while [ $# -gt 0 ]; do
        case "$1" in
        --size) size_mib="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 1 ;;
        esac
    done
}
