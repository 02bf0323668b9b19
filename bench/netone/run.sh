#!/usr/bin/env bash
# Upload benchmark of the direct HTTP/1.0 client, side by side with curl on
# a loopback sink: a 1 GiB body (curl --data-binary refuses bodies that large,
# curl -T streams it), a 512 MiB body that both curl forms take, then the
# read limit over ten seconds.
#   bench/netone/run.sh [build folder] [--runs N]
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$top/build}"
[ $# -gt 0 ] && shift
command -v curl >/dev/null || { echo "curl is needed (apt-get install curl)" >&2; exit 1; }
ninja -C "$build" bench_netone >/dev/null
bin="$build/bench/bench_netone"
"$bin" compare --size 1024 "$@"
echo
"$bin" compare --size 512 "$@"
echo
"$bin" limit --rate $((2 * 1024 * 1024)) --seconds 10
