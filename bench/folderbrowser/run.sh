#!/usr/bin/env bash
# The folder chooser's tree next to a plain tree view, offscreen:
#   bench/folderbrowser/run.sh [build folder] [--rounds N] [--folders N]
set -euo pipefail
build="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build}"
[[ $# -gt 0 ]] && shift
rounds=5 folders=20000
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --folders) folders="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_RUNTIME_DIR="$home" "$build/bench/bench_folderview" "$folders" "$rounds"
