#!/usr/bin/env bash
# Many small files through the download window's engine with its queue file
# (written and synced as the program does), next to aria2c -j10 -i with the
# same list, on the loopback nginx of bench/netfile. Both sides are timed the
# same way: the whole process, from its start to its end. The downloads and
# our queue file go once to a memory file system (/dev/shm) and once to the
# disk (a folder beside the build, or VK_BENCH_DISK), where the disk's
# metadata costs count. Two list lengths show whether the cost per item
# stays flat as the queue grows; the order of the two programs alternates
# from round to round, and every file's SHA-256 is checked.
#
# Then the same files from a server that names only their date (no tag):
# written just before the run, so that the date is no validator by the
# answers' Date (a weak date), and an hour old, so that it is one (a strong
# date), side by side with the order alternating. Nothing of a weak-date
# answer may ever be resumed, which must not cost a write of the queue per
# item: the goal is the weak run within 1.25 times the strong one.
#
# Build first: cmake --build build --target bench_downloader
#   bench/downloader/smallfiles.sh [build folder] [--files N] [--kib K] [--rounds R] [--where tmpfs|disk|both]
#                                  [--dates-only]
# Defaults: 1000 files of 64 KiB (and a quarter of them), 3 rounds, both.
# Goals: our speed at least 0.8 of aria2c's on each file system; under a
# weak date at most 1.25 times our time under a strong one.
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
# shellcheck source=../lib/home.sh
. "$top/bench/lib/home.sh"
build="$top/build"
files=1000
kib=64
rounds=3
where=both
datesOnly=0
while [ $# -gt 0 ]; do
    case "$1" in
    --dates-only) datesOnly=1; shift ;;
    --files) files="$2"; shift 2 ;;
    --kib) kib="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --where) where="$2"; shift 2 ;;
    *) build="$1"; shift ;;
    esac
done
case "$where" in
tmpfs) places=(tmpfs) ;;
disk) places=(disk) ;;
both) places=(tmpfs disk) ;;
*) echo "--where takes tmpfs, disk or both" >&2; exit 2 ;;
esac
for t in nginx curl aria2c sha256sum python3; do
    command -v "$t" >/dev/null || { echo "$t is needed: VK_BENCH=1 bash scripts/setup.sh" >&2; exit 1; }
done
bin="$build/bench/bench_downloader"
[ -x "$bin" ] || { echo "$bin is missing: build the target bench_downloader first" >&2; exit 1; }

prefix="$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-smallfiles.XXXXXX")"
[ -d /dev/shm ] && [ -w /dev/shm ] || { echo "/dev/shm is needed for the memory file system" >&2; exit 1; }
shm="$(mktemp -d /dev/shm/vk-bench-smallfiles.XXXXXX)"
disk_base="${VK_BENCH_DISK:-$build}"
disk="$(mktemp -d "$disk_base/vk-bench-smallfiles.XXXXXX")"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$prefix" "$shm" "$disk"
}
trap cleanup EXIT
mkdir -p "$prefix/www/small" "$prefix/www/dated"
chmod 0755 "$prefix" "$prefix/www" "$prefix/www/small" "$prefix/www/dated"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed -e "s#@PREFIX@#$prefix#g" -e "s#@PORT@#$port#g" "$top/bench/netfile/nginx.conf.in" >"$prefix/nginx.conf"
head -c $((files * kib * 1024)) /dev/urandom |
    (cd "$prefix/www/small" && split -b $((kib * 1024)) -d -a 5 --additional-suffix=.bin - f)
cp "$prefix"/www/small/*.bin "$prefix/www/dated/"
chmod -R a+rX "$prefix/www"
(cd "$prefix/www/small" && sha256sum *.bin >"$prefix/small.sums")
nginx -p "$prefix" -c "$prefix/nginx.conf" 2>"$prefix/nginx.stderr" &
nginx_pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 50); do curl -sfI "$base/small/f00000.bin" >/dev/null 2>&1 && break; sleep 0.1; done

# The folder the downloads (and our queue file) go to: on the file system
# being measured.
place=""
target() { if [ "$place" = tmpfs ]; then echo "$shm"; else echo "$disk"; fi; }
check() { # the download folder against the sums of the first N files
    (cd "$(target)/out" && head -n "$1" "$prefix/small.sums" | sha256sum --quiet -c -) || {
        echo "SHA-256 MISMATCH"; exit 1; }
}
val() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
now() { date +%s.%N; }
perItem() { python3 -c "print(f'{($2 - $1) * 1000 / $3:.3f}')"; }

# ours N [folder] / tool N: whole-process milliseconds per item of N files
# (of www/small, or of the folder given), checked
ours() {
    local t
    t="$(target)"
    rm -rf "$t/out" "$t/queue" && mkdir -p "$t/out" "$t/queue"
    local urls=()
    for f in $(head -n "$1" "$prefix/small.sums" | awk '{print $2}'); do urls+=("$base/${2:-small}/$f"); done
    local t0 t1
    t0=$(now)
    "$bin" --out "$t/out" --queue "$t/queue" --slots 5 --small-slots 5 --size $((kib * 1024)) \
        "${urls[@]}" >"$prefix/run.txt" 2>"$prefix/run.err" || { cat "$prefix/run.txt" "$prefix/run.err"; exit 1; }
    t1=$(now)
    check "$1"
    echo "$(perItem "$t0" "$t1" "$1") $(val queue-writes "$prefix/run.txt")"
}
tool() {
    local t
    t="$(target)"
    rm -rf "$t/out" && mkdir -p "$t/out"
    head -n "$1" "$prefix/small.sums" | awk -v b="$base" '{print b "/small/" $2}' >"$prefix/list"
    local t0 t1
    t0=$(now)
    aria2c -q -j10 --file-allocation=none --allow-overwrite=true --auto-file-renaming=false \
        -d "$t/out" -i "$prefix/list" >"$prefix/tool.log" 2>&1 || { cat "$prefix/tool.log"; exit 1; }
    t1=$(now)
    check "$1"
    perItem "$t0" "$t1" "$1"
}

# datedRun weak|strong N: ours over www/dated with the files' date made weak
# (written now: the answers' Date is within a minute of it) or strong (an
# hour old)
datedRun() {
    if [ "$1" = weak ]; then
        touch "$prefix"/www/dated/*.bin
    else
        touch -d '-1 hour' "$prefix"/www/dated/*.bin
    fi
    ours "$2" dated
}

quarter=$((files / 4))
echo "$files and $quarter files of $kib KiB, $rounds rounds, 5 + 5 slots / aria2c -j10, whole processes timed"
echo "memory file system: $shm; disk: $disk"
[ "$datesOnly" = 1 ] || for place in "${places[@]}"; do
    for r in $(seq "$rounds"); do
        for n in "$quarter" "$files"; do
            if [ $(((r + n) % 2)) -eq 0 ]; then
                read -r ms writes < <(ours "$n"); tms=$(tool "$n")
            else
                tms=$(tool "$n"); read -r ms writes < <(ours "$n")
            fi
            ratio=$(python3 -c "print(f'{$tms / max($ms, 0.001):.2f}')")
            printf "  %-5s round %s, %5s files: ours %7s ms/item (%s queue writes), aria2c %7s ms/item, speed ratio %s\n" \
                "$place" "$r" "$n" "$ms" "$writes" "$tms" "$ratio"
            echo "$place $n $ms $tms" >>"$prefix/all"
        done
    done
done
[ "$datesOnly" = 1 ] || python3 - "$prefix/all" "$quarter" "$files" <<'PY'
import sys, statistics
rows = [l.split() for l in open(sys.argv[1])]
q, f = sys.argv[2], sys.argv[3]
for place in dict.fromkeys(r[0] for r in rows):
    mine = [r for r in rows if r[0] == place]
    ours = {n: statistics.median(float(r[2]) for r in mine if r[1] == n) for n in (q, f)}
    tool = {n: statistics.median(float(r[3]) for r in mine if r[1] == n) for n in (q, f)}
    ratios = [float(r[3]) / max(float(r[2]), 0.001) for r in mine if r[1] == f]
    print(f"{place}: median ms/item: ours {ours[q]:.3f} ({q} files), {ours[f]:.3f} ({f} files); "
          f"aria2c {tool[q]:.3f}, {tool[f]:.3f}")
    print(f"{place}: growth of our cost per item from {q} to {f} files: {ours[f] / ours[q]:.2f} (goal: about 1, flat)")
    print(f"{place}: our speed / aria2c's at {f} files: median {statistics.median(ratios):.2f} "
          f"(spread {min(ratios):.2f} to {max(ratios):.2f}), goal >= 0.80")
PY

echo "$files files of $kib KiB from a server that names only their date, weak and strong side by side"
for place in "${places[@]}"; do
    for r in $(seq "$rounds"); do
        if [ $((r % 2)) -eq 1 ]; then
            read -r wms wwrites < <(datedRun weak "$files"); read -r sms swrites < <(datedRun strong "$files")
        else
            read -r sms swrites < <(datedRun strong "$files"); read -r wms wwrites < <(datedRun weak "$files")
        fi
        ratio=$(python3 -c "print(f'{$wms / max($sms, 0.001):.2f}')")
        printf "  %-5s round %s: weak date %7s ms/item (%s queue writes), strong date %7s ms/item (%s queue writes), weak/strong %s\n" \
            "$place" "$r" "$wms" "$wwrites" "$sms" "$swrites" "$ratio"
        echo "$place $wms $sms" >>"$prefix/dated"
    done
done
python3 - "$prefix/dated" <<'PY'
import sys, statistics
rows = [l.split() for l in open(sys.argv[1])]
for place in dict.fromkeys(r[0] for r in rows):
    ratios = [float(r[1]) / max(float(r[2]), 0.001) for r in rows if r[0] == place]
    print(f"{place}: weak date / strong date: median {statistics.median(ratios):.2f} "
          f"(spread {min(ratios):.2f} to {max(ratios):.2f}), goal <= 1.25")
PY
