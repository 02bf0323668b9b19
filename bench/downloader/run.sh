#!/usr/bin/env bash
# The download window's engine (bench_downloader) against curl and aria2c on
# the loopback nginx of bench/netfile. Every round runs, in an order that
# rotates from round to round:
#   one large file over one connection       vs  curl -o
#   the same over four connections           vs  aria2c -x4 -s4
#   many 64 KiB files, 5 + 5 slots           vs  aria2c -j10
#   a 256 MiB file over one connection (memory at two sizes)
#   one and four connections with read-delay 0 (the above use the shipped
#   read delay, 5 ms, as users' downloads do)
# and once per run three transfers sharing a 512 KiB/s limit. Ratios are
# taken within a round, so a busy spell of a shared machine weighs on both
# sides; the medians of the per-round ratios are printed with their minimum
# and maximum. Every file's SHA-256 is checked.
#
# Our throughput is the engine's own time from queueing to the last item
# settled (the program's start-up, mostly the skin, is left out); the
# tools' is their whole run. Memory: the growth of our resident set over
# the transfers (the window itself stands before them), and its peak.
#
# Build first: cmake --build build --target bench_downloader
#   bench/downloader/run.sh [build folder] [--size MiB] [--rounds N] [--files N]
# A quick smoke run: bench/downloader/run.sh --size 64 --rounds 1 --files 50
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/bench/lib/args.sh"
files=1000
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --files) files="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
    esac
done
vk_bench_args 2048 3 "${args[@]+"${args[@]}"}"
for t in nginx curl aria2c sha256sum /usr/bin/time python3; do
    command -v "$t" >/dev/null || [ -x "$t" ] || { echo "$t is needed (nginx-light, curl, aria2, time)" >&2; exit 1; }
done
bin="$build/bench/bench_downloader"
[ -x "$bin" ] || { echo "$bin is missing: build the target bench_downloader first" >&2; exit 1; }

prefix="$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-downloader.XXXXXX")"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$prefix"
}
trap cleanup EXIT
mkdir -p "$prefix/www/small" "$prefix/out" "$prefix/res"
chmod 0755 "$prefix" "$prefix/www" "$prefix/www/small"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# The netfile bench's server, with room for ten connections at once.
sed -e "s#@PREFIX@#$prefix#g" -e "s#@PORT@#$port#g" "$top/bench/netfile/nginx.conf.in" >"$prefix/nginx.conf"

mid_mib=$((size_mib < 256 ? size_mib : 256))
echo "generating ${size_mib} MiB, ${mid_mib} MiB, $files x 64 KiB and 3 x 1 MiB ..."
head -c $((size_mib * 1048576)) /dev/urandom >"$prefix/www/big.bin"
head -c $((mid_mib * 1048576)) "$prefix/www/big.bin" >"$prefix/www/mid.bin"
head -c $((files * 65536)) /dev/urandom | (cd "$prefix/www/small" && split -b 65536 -d -a 5 --additional-suffix=.bin - f)
for i in 1 2 3; do head -c 1048576 /dev/urandom >"$prefix/www/limit$i.bin"; done
chmod -R a+rX "$prefix/www"
(cd "$prefix/www" && sha256sum big.bin mid.bin limit*.bin >"$prefix/sums" && cd small && sha256sum *.bin >"$prefix/small.sums")
big=$(stat -c %s "$prefix/www/big.bin")

nginx -p "$prefix" -c "$prefix/nginx.conf" 2>"$prefix/nginx.stderr" &
nginx_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 50); do curl -sfI "$base/big.bin" >/dev/null 2>&1 && break; sleep 0.1; done
curl -sfI "$base/big.bin" >/dev/null || { echo "nginx did not start:"; cat "$prefix/nginx.stderr" "$prefix/error.log" 2>/dev/null; exit 1; }
small_urls=()
for f in "$prefix/www/small/"*.bin; do small_urls+=("$base/small/$(basename "$f")"); done
printf '%s\n' "${small_urls[@]}" >"$prefix/small.list"

check() { # folder, sums file
    (cd "$1" && sha256sum --quiet -c "$2") || { echo "SHA-256 MISMATCH in $1"; exit 1; }
}
check_present() { # the files of the download folder against the large files' sums
    (cd "$prefix/out" && grep -F -f <(ls) "$prefix/sums" | sha256sum --quiet -c -) || {
        echo "$1: SHA-256 MISMATCH"; exit 1; }
}
fresh() { rm -rf "$prefix/out" && mkdir -p "$prefix/out"; }
val() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# ours NAME [bench_downloader options] URL...: records "name mibs growth peak per-item-ms"
ours() {
    local name="$1"; shift
    fresh
    # With a queue file of its own, as users' downloads have one: the ranges
    # of a split transfer are recorded in it while the bytes come.
    rm -rf "$prefix/queue" && mkdir -p "$prefix/queue"
    "$bin" --out "$prefix/out" --queue "$prefix/queue" "$@" >"$prefix/run.txt" 2>"$prefix/run.err" || {
        echo "$name failed:"; cat "$prefix/run.txt" "$prefix/run.err"; exit 1; }
    if [ "$name" = many ]; then check "$prefix/out" "$prefix/small.sums"; else
        check_present "$name"
    fi
    local r="$prefix/run.txt"
    printf "  %-14s %8s MiB/s  %7s s  %7s ms/item  RSS growth %6s MiB, peak %6s MiB  sha256 ok\n" "$name" \
        "$(val mibs "$r")" "$(val seconds "$r")" "$(val per-item-ms "$r")" "$(val rss-growth "$r")" "$(val rss-peak "$r")"
    echo "$r_no $name $(val mibs "$r") $(val rss-growth "$r") $(val rss-peak "$r") $(val per-item-ms "$r") $(val rss-start "$r")" >>"$prefix/res/all"
}
# tool NAME bytes items command...: the same record for a comparison tool
tool() {
    local name="$1" bytes="$2" items="$3"; shift 3
    fresh
    /usr/bin/time -f "%e %M" -o "$prefix/time.txt" "$@" >"$prefix/tool.log" 2>&1 || {
        echo "$name failed:"; cat "$prefix/tool.log"; exit 1; }
    if [ "$name" = aria2c-j10 ]; then check "$prefix/out" "$prefix/small.sums"; else
        check_present "$name"; fi
    read -r el mem <"$prefix/time.txt"
    local mibs peak per
    mibs=$(python3 -c "print(f'{$bytes/1048576/max($el,0.001):.1f}')")
    peak=$(python3 -c "print(f'{$mem/1024:.1f}')")
    per=$(python3 -c "print(f'{$el*1000/$items:.2f}')")
    printf "  %-14s %8s MiB/s  %7s s  %7s ms/item  peak %6s MiB  sha256 ok\n" "$name" "$mibs" "$el" "$per" "$peak"
    echo "$r_no $name $mibs 0 $peak $per $peak" >>"$prefix/res/all"
}
run_unit() {
    case "$1" in
    ours-1) ours ours-1 --connections 1 --read-delay "$read_delay" --size "$big" "$base/big.bin" ;;
    curl) tool curl "$big" 1 curl -sf -o "$prefix/out/big.bin" "$base/big.bin" ;;
    ours-4) ours ours-4 --connections 4 --read-delay "$read_delay" --size "$big" "$base/big.bin" ;;
    aria2c-x4) tool aria2c-x4 "$big" 1 aria2c -q -x4 -s4 -k1M --file-allocation=none --allow-overwrite=true \
        --auto-file-renaming=false -d "$prefix/out" -o big.bin "$base/big.bin" ;;
    many) ours many --slots 5 --small-slots 5 --read-delay "$read_delay" --size 65536 "${small_urls[@]}" ;;
    aria2c-j10) tool aria2c-j10 "$((files * 65536))" "$files" aria2c -q -j10 --file-allocation=none \
        --allow-overwrite=true --auto-file-renaming=false -d "$prefix/out" -i "$prefix/small.list" ;;
    ours-1-mid) ours ours-1-mid --connections 1 --read-delay "$read_delay" --size "$((mid_mib * 1048576))" "$base/mid.bin" ;;
    ours-1-rd0) ours ours-1-rd0 --connections 1 --read-delay 0 --size "$big" "$base/big.bin" ;;
    ours-4-rd0) ours ours-4-rd0 --connections 4 --read-delay 0 --size "$big" "$base/big.bin" ;;
    esac
}
# The read delay the client ships with.
read_delay=$(awk -F= '$1 == "read-delay" { print $2; exit }' "$top/resources/default/defconf.ini")
[ -n "$read_delay" ] || { echo "no read-delay in defconf.ini" >&2; exit 1; }
units=(ours-1 curl ours-4 aria2c-x4 many aria2c-j10 ours-1-mid ours-1-rd0 ours-4-rd0)
n=${#units[@]}
for r_no in $(seq "$rounds"); do
    echo "round $r_no"
    for k in $(seq 0 $((n - 1))); do
        run_unit "${units[$(((r_no - 1 + k) % n))]}"
    done
done

echo "three transfers sharing 512 KiB/s"
fresh
"$bin" --out "$prefix/out" --limit 512 --size 1048576 "$base/limit1.bin" "$base/limit2.bin" "$base/limit3.bin" \
    >"$prefix/limit.txt" 2>"$prefix/run.err" || { cat "$prefix/limit.txt" "$prefix/run.err"; exit 1; }
check_present limit
printf "  mean %s KiB/s, 1 s windows from %s to %s KiB/s; while all ran: mean %s, windows %s .. %s, RSS growth %s MiB  sha256 ok\n" \
    "$(val limit-mean "$prefix/limit.txt")" "$(val limit-window-min "$prefix/limit.txt")" \
    "$(val limit-window-max "$prefix/limit.txt")" "$(val limit-steady-mean "$prefix/limit.txt")" \
    "$(val limit-steady-window-min "$prefix/limit.txt")" "$(val limit-steady-window-max "$prefix/limit.txt")" \
    "$(val rss-growth "$prefix/limit.txt")"

echo
python3 - "$prefix/res/all" "$rounds" "$size_mib" "$mid_mib" "$files" "$prefix/limit.txt" "$read_delay" <<'PY'
import statistics, sys
path, rounds, mib, mid, files, limit = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
read_delay = sys.argv[7]
runs = {}
for line in open(path):
    r, name, mibs, growth, peak, per, start = line.split()
    runs.setdefault(name, {})[int(r)] = (float(mibs), float(growth), float(peak), float(per), float(start))
def spread(v, f="{:.2f}"):
    return f"{f.format(statistics.median(v))} ({f.format(min(v))} .. {f.format(max(v))})"
def col(name, i):
    return [runs[name][r][i] for r in sorted(runs[name])]
def ratio(a, b, i=0):
    return [runs[a][r][i] / runs[b][r][i] for r in sorted(runs[a]) if r in runs[b]]
def verdict(ok): return "ok" if ok else "BELOW GOAL"
print(f"{rounds} rounds; {mib} MiB large, {mid} MiB middle, {files} x 64 KiB; ours with the shipped read delay"
      f" ({read_delay} ms) unless named rd0: median (min .. max)")
for name in ["ours-1", "curl", "ours-4", "aria2c-x4", "ours-1-rd0", "ours-4-rd0", "ours-1-mid", "many", "aria2c-j10"]:
    print(f"  {name:<11} {spread(col(name, 0), '{:.1f}'):>26} MiB/s   {spread(col(name, 3)):>24} ms/item")
one = ratio("ours-1", "curl")
four = ratio("ours-4", "aria2c-x4")
many = [runs["aria2c-j10"][r][3] / runs["many"][r][3] for r in sorted(runs["many"])]
print("per-round ratios (ours / tool; for the small files the tool's time per file over ours):")
print(f"  1 connection  / curl       {spread(one)}  (goal >= 1.2: {verdict(statistics.median(one) >= 1.2)})")
print(f"  4 connections / aria2c -x4 {spread(four)}  (goal >= 1.5: {verdict(statistics.median(four) >= 1.5)})")
print(f"  {files} x 64 KiB / aria2c -j10 {spread(many)}  (goal >= 0.8: {verdict(statistics.median(many) >= 0.8)})")
print(f"  read-delay {read_delay} / 0, 1 conn   {spread(ratio('ours-1', 'ours-1-rd0'))}")
print(f"  read-delay {read_delay} / 0, 4 conn   {spread(ratio('ours-4', 'ours-4-rd0'))}")
g_mid, g_big = max(col("ours-1-mid", 1)), max(col("ours-1", 1))
g_all = max(max(col(n, 1)) for n in runs if n.startswith("ours") or n == "many")
p_all = max(max(col(n, 2)) for n in runs if n.startswith("ours") or n == "many")
p_big = max(col("ours-1", 2))
print(f"memory: RSS growth over the transfer {g_mid:.1f} MiB at {mid} MiB, {g_big:.1f} MiB at {mib} MiB;"
      f" largest growth of any run {g_all:.1f} MiB; process peak {p_all:.1f} MiB")
print(f"  peak RSS during the {mib} MiB download over 1 connection {p_big:.1f} MiB"
      f" (goal <= 24: {verdict(p_big <= 24)}); of it before the transfer (window, libraries)"
      f" {max(col('ours-1', 4)):.1f} MiB")
kv = dict(l.split()[:2] for l in open(limit) if len(l.split()) >= 2)
print(f"512 KiB/s over 3 transfers: mean {kv.get('limit-mean')} KiB/s, 1 s windows {kv.get('limit-window-min')} .. "
      f"{kv.get('limit-window-max')} KiB/s; while all three ran: mean {kv.get('limit-steady-mean')}, windows "
      f"{kv.get('limit-steady-window-min')} .. {kv.get('limit-steady-window-max')} KiB/s")
PY
