#!/usr/bin/env bash
# Upload and download of one large file (default 1 GiB) through the local
# stand-in: first with the client's code (the upload protocol over the direct
# client, then the ranged GET through the network file device over one and
# over four connections), then with curl on the same storage endpoint (the
# same multipart body, streamed from standard input as a POST with its
# length, so that curl adds no file name to the address) and a plain GET of the same
# download address. Checks every downloaded copy's SHA-256.
#
# The runs are paired: every round runs ours over one connection, ours over
# four and curl once each, the order rotating, and the ratios ours/curl are
# taken within a round. Prints every run, then the medians of the per-round
# ratios with their minimum and maximum, and the peak memory of each side.
#
#   bench/e2e/run.sh [build folder] [--size MiB] [--rounds N]
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/scripts/lib/localservice.sh"
source "$top/bench/lib/args.sh"
vk_bench_args 1024 5 "$@"
for t in curl sha256sum /usr/bin/time; do
    command -v "$t" >/dev/null || [ -x "$t" ] || { echo "$t is needed" >&2; exit 1; }
done
work="$(mktemp -d /tmp/vantorkiv-bench-e2e.XXXXXX)"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

"$build/bin/vantor-local-service" --port 0 --storage-port 0 --data "$work/data" \
    --fixture "$top/resources/demo-fixture.txt" >"$work/service.out" 2>&1 &
pid=$!
port="$(vk_service_port "$work/service.out")" || { cat "$work/service.out"; exit 1; }

echo "Generating $size_mib MiB ..."
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/source.bin"
sum="$(sha256sum "$work/source.bin" | cut -d' ' -f1)"
bytes="$((size_mib * 1048576))"

mib_s() { # the figure before "MiB/s" on the line that matches $1 in file $2
    awk -v pat="$1" '$0 ~ pat { for (i = 2; i <= NF; i++) if ($i == "MiB/s") print $(i-1) }' "$2"
}
peak() { awk -v pat="$1" '$0 ~ pat { for (i = 2; i <= NF; i++) if ($i == "peak") print $(i+1) }' "$2"; }
check() { # file, label
    if [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$sum" ]; then echo "   $2 checksum equal"; else
        echo "   $2 CHECKSUM DIFFERS"; exit 1; fi
    rm -f "$1"
}
ours() { # connections; leaves a fresh upload token for curl in curl.env
    "$build/bench/bench_e2e" --service "127.0.0.1:$port" --file "$work/source.bin" --work "$work" \
        --connections "$1" >"$work/ours$1.txt"
    sed "s/^/   [$1 conn] /" "$work/ours$1.txt"
    check "$work/ours-download.bin" "download ($1 conn)"
    echo "$(mib_s 'ours upload' "$work/ours$1.txt") $(peak 'ours upload' "$work/ours$1.txt")" >>"$work/up.txt"
    echo "$(mib_s 'ours download' "$work/ours$1.txt") $(peak 'ours download' "$work/ours$1.txt")" >>"$work/down$1.txt"
}
curl_run() {
    # shellcheck disable=SC1091
    . "$work/curl.env"
    /usr/bin/time -f '%M' -o "$work/curl-up.mem" curl -sS -o "$work/curl-up.answer" -w '%{time_total}\n' -X POST \
        -H "Content-Type: $content_type" -H 'Expect:' -H "Content-Length: $(stat -c %s "$work/curl-body.bin")" \
        -H 'Transfer-Encoding:' -T - "$post_url" <"$work/curl-body.bin" >"$work/curl-up.time"
    grep -q 'res="1"' "$work/curl-up.answer" || { echo "curl upload refused: $(cat "$work/curl-up.answer")"; exit 1; }
    /usr/bin/time -f '%M' -o "$work/curl-down.mem" curl -sS -o "$work/curl-download.bin" -w '%{time_total}\n' \
        "$get_url" >"$work/curl-down.time"
    check "$work/curl-download.bin" "curl download"
    awk -v b="$bytes" -v up="$(cat "$work/curl-up.time")" -v down="$(cat "$work/curl-down.time")" \
        -v upm="$(cat "$work/curl-up.mem")" -v downm="$(cat "$work/curl-down.mem")" 'BEGIN {
        printf "   curl upload (POST)     %8.1f MiB/s  %7.2f s  peak %6.1f MiB\n", b/1048576/up, up, upm/1024;
        printf "   curl download (GET)    %8.1f MiB/s  %7.2f s  peak %6.1f MiB\n", b/1048576/down, down, downm/1024;
        printf "%f %f\n", b/1048576/up, upm/1024 >> "'"$work/curl-up.txt"'";
        printf "%f %f\n", b/1048576/down, downm/1024 >> "'"$work/curl-down.txt"'";
    }'
}

# A first run of ours leaves curl its upload token; after it every round
# holds two runs of ours, so curl always finds a fresh token whatever the order.
units=(ours1 ours4 curl)
rm -f "$work"/up.txt "$work"/down1.txt "$work"/down4.txt "$work"/curl-up.txt "$work"/curl-down.txt
for r in $(seq "$rounds"); do
    echo "== round $r"
    for k in 0 1 2; do
        case "${units[$(((r - 1 + k) % 3))]}" in
        ours1) ours 1 ;;
        ours4) ours 4 ;;
        curl) curl_run ;;
        esac
    done
done

# Each round uploads twice with our code (before each download): the round's
# upload figure is the mean of its two.
python3 - "$work" "$rounds" "$size_mib" <<'PY'
import statistics, sys
work, rounds, mib = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def rows(name):
    with open(f"{work}/{name}") as f:
        return [tuple(map(float, line.split())) for line in f if line.strip()]
up, down1, down4 = rows("up.txt"), rows("down1.txt"), rows("down4.txt")
cup, cdown = rows("curl-up.txt"), rows("curl-down.txt")
# up.txt holds the uploads in run order: two per round.
ours_up = [(up[2 * r][0] + up[2 * r + 1][0]) / 2 for r in range(rounds)]
def spread(v):
    return f"{statistics.median(v):.2f} ({min(v):.2f} .. {max(v):.2f})"
def mibs(v):
    return f"{statistics.median(v):8.1f} ({min(v):.1f} .. {max(v):.1f}) MiB/s"
print(f"== {rounds} paired rounds of {mib} MiB: median (min .. max)")
print(f"   ours upload (direct)      {mibs(ours_up)}   curl upload   {mibs([c[0] for c in cup])}")
print(f"   ours download (1 conn)    {mibs([d[0] for d in down1])}   curl download {mibs([c[0] for c in cdown])}")
print(f"   ours download (4 conn)    {mibs([d[0] for d in down4])}")
print("== per-round ratios ours/curl (target at least 0.5)")
print(f"   upload                    {spread([o / c[0] for o, c in zip(ours_up, cup)])}")
print(f"   download (1 conn)         {spread([d[0] / c[0] for d, c in zip(down1, cdown)])}")
print(f"   download (4 conn)         {spread([d[0] / c[0] for d, c in zip(down4, cdown)])}")
ours_peak = max(r[1] for r in up + down1 + down4)
print(f"== peak memory: ours {ours_peak:.1f} MiB (target under 64), curl {max(c[1] for c in cup + cdown):.1f} MiB")
PY
