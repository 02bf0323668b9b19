#!/usr/bin/env bash
# The desktop mascot's cost.
#
# At rest: the mascot playing the build's packages for --seconds (default
# 60), next to a QLabel cycling the idle package's frames with a QTimer at
# the rate the mascot reached; the processor time of each over the same
# window and the resident memory at its end (goals: at most 1.2x the
# label's processor time; memory at most the label's, which holds the
# frames, plus 10 MiB). Both must show frames; the label's count is checked
# against the mascot's.
#
# At start: the client from its start to its panel on screen, offscreen,
# with the mascot switched on and off (goal: the mascot adds at most 10 %).
#
# Rounds alternate the order of the two programs; the medians are printed
# with their minimum and maximum.
#
#   bench/mascot/run.sh [build folder] [--rounds N] [--seconds N]
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/bench/lib/args.sh"
vk_bench_options rounds=3 seconds=60 -- "$@"
source "$top/bench/lib/work.sh"
packages="$build/share/vantorkiv/files/anim"
vk_bench_need "$build/bench/bench_mascot" "$build/bin/VantorKiv" "$build/bin/vantor-local-service" "$packages/pacCalm.anim"
vk_bench_client_work mascot
export QT_QPA_PLATFORM=offscreen

echo "== at rest, $seconds s a run"
results="$work/idle.txt"
: >"$results"
run_idle() { # mode fps
    "$build/bench/bench_mascot" --mode "$1" --packages "$packages" --seconds "$seconds" --fps "$2" 2>/dev/null |
        sed -n 's/^result: //p'
}
# The rate the label is given: what the mascot reaches in a first, uncounted run.
first="$(run_idle mascot 0)"
fps="$(awk -v s="$seconds" '{ printf "%.2f", $3 / s }' <<<"$first")"
echo "   warm-up mascot: $first (fps $fps)"
for r in $(seq 1 "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then order="label mascot"; else order="mascot label"; fi
    for m in $order; do
        line="$(run_idle "$m" "$fps")"
        [ -n "$line" ] || { echo "$m gave no result" >&2; exit 1; }
        echo "   round $r $line"
        echo "$line" >>"$results"
        if [ "$m" = mascot ]; then fps="$(awk -v s="$seconds" '{ printf "%.2f", $3 / s }' <<<"$line")"; fi
    done
done

echo "== start to panel shown, offscreen"
vk_start_standin
starts="$work/start.txt"
: >"$starts"
start_once() { # on|off
    local conf="$work/conf-$1.ini" out="$work/client.out" pid line t0
    vk_write_demo_conf "$conf"
    sed -i "s/^\[application\]$/[application]\nrequest-default-config=false/" "$conf"
    printf '\n[animation]\nenable=%s\n' "$([ "$1" = on ] && echo true || echo false)" >>"$conf"
    : >"$out"
    t0="$(date +%s%N)"
    "$build/bin/VantorKiv" --config "$conf" >"$out" 2>/dev/null &
    pid=$!
    line="$(vk_wait_line "$out" "milestone: panel shown" 120 "$pid")" || { echo "no panel ($1)" >&2; kill "$pid"; return 1; }
    echo "$1 $(( ($(date +%s%N) - t0) / 1000000 ))" >>"$starts"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    : "$line"
}
start_once on >/dev/null; start_once off >/dev/null; : >"$starts"
for r in $(seq 1 $((rounds * 2 + 1))); do
    if [ $((r % 2)) -eq 1 ]; then start_once off; start_once on; else start_once on; start_once off; fi
done

python3 - "$results" "$starts" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
def col(mode, i):
    return [float(r[i]) for r in rows if r[0] == mode]
def spread(v, unit):
    return f"{statistics.median(v):8.1f} {unit} ({min(v):.1f} .. {max(v):.1f})"
m_cpu, l_cpu = col("mascot", 1), col("label", 1)
m_fr, l_fr = col("mascot", 2), col("label", 2)
m_rss, l_rss = [x / 1024 for x in col("mascot", 3)], [x / 1024 for x in col("label", 3)]
frames_mib = max(col("label", 5)) / 1048576
print("== at rest: median (min .. max)")
print(f"   processor time: mascot {spread(m_cpu, 'ms')}, label {spread(l_cpu, 'ms')}")
print(f"   frames shown:   mascot {spread(m_fr, '')}, label {spread(l_fr, '')}")
print(f"   ratio mascot/label processor time {statistics.median(m_cpu) / max(1.0, statistics.median(l_cpu)):.2f} (goal at most 1.2)")
print(f"   resident memory: mascot {spread(m_rss, 'MiB')}, label {spread(l_rss, 'MiB')} (its frames {frames_mib:.1f} MiB)")
print(f"   mascot - label {statistics.median(m_rss) - statistics.median(l_rss):.1f} MiB (goal at most 10)")
bad = [i for i, (a, b) in enumerate(zip(m_fr, l_fr)) if a <= 0 or b <= 0 or abs(a - b) > 0.1 * a + 5]
if bad:
    print(f"   CHECK: the frame counts differ in rounds {[i + 1 for i in bad]}")
starts = [l.split() for l in open(sys.argv[2]) if l.strip()]
on = [float(s[1]) for s in starts if s[0] == "on"]
off = [float(s[1]) for s in starts if s[0] == "off"]
print(f"== start to panel shown: with the mascot {spread(on, 'ms')}, without {spread(off, 'ms')}")
print(f"   the mascot adds {100 * (statistics.median(on) / statistics.median(off) - 1):.1f} % (goal at most 10 %)")
PY
