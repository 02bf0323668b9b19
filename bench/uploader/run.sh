#!/usr/bin/env bash
# The directory scan benchmark (see bench_uploader.cpp): the tree is made in a
# temporary folder and removed afterwards.
#   bench/uploader/run.sh [build folder] [--rounds N] [--size FILES]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$top/bench/lib/args.sh"
vk_bench_args 50000 5 "$@"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_uploader" "$work" "$size_mib" $((size_mib / 10)) "$rounds"
