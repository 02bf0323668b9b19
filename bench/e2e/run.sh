#!/usr/bin/env bash
# Upload and download of one large file (default 1 GiB) through the local
# stand-in: first with the client's code (the upload protocol over the direct
# client, then the ranged GET through the network file device over one and
# over four connections), then with curl on the same storage endpoint (the
# same multipart body, streamed from standard input as a POST with its
# length, so that curl adds no file name to the address) and a plain GET of the same
# download address. Prints throughputs, the ratios ours/curl and the peak
# memory of each; checks every downloaded copy's SHA-256.
#
#   bench/e2e/run.sh [build folder] [--size MiB]
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
build="$top/build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
size_mib=1024
while [ $# -gt 0 ]; do
    case "$1" in
    --size) size_mib="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 1 ;;
    esac
done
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
port=""
for _ in $(seq 1 100); do
    port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.out" | head -n1)"
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/service.out"; exit 1; }

echo "Generating $size_mib MiB ..."
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/source.bin"
sum="$(sha256sum "$work/source.bin" | cut -d' ' -f1)"
bytes="$((size_mib * 1048576))"

echo "== ours"
"$build/bench/bench_e2e" --service "127.0.0.1:$port" --file "$work/source.bin" --work "$work" --connections 1 | tee "$work/ours1.txt"
[ "$(sha256sum "$work/ours-download.bin" | cut -d' ' -f1)" = "$sum" ] && echo "   download checksum equal" || echo "   download CHECKSUM DIFFERS"
rm -f "$work/ours-download.bin"
"$build/bench/bench_e2e" --service "127.0.0.1:$port" --file "$work/source.bin" --work "$work" --connections 4 | grep download | tee "$work/ours4.txt"
[ "$(sha256sum "$work/ours-download.bin" | cut -d' ' -f1)" = "$sum" ] && echo "   download checksum equal" || echo "   download CHECKSUM DIFFERS"
rm -f "$work/ours-download.bin"

# shellcheck disable=SC1091
. "$work/curl.env"
echo "== curl"
/usr/bin/time -f '%M' -o "$work/curl-up.mem" curl -sS -o "$work/curl-up.answer" -w '%{time_total}\n' -X POST \
    -H "Content-Type: $content_type" -H 'Expect:' -H "Content-Length: $(stat -c %s "$work/curl-body.bin")" \
    -H 'Transfer-Encoding:' -T - "$post_url" <"$work/curl-body.bin" >"$work/curl-up.time"
grep -q 'res="1"' "$work/curl-up.answer" || { echo "curl upload refused: $(cat "$work/curl-up.answer")"; }
/usr/bin/time -f '%M' -o "$work/curl-down.mem" curl -sS -o "$work/curl-download.bin" -w '%{time_total}\n' "$get_url" >"$work/curl-down.time"
[ "$(sha256sum "$work/curl-download.bin" | cut -d' ' -f1)" = "$sum" ] && echo "   download checksum equal" || echo "   download CHECKSUM DIFFERS"

awk -v b="$bytes" -v up="$(cat "$work/curl-up.time")" -v down="$(cat "$work/curl-down.time")" \
    -v upm="$(cat "$work/curl-up.mem")" -v downm="$(cat "$work/curl-down.mem")" 'BEGIN {
    printf "%-28s %8.1f MiB/s  %7.2f s  peak %6.1f MiB\n", "curl upload (POST)", b/1048576/up, up, upm/1024;
    printf "%-28s %8.1f MiB/s  %7.2f s  peak %6.1f MiB\n", "curl download (GET)", b/1048576/down, down, downm/1024;
}' | tee "$work/curl.txt"

ours_up="$(awk '/ours upload/ {for (i = 2; i <= NF; i++) if ($i == "MiB/s") print $(i-1)}' "$work/ours1.txt")"
ours_down1="$(awk '/ours download/ {for (i = 2; i <= NF; i++) if ($i == "MiB/s") print $(i-1)}' "$work/ours1.txt")"
ours_down4="$(awk '/ours download/ {for (i = 2; i <= NF; i++) if ($i == "MiB/s") print $(i-1)}' "$work/ours4.txt")"
curl_up="$(awk '/curl upload/ {for (i = 2; i <= NF; i++) if ($i == "MiB/s") print $(i-1)}' "$work/curl.txt")"
curl_down="$(awk '/curl download/ {for (i = 2; i <= NF; i++) if ($i == "MiB/s") print $(i-1)}' "$work/curl.txt")"
echo "== ratios (target at least 0.5; peak memory target under 64 MiB)"
awk -v a="$ours_up" -v b="$curl_up" 'BEGIN { printf "upload   ours/curl            %.2f\n", a/b }'
awk -v a="$ours_down1" -v b="$curl_down" 'BEGIN { printf "download ours(1 conn)/curl    %.2f\n", a/b }'
awk -v a="$ours_down4" -v b="$curl_down" 'BEGIN { printf "download ours(4 conn)/curl    %.2f\n", a/b }'
