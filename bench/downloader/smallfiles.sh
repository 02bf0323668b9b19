#!/usr/bin/env bash
# Many small files through the download window's engine with its queue file
# (written and synced as the program does), next to aria2c -i with the same
# list, on the loopback nginx of bench/netfile. Two list lengths show
# whether the cost per item stays flat as the queue grows; the order of the
# two programs alternates from round to round, and every file's SHA-256 is
# checked.
#
# Build first: cmake --build build --target bench_downloader
#   bench/downloader/smallfiles.sh [build folder] [--files N] [--kib K] [--rounds R]
# Defaults: 2000 files of 2 KiB (and a quarter of them), 2 rounds.
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
# shellcheck source=../lib/home.sh
. "$top/bench/lib/home.sh"
build="$top/build"
files=2000
kib=2
rounds=2
while [ $# -gt 0 ]; do
    case "$1" in
    --files) files="$2"; shift 2 ;;
    --kib) kib="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    *) build="$1"; shift ;;
    esac
done
for t in nginx curl aria2c sha256sum python3; do
    command -v "$t" >/dev/null || { echo "$t is needed: VK_BENCH=1 bash scripts/setup.sh" >&2; exit 1; }
done
bin="$build/bench/bench_downloader"
[ -x "$bin" ] || { echo "$bin is missing: build the target bench_downloader first" >&2; exit 1; }

prefix="$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-smallfiles.XXXXXX")"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$prefix"
}
trap cleanup EXIT
mkdir -p "$prefix/www/small" "$prefix/out" "$prefix/queue"
chmod 0755 "$prefix" "$prefix/www" "$prefix/www/small"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed -e "s#@PREFIX@#$prefix#g" -e "s#@PORT@#$port#g" "$top/bench/netfile/nginx.conf.in" >"$prefix/nginx.conf"
head -c $((files * kib * 1024)) /dev/urandom |
    (cd "$prefix/www/small" && split -b $((kib * 1024)) -d -a 5 --additional-suffix=.bin - f)
chmod -R a+rX "$prefix/www"
(cd "$prefix/www/small" && sha256sum *.bin >"$prefix/small.sums")
nginx -p "$prefix" -c "$prefix/nginx.conf" 2>"$prefix/nginx.stderr" &
nginx_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 50); do curl -sfI "$base/small/f00000.bin" >/dev/null 2>&1 && break; sleep 0.1; done

check() { # the download folder against the sums of the first N files
    (cd "$prefix/out" && head -n "$1" "$prefix/small.sums" | sha256sum --quiet -c -) || {
        echo "SHA-256 MISMATCH"; exit 1; }
}
val() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# ours N / tool N: per-item milliseconds of N files, checked
ours() {
    rm -rf "$prefix/out" "$prefix/queue" && mkdir -p "$prefix/out" "$prefix/queue"
    local urls=()
    for f in $(head -n "$1" "$prefix/small.sums" | awk '{print $2}'); do urls+=("$base/small/$f"); done
    "$bin" --out "$prefix/out" --queue "$prefix/queue" --slots 5 --small-slots 5 --size $((kib * 1024)) \
        "${urls[@]}" >"$prefix/run.txt" 2>"$prefix/run.err" || { cat "$prefix/run.txt" "$prefix/run.err"; exit 1; }
    check "$1"
    echo "$(val per-item-ms "$prefix/run.txt") $(val queue-writes "$prefix/run.txt")"
}
tool() {
    rm -rf "$prefix/out" && mkdir -p "$prefix/out"
    head -n "$1" "$prefix/small.sums" | awk -v b="$base" '{print b "/small/" $2}' >"$prefix/list"
    local t0 t1
    t0=$(date +%s.%N)
    aria2c -q -j10 --file-allocation=none --allow-overwrite=true --auto-file-renaming=false \
        -d "$prefix/out" -i "$prefix/list" >"$prefix/tool.log" 2>&1 || { cat "$prefix/tool.log"; exit 1; }
    t1=$(date +%s.%N)
    check "$1"
    python3 -c "print(f'{($t1 - $t0) * 1000 / $1:.2f}')"
}

quarter=$((files / 4))
echo "$files and $quarter files of $kib KiB, $rounds rounds, 5 + 5 slots / aria2c -j10"
for r in $(seq "$rounds"); do
    for n in "$quarter" "$files"; do
        if [ $(((r + n) % 2)) -eq 0 ]; then
            read -r ms writes < <(ours "$n"); tms=$(tool "$n")
        else
            tms=$(tool "$n"); read -r ms writes < <(ours "$n")
        fi
        ratio=$(python3 -c "print(f'{$ms / max($tms, 0.001):.2f}')")
        printf "  round %s, %5s files: ours %6s ms/item (%s queue writes), aria2c %6s ms/item, ratio %s\n" \
            "$r" "$n" "$ms" "$writes" "$tms" "$ratio"
        echo "$n $ms $tms" >>"$prefix/all"
    done
done
python3 - "$prefix/all" "$quarter" "$files" <<'PY'
import sys, statistics
rows = [l.split() for l in open(sys.argv[1])]
q, f = sys.argv[2], sys.argv[3]
ours = {n: statistics.median(float(r[1]) for r in rows if r[0] == n) for n in (q, f)}
tool = {n: statistics.median(float(r[2]) for r in rows if r[0] == n) for n in (q, f)}
print(f"median ms/item: ours {ours[q]:.2f} ({q} files), {ours[f]:.2f} ({f} files); "
      f"aria2c {tool[q]:.2f}, {tool[f]:.2f}")
print(f"growth of our cost per item from {q} to {f} files: {ours[f] / ours[q]:.2f} (goal: about 1, flat)")
print(f"ours / aria2c at {f} files: {ours[f] / tool[f]:.2f}")
PY
