#!/usr/bin/env bash
# Upload benchmark of the direct HTTP/1.0 client, paired with curl -T (which
# streams the body from the file, as the client does) on a loopback sink: a
# 1 GiB and a 512 MiB body, then the read limit over ten seconds. The program
# is not built here: build the target bench_netone first.
#   bench/netone/run.sh [build folder] [--runs N] [--write-buffer KiB] [--fixed]
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../lib/home.sh
. "$top/bench/lib/home.sh"
build="${1:-$top/build}"
[ $# -gt 0 ] && shift
command -v curl >/dev/null || { echo "curl is needed (apt-get install curl)" >&2; exit 1; }
bin="$build/bench/bench_netone"
[ -x "$bin" ] || { echo "$bin is missing: build the target bench_netone first" >&2; exit 1; }
"$bin" compare --size 1024 "$@"
echo
"$bin" compare --size 512 "$@"
echo
"$bin" limit --rate $((2 * 1024 * 1024)) --seconds 10
