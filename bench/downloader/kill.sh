#!/usr/bin/env bash
# Downloads killed with SIGKILL and started again: how many bytes each
# connection fetches a second time. One large file over four connections,
# through the download window's engine with its queue file (bench_downloader
# --queue, the shipped read delay), next to aria2c -x4 -s4 with its own
# control file, killed the same way. Both are killed at the same moments:
# a run of random delays (seeded, so a run can be repeated) after each start
# of the process (ours spends the first few tenths of a second starting up,
# so a kill finds fewer of its bytes in flight than of aria2c's); after the
# last kill each runs to its end and its SHA-256 is checked.
#
# The loopback nginx logs the body bytes it sent per request. A tool that
# closes connections early leaves bytes unread even without a kill (what was
# in flight), so each tool first runs once unkilled; what the killed runs
# made nginx send beyond that run was fetched again because of the kills.
# Per connection: that surplus over the kills times the four connections.
# Goal: at most 1 MiB per connection and kill.
#
# Build first: cmake --build build --target bench_downloader
#   bench/downloader/kill.sh [build folder] [--size MiB] [--rounds KILLS] [--seed N] [--without-aria2c]
# (--without-aria2c: ours alone, for comparing two builds of ours)
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/bench/lib/args.sh"
source "$top/bench/lib/nginx.sh"
seed=42
peer=1
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --seed) seed="$2"; shift 2 ;;
    --without-aria2c) peer=0; shift ;;
    *) args+=("$1"); shift ;;
    esac
done
vk_bench_args 1024 5 "${args[@]+"${args[@]}"}"
kills="$rounds"
for t in nginx curl sha256sum python3; do
    command -v "$t" >/dev/null || { echo "$t is needed (nginx-light, curl)" >&2; exit 1; }
done
bin="$build/bench/bench_downloader"
[ -x "$bin" ] || { echo "$bin is missing: build the target bench_downloader first" >&2; exit 1; }
have_aria=1
command -v aria2c >/dev/null || { have_aria=0; echo "aria2c is not installed (package aria2): its side is skipped"; }
[ "$peer" = 1 ] || have_aria=0

run_pid=""
vk_bench_cleanup() { if [ -n "$run_pid" ]; then kill -9 "$run_pid" 2>/dev/null || true; fi; }
# The netfile bench's server, logging the body bytes of every request.
vk_nginx_prepare kill "s#access_log off;#log_format vkbytes '\$body_bytes_sent'; access_log @LOG@ vkbytes;#"
sed -i "s#@LOG@#$prefix/access.log#" "$prefix/nginx.conf"

echo "generating ${size_mib} MiB ..."
head -c $((size_mib * 1048576)) /dev/urandom >"$prefix/www/big.bin"
chmod 0644 "$prefix/www/big.bin"
want=$(sha256sum "$prefix/www/big.bin" | cut -d' ' -f1)
big=$(stat -c %s "$prefix/www/big.bin")
url="http://127.0.0.1:$port/big.bin"
vk_nginx_start "$url"
read_delay=$(awk -F= '$1 == "read-delay" { print $2; exit }' "$top/resources/default/defconf.ini")

# The moments of the kills, in seconds after each start: the same for both.
mapfile -t delays < <(python3 -c "
import random
r = random.Random($seed)
print('\n'.join(f'{r.uniform(0.3, 1.5):.3f}' for _ in range($kills)))")

sent() { # the body bytes nginx has sent so far
    python3 -c "import sys; print(sum(int(l) for l in open(sys.argv[1]) if l.strip().isdigit()))" \
        "$prefix/access.log" 2>/dev/null || echo 0
}

fresh() {
    rm -rf "$prefix/out" "$prefix/queue" && mkdir -p "$prefix/out" "$prefix/queue"
    sleep 0.5 # nginx logs a request when its connection ends
    : >"$prefix/access.log"
}

# side NAME COMMAND...: one run unkilled, then one killed at the moments and
# let to end
side() {
    local name="$1"; shift
    fresh
    "$@" >"$prefix/$name.log" 2>&1 || { echo "$name: the unkilled run failed:"; tail -5 "$prefix/$name.log"; exit 1; }
    sleep 0.5
    local unkilled
    unkilled=$(sent)
    fresh
    local killed=0 d
    for d in "${delays[@]}"; do
        "$@" >"$prefix/$name.log" 2>&1 &
        run_pid=$!
        sleep "$d"
        if kill -0 "$run_pid" 2>/dev/null; then
            kill -9 "$run_pid" 2>/dev/null || true
            wait "$run_pid" 2>/dev/null || true
            killed=$((killed + 1))
        else
            wait "$run_pid" 2>/dev/null || true
        fi
        run_pid=""
    done
    "$@" >"$prefix/$name.log" 2>&1 || { echo "$name: the last run failed:"; tail -5 "$prefix/$name.log"; exit 1; }
    local got
    got=$(sha256sum "$prefix/out/big.bin" | cut -d' ' -f1)
    [ "$got" = "$want" ] || { echo "$name: SHA-256 MISMATCH after $killed kills"; exit 1; }
    sleep 0.5 # nginx logs a request when its connection ends
    local total again
    total=$(sent)
    again=$((total - unkilled))
    python3 -c "
k, again = $killed, $again
per = again / max(k, 1) / 4 / 1048576
print(f'  {\"$name\":<8} {k} kills, {again / 1048576:9.1f} MiB fetched again, {per:8.2f} MiB per connection and kill  sha256 ok')
print(f'{per:.4f}', file=open('$prefix/$name.per', 'w'))"
}

echo "$kills kills at ${delays[*]} s after each start; $size_mib MiB over 4 connections"
side ours "$bin" --out "$prefix/out" --queue "$prefix/queue" --connections 4 --read-delay "$read_delay" \
    --size "$big" "$url"
if [ "$have_aria" = 1 ]; then
    side aria2c aria2c -q -x4 -s4 -k1M --allow-overwrite=true --auto-file-renaming=false \
        -d "$prefix/out" -o big.bin "$url"
fi
python3 - "$prefix" "$have_aria" <<'PY'
import sys
prefix, aria = sys.argv[1], sys.argv[2] == "1"
ours = float(open(f"{prefix}/ours.per").read())
line = f"fetched again per connection and kill: ours {ours:.2f} MiB"
if aria:
    line += f", aria2c {float(open(f'{prefix}/aria2c.per').read()):.2f} MiB"
print(line)
print(f"  goal: at most 1 MiB: {'met' if ours <= 1 else 'NOT MET'}")
PY
