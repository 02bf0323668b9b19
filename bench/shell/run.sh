#!/usr/bin/env bash
# Start of the client to its panel on screen (the panel's first paint), with
# the local stand-in and the demo account logging in at start, next to a bare
# Qt widgets program that shows one window (bench_bare_window), both
# offscreen and under a virtual X server. Also the resident memory of the
# client once the account's folder tree has arrived, and of the bare program
# once its window is shown: at that moment and again 2 s later, idle (what
# the client holds while it waits for work).
#
# Each round starts both programs once, the order alternating; a first
# round of each mode warms the caches and is not counted. The client keeps
# its settings between rounds, as between two starts of a user. Prints every
# run, then the medians with their minimum and maximum, and the ratio of the
# client's start time and idle memory to the bare program's (goal: at most
# 1.5 for both). The start ratio is also taken within each round, where a
# busy spell of a shared machine weighs on both programs: the median of
# those ratios with their quartiles, and whether the quartiles lie both
# above or both below the goal (else more rounds are needed to tell).
#
#   bench/shell/run.sh [build folder] [--rounds N]
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/bench/lib/args.sh"
vk_bench_options rounds=11 -- "$@"
source "$top/bench/lib/work.sh"
vk_bench_need "$build/bin/VantorKiv" "$build/bench/bench_bare_window" "$build/bin/vantor-local-service"
command -v Xvfb >/dev/null || { echo "Xvfb is needed (package xvfb)" >&2; exit 1; }
vk_bench_client_work shell
vk_start_standin
vk_write_demo_conf "$work/conf.ini"

results="$work/results.txt"
: >"$results"
measure() { # mode
    python3 - "$1" "$rounds" "$build" "$work/conf.ini" "$results" <<'PY'
import os, signal, subprocess, sys, threading, time
mode, rounds, build, conf, results = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
env = dict(os.environ, QT_QPA_PLATFORM="offscreen" if mode == "offscreen" else "xcb")
programs = {
    "bare": ([f"{build}/bench/bench_bare_window"], "milestone: panel shown"),
    "client": ([f"{build}/bin/VantorKiv", "--config", conf], "milestone: folder tree"),
}

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1

def run(name):
    argv, memory_line = programs[name]
    start = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    shown = None
    rss = None
    idle = None
    # A program that never gets there is ended, which ends the reading.
    limit = threading.Timer(120, p.kill)
    limit.start()
    for line in p.stdout:
        if shown is None and line.startswith("milestone: panel shown"):
            shown = time.monotonic() - start
        if line.startswith(memory_line):
            rss = rss_kib(p.pid)
        if shown is not None and rss is not None:
            break
    if rss is not None:
        time.sleep(2)
        idle = rss_kib(p.pid)
    limit.cancel()
    p.send_signal(signal.SIGTERM)
    try:
        code = p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        code = "killed"
    if shown is None or rss is None or idle is None or idle < 0:
        sys.exit(f"{name} ({mode}): no panel or no folder tree within 120 s (exit {code})")
    return shown, rss, idle, code

for r in range(rounds + 1):
    order = ["bare", "client"] if r % 2 == 0 else ["client", "bare"]
    for name in order:
        shown, rss, idle, code = run(name)
        label = "warm-up" if r == 0 else f"round {r}"
        print(f"   {mode:9} {label:8} {name:6} shown after {shown * 1000:7.1f} ms  RSS {rss / 1024:6.1f} MiB,"
              f" idle 2 s later {idle / 1024:6.1f} MiB  exit {code}")
        if r > 0:
            with open(results, "a") as f:
                f.write(f"{mode} {name} {shown} {rss} {idle} {r}\n")
PY
}

echo "== offscreen"
measure offscreen
echo "== virtual X server"
vk_start_xvfb
measure xvfb

python3 - "$results" "$rounds" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
def values(mode, name, col):
    return [float(r[col]) for r in rows if r[0] == mode and r[1] == name]
def spread(v, scale, unit):
    v = [x * scale for x in v]
    return f"{statistics.median(v):8.1f} {unit} ({min(v):.1f} .. {max(v):.1f})"
print(f"== {sys.argv[2]} rounds: median (min .. max)")
for mode in ("offscreen", "xvfb"):
    bare, client = values(mode, "bare", 2), values(mode, "client", 2)
    print(f"   {mode:9} start to panel shown: client {spread(client, 1000, 'ms')}, bare {spread(bare, 1000, 'ms')}")
    print(f"   {mode:9} start ratio client/bare {statistics.median(client) / statistics.median(bare):.2f} (goal at most 1.5)")
    # Within each round: the client's start over the bare program's.
    shown = {(r[1], r[5]): float(r[2]) for r in rows if r[0] == mode}
    paired = sorted(shown[("client", n)] / shown[("bare", n)]
                    for (name, n) in shown if name == "client" and ("bare", n) in shown)
    if len(paired) >= 4:
        q1, q2, q3 = statistics.quantiles(paired, n=4)
        verdict = ("met" if q3 <= 1.5 else "not met" if q1 > 1.5
                   else "not shown either way: run more rounds")
        print(f"   {mode:9} start ratio within rounds: median {q2:.2f}, quartiles {q1:.2f} .. {q3:.2f},"
              f" {len(paired)} rounds (goal at most 1.5: {verdict})")
    print(f"   {mode:9} resident memory: client after login {spread(values(mode, 'client', 3), 1 / 1024, 'MiB')},"
          f" bare {spread(values(mode, 'bare', 3), 1 / 1024, 'MiB')}")
    idle_client, idle_bare = values(mode, 'client', 4), values(mode, 'bare', 4)
    print(f"   {mode:9} resident memory 2 s later, idle: client {spread(idle_client, 1 / 1024, 'MiB')},"
          f" bare {spread(idle_bare, 1 / 1024, 'MiB')}")
    print(f"   {mode:9} idle memory ratio client/bare"
          f" {statistics.median(idle_client) / statistics.median(idle_bare):.2f} (goal at most 1.5)")
PY
