#!/usr/bin/env bash
# Download benchmark of the network file device against curl and aria2c.
# Starts nginx on loopback (config from this folder, everything under a
# temporary prefix), serves a generated file and downloads it with
#   a) NetFile over one connection, b) NetFile with four connections,
#   c) curl, d) aria2c -x4 -s4.
# The runs are paired: every round runs each tool once, the order rotating
# from round to round, and the ratios a/c and b/d are taken within a round,
# so that a busy spell of a shared machine weighs on both sides of a ratio.
# Every result's SHA-256 is checked; throughput, CPU seconds per GiB and peak
# memory are printed per round and tool, then per tool the median with its
# minimum and maximum, and the median of the per-round ratios with theirs.
# The benchmark program is not built here: build it first
# (cmake --build build --target bench_netfile).
#
#   bench/netfile/run.sh [build folder] [--size MiB] [--rounds N]
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/bench/lib/args.sh"
source "$top/bench/lib/nginx.sh"
vk_bench_args 2048 7 "$@"
for t in nginx curl aria2c sha256sum /usr/bin/time; do
    command -v "$t" >/dev/null || [ -x "$t" ] || { echo "$t is needed (nginx-light, curl, aria2, time)" >&2; exit 1; }
done
bin="$build/bench/bench_netfile"
[ -x "$bin" ] || { echo "$bin is missing: build the target bench_netfile first" >&2; exit 1; }

vk_nginx_prepare netfile

echo "generating ${size_mib} MiB ..."
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$prefix/www/file.bin"
chmod 0644 "$prefix/www/file.bin"
want=$(sha256sum "$prefix/www/file.bin" | cut -d' ' -f1)
bytes=$(stat -c %s "$prefix/www/file.bin")

url="http://127.0.0.1:$port/file.bin"
vk_nginx_start "$url"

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

tools=(netfile-1 netfile-4 curl aria2c)
run_named() {
    case "$1" in
    netfile-1) run_tool netfile-1 "$bin" "$url" "$prefix/out/netfile-1.bin" --connections 1 ;;
    netfile-4) run_tool netfile-4 "$bin" "$url" "$prefix/out/netfile-4.bin" --connections 4 ;;
    curl) run_tool curl curl -sf -o "$prefix/out/curl.bin" "$url" ;;
    aria2c) run_tool aria2c aria2c -q -x4 -s4 -k1M --file-allocation=none --allow-overwrite=true \
        --auto-file-renaming=false -d "$prefix/out" -o aria2c.bin "$url" ;;
    esac
}
for r in $(seq "$rounds"); do
    echo "round $r"
    for k in 0 1 2 3; do
        run_named "${tools[$(((r - 1 + k) % 4))]}"
    done
done

echo
python3 - "$rounds" "$((bytes / 1048576))" "${rows[netfile-1]}" "${rows[netfile-4]}" "${rows[curl]}" "${rows[aria2c]}" <<'PY'
import statistics, sys
rounds, mib = sys.argv[1], sys.argv[2]
names = ["netfile-1", "netfile-4", "curl", "aria2c"]
# Rows in round order: runs[name][round] = (MiB/s, CPU s/GiB, peak MiB).
runs = {n: [tuple(map(float, r.split(","))) for r in sys.argv[3 + i].split()] for i, n in enumerate(names)}
def spread(values, fmt):
    return f"{fmt.format(statistics.median(values))} ({fmt.format(min(values))} .. {fmt.format(max(values))})"
print(f"{rounds} paired rounds, {mib} MiB over loopback: median (min .. max)")
for n in names:
    tp = [r[0] for r in runs[n]]
    cpu = [r[1] for r in runs[n]]
    mem = [r[2] for r in runs[n]]
    print(f"  {n:<10} {spread(tp, '{:.1f}'):>28} MiB/s  {spread(cpu, '{:.2f}'):>22} CPU s/GiB  peak {max(mem):.1f} MiB")
def verdict(ok): return "ok" if ok else "BELOW TARGET"
def ratios(a, b): return [x[0] / y[0] for x, y in zip(runs[a], runs[b])]
one, four = ratios("netfile-1", "curl"), ratios("netfile-4", "aria2c")
peak = max(r[2] for n in ("netfile-1", "netfile-4") for r in runs[n])
print("  per-round ratios, median (min .. max):")
print(f"  netfile-1 / curl   = {spread(one, '{:.2f}')}  (target >= 0.50: {verdict(statistics.median(one) >= 0.5)})")
print(f"  netfile-4 / aria2c = {spread(four, '{:.2f}')}  (target >= 0.80: {verdict(statistics.median(four) >= 0.8)})")
print(f"  peak memory of NetFile runs {peak:.1f} MiB  (target < 64: {verdict(peak < 64)})")
PY
