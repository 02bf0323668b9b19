#!/usr/bin/env bash
# The media cache benchmark: reads of a 256 MiB cache file through the device
# and through QFile, and 256 MiB fetched from the stand-in's music host into
# the cache next to curl -o, one run each, alternating; peak RSS of fetches of
# 64 and 256 MiB; and the time from play to PLAYING of an 8 MiB song that is
# not cached yet, through the cache next to a bare playbin. Needs a built tree (bench_playercache, vantor-local-service).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=../lib/home.sh
. "$top/bench/lib/home.sh"
build="${BUILD_DIR:-$top/build}"
work="$(mktemp -d)"
trap 'kill "${svc:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
bench="$build/bench/bench_playercache"

"$bench" read 256 "$work" | tee "$work/read.txt"

cat > "$work/fixture.txt" <<FIX
account demo password=demo
file /m64.mp3 size=$((64 << 20))
file /m256.mp3 size=$((256 << 20))
file /song.wav wav=520
FIX
"$build/bin/vantor-local-service" --port 0 --data "$work/data" --fixture "$work/fixture.txt" \
    --domain bench.test > "$work/svc.out" 2>&1 &
svc=$!
for _ in $(seq 100); do grep -q listening "$work/svc.out" && break; sleep 0.1; done
port="$(grep -o '127.0.0.1:[0-9]*' "$work/svc.out" | head -1)"
url() { curl -s -X POST "http://$port/_control/url" -d "link=$1&disposition=player.audio" |
        sed 's/.*"url":"\([^"]*\)".*/\1/'; }
# 5000000001: 64 MiB, 5000000002: 256 MiB.
u256="$(url 5000000002)"
start=$(date +%s.%N)
curl -s -o "$work/curl.out" -H "Host: music.bench.test" "${u256/music.bench.test/$port}"
end=$(date +%s.%N)
curl_rate=$(echo "256 / ($end - $start)" | bc -l)
printf 'fetch_curl %.1f MiB/s\n' "$curl_rate" | tee "$work/fetch.txt"
rm -f "$work/curl.out"
"$bench" fetch 256 "$work/c256" "$port" "$u256" | tee -a "$work/fetch.txt"
"$bench" fetch 64 "$work/c64" "$port" "$(url 5000000001)" | tee -a "$work/fetch.txt"

# 5000000003: a song of about 8 MiB, from the play click to PLAYING.
"$bench" start "${VK_BENCH_ROUNDS:-7}" "$work/start" "$port" "$(url 5000000003)" | tee "$work/start.txt"

awk '/read_qfile/{q=$2} /read_device/{d=$2} END{printf "device/QFile read ratio %.2f\n", d/q}' "$work/read.txt"
awk '/fetch_curl/{c=$2} /fetch_cache/ && !f {f=$2} END{printf "cache/curl fetch ratio %.2f (goal >= 0.9)\n", f/c}' "$work/fetch.txt"
