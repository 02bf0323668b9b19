#!/usr/bin/env bash
# Download benchmark of the network file device against curl and aria2c.
# Starts nginx on loopback (config from this folder, everything under a
# temporary prefix), serves a generated file and downloads it, alternating
# the tools round by round:
#   a) NetFile over one connection, b) NetFile with four connections,
#   c) curl, d) aria2c -x4 -s4.
# Every result's SHA-256 is checked; throughput, CPU seconds per GiB and peak
# memory are printed per round and tool, then per tool the median round (by
# throughput) and the best, with the ratios a/c and b/d of the medians. The
# machine may be shared: compare medians, and run more rounds when they vary.
#
#   bench/netfile/run.sh [build folder] [--size MiB] [--rounds N]
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
build="$top/build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
size_mib=2048
rounds=3
while [ $# -gt 0 ]; do
    case "$1" in
    --size) size_mib="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 1 ;;
    esac
done
for t in nginx curl aria2c sha256sum /usr/bin/time; do
    command -v "$t" >/dev/null || [ -x "$t" ] || { echo "$t is needed (nginx-light, curl, aria2, time)" >&2; exit 1; }
done
ninja -C "$build" bench_netfile >/dev/null
bin="$build/bench/bench_netfile"

prefix="$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-netfile.XXXXXX")"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$prefix"
}
trap cleanup EXIT
mkdir -p "$prefix/www" "$prefix/out"
# Started as root, nginx's workers run as an unprivileged user: they must be
# able to read the served file.
chmod 0755 "$prefix" "$prefix/www"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed -e "s#@PREFIX@#$prefix#g" -e "s#@PORT@#$port#g" "$here/nginx.conf.in" >"$prefix/nginx.conf"

echo "generating ${size_mib} MiB ..."
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$prefix/www/file.bin"
chmod 0644 "$prefix/www/file.bin"
want=$(sha256sum "$prefix/www/file.bin" | cut -d' ' -f1)
bytes=$(stat -c %s "$prefix/www/file.bin")

nginx -p "$prefix" -c "$prefix/nginx.conf" 2>"$prefix/nginx.stderr" &
nginx_pid=$!
url="http://127.0.0.1:$port/file.bin"
for _ in $(seq 50); do curl -sfI "$url" >/dev/null 2>&1 && break; sleep 0.1; done
curl -sfI "$url" >/dev/null || { echo "nginx did not start:"; cat "$prefix/nginx.stderr" "$prefix/error.log" 2>/dev/null; exit 1; }

declare -A rows
run_tool() { # name, command...
    local name="$1"; shift
    local out="$prefix/out/$name.bin"
    rm -f "$out"
    sync -f "$prefix/out" 2>/dev/null || true
    /usr/bin/time -f "%e %U %S %M" -o "$prefix/time.txt" "$@" >"$prefix/tool.log" 2>&1 || {
        echo "$name failed:"; cat "$prefix/tool.log"; exit 1; }
    [ -f "$out" ] || out="$prefix/out/file.bin" # aria2c keeps the remote name when asked for a folder
    local got
    got=$(sha256sum "$out" | cut -d' ' -f1)
    if [ "$got" != "$want" ]; then echo "$name: SHA-256 MISMATCH"; exit 1; fi
    rm -f "$out" "$prefix/out/"*.aria2
    read -r el us sy mem <"$prefix/time.txt"
    local tp cpu memmib
    tp=$(python3 -c "print(f'{$bytes/1048576/$el:.1f}')")
    cpu=$(python3 -c "print(f'{($us+$sy)/($bytes/1073741824):.2f}')")
    memmib=$(python3 -c "print(f'{$mem/1024:.1f}')")
    printf "  %-14s %8s MiB/s  %6s CPU s/GiB  %7s MiB peak  (%.2f s)  sha256 ok\n" "$name" "$tp" "$cpu" "$memmib" "$el"
    rows[$name]="${rows[$name]:-} $tp,$cpu,$memmib"
}

for r in $(seq "$rounds"); do
    echo "round $r"
    run_tool netfile-1 "$bin" "$url" "$prefix/out/netfile-1.bin" --connections 1
    run_tool netfile-4 "$bin" "$url" "$prefix/out/netfile-4.bin" --connections 4
    run_tool curl curl -sf -o "$prefix/out/curl.bin" "$url"
    run_tool aria2c aria2c -q -x4 -s4 -k1M --file-allocation=none --allow-overwrite=true \
        --auto-file-renaming=false -d "$prefix/out" -o aria2c.bin "$url"
done

echo
python3 - "$rounds" "$((bytes / 1048576))" "${rows[netfile-1]}" "${rows[netfile-4]}" "${rows[curl]}" "${rows[aria2c]}" <<'PY'
import sys
rounds, mib = sys.argv[1], sys.argv[2]
names = ["netfile-1", "netfile-4", "curl", "aria2c"]
runs = {n: sorted((tuple(map(float, r.split(","))) for r in sys.argv[3 + i].split()), key=lambda r: r[0])
        for i, n in enumerate(names)}
med = {n: runs[n][(len(runs[n]) - 1) // 2] for n in names}
print(f"{rounds} rounds, {mib} MiB over loopback (median round by throughput; best throughput):")
for n in names:
    tp, cpu, mem = med[n]
    print(f"  {n:<14} {tp:8.1f} MiB/s  {cpu:6.2f} CPU s/GiB  {mem:7.1f} MiB peak   best {runs[n][-1][0]:8.1f} MiB/s")
def verdict(ok): return "ok" if ok else "BELOW TARGET"
a, b, c, d = (med[n][0] for n in names)
peak = max(r[2] for n in ("netfile-1", "netfile-4") for r in runs[n])
print(f"  netfile-1 / curl   = {a/c:.2f}  (target >= 0.50: {verdict(a/c >= 0.5)})")
print(f"  netfile-4 / aria2c = {b/d:.2f}  (target >= 0.80: {verdict(b/d >= 0.8)})")
print(f"  peak memory of NetFile runs {peak:.1f} MiB  (target < 64: {verdict(peak < 64)})")
PY
