#!/usr/bin/env bash
# The client at rest on a desktop, logged in, while another program has the
# focus (the normal state of a program that lives in the tray), under a
# virtual X server with a window manager (openbox):
#
#   wakeups, mascot hidden   the mascot switched on at start, then hidden by
#                            the user (its menu's "Show Drommel"); next to a
#                            bare Qt program with one window (goal: at most
#                            2 wakeups a second)
#   wakeups, no mascot       the mascot switched off in the settings; the
#                            same peer and goal
#   processor, mascot shown  the client's processor time next to a QLabel
#                            that cycles the mascot's idle frames at the
#                            rate the mascot plays them (bench_mascot --mode
#                            label; goal: at most 1.2 times the label's)
#
# A wakeup is a context switch, voluntary or not, of any of the program's
# threads, counted from /proc over --seconds (default 30) after the program
# has settled; processor time is its threads' time on the processor over the
# same window, as the scheduler accounts it (/proc/PID/task/*/schedstat: the
# clock-tick account of /proc/PID/stat is too coarse at a few ms a second). Rounds alternate the order of the two programs; the
# medians are printed with their minimum and maximum, and the ratio of the
# medians.
#
#   bench/shell/idle.sh [build folder] [--rounds N] [--seconds N]
#                       [--compositor none|xcompmgr] [--rows hidden,off,shown]
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/bench/lib/args.sh"
vk_bench_options rounds=3 seconds=30 compositor=none rows=hidden,off,shown -- "$@"
source "$top/bench/lib/work.sh"
packages="$build/share/vantorkiv/files/anim"
vk_bench_need "$build/bin/VantorKiv" "$build/bench/bench_bare_window" "$build/bench/bench_mascot" \
    "$build/bin/vantor-local-service" "$packages/pacCalm.anim"
for tool in Xvfb openbox xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (packages xvfb openbox xdotool x11-utils)" >&2; exit 1; }
done
[ "$compositor" = none ] || command -v "$compositor" >/dev/null || { echo "$compositor is missing" >&2; exit 1; }

vk_bench_client_work idle
wm_pid=""
cm_pid=""
vk_bench_cleanup() {
    for p in $cm_pid $wm_pid; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
}
vk_start_standin
vk_start_xvfb
openbox >"$work/openbox.out" 2>&1 &
wm_pid=$!
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break
    sleep 0.1
done
if [ "$compositor" != none ]; then
    "$compositor" >"$work/compositor.out" 2>&1 &
    cm_pid=$!
    sleep 1
fi

# The client's settings: the demo account logged in at start, no welcome
# page; one with the mascot, one without.
vk_write_demo_conf "$work/conf-mascot.ini"
sed -i 's/^\[application\]$/[application]\nrequest-default-config=false/' "$work/conf-mascot.ini"
printf '\n[tutorial]\nshow-page-welcome=false\n' >>"$work/conf-mascot.ini"
cp "$work/conf-mascot.ini" "$work/conf-nomascot.ini"
printf '\n[animation]\nenable=true\n' >>"$work/conf-mascot.ini"
printf '\n[animation]\nenable=false\n' >>"$work/conf-nomascot.ini"

echo "== the mascot's frame rate (bench_mascot, 10 s)"
fps="$("$build/bench/bench_mascot" --mode mascot --packages "$packages" --seconds 10 2>/dev/null |
    awk '/^result: / { printf "%.2f", $4 / 10 }')"
[ -n "$fps" ] || { echo "bench_mascot gave no rate" >&2; exit 1; }
echo "   $fps frames a second"

python3 - "$build" "$work" "$packages" "$fps" "$rounds" "$seconds" "$compositor" "$rows" <<'PY'
import glob, os, statistics, subprocess, sys, threading, time

build, work, packages, fps, rounds, seconds, compositor, chosen = sys.argv[1:9]
rounds, seconds = int(rounds), int(seconds)
env = dict(os.environ, QT_QPA_PLATFORM="xcb")


def xdotool(*args, check=True):
    r = subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                       timeout=30)
    if check and r.returncode != 0:
        raise RuntimeError("xdotool " + " ".join(args) + " failed")
    return r.stdout.split()


def switches(pid):
    """Context switches of each of the program's threads, by thread id."""
    counts = {}
    for status in glob.glob(f"/proc/{pid}/task/*/status"):
        try:
            with open(status) as f:
                counts[status] = sum(int(line.split()[1]) for line in f
                                     if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except OSError:
            pass  # a thread that ended meanwhile
    return counts


def grown(before, after):
    # Per thread: one that began meanwhile counts whole, one that ended is
    # lost.
    return sum(n - before.get(tid, 0) for tid, n in after.items())


def cpu_ns(pid):
    """Processor time of each thread, by thread id, in ns: the scheduler's
    own account, exact where the clock-tick one of /proc/PID/stat counts
    whole ticks."""
    counts = {}
    for schedstat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(schedstat) as f:
                counts[schedstat] = int(f.read().split()[0])
        except OSError:
            pass
    return counts


class Program:
    def __init__(self, argv, ready=None):
        self.p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self.ready = threading.Event()
        self.want = ready

        def read():
            for line in self.p.stdout:
                self.lines.append(line)
                if self.want and line.startswith(self.want):
                    self.ready.set()
        threading.Thread(target=read, daemon=True).start()

    def wait_ready(self, limit=120):
        if not self.ready.wait(limit):
            raise RuntimeError(f"{self.p.args[0]} did not say {self.want!r}")

    def window(self, name=None, limit=30):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            args = ["search", "--all", "--onlyvisible", "--pid", str(self.p.pid)]
            if name:
                args += ["--name", name]
            ids = xdotool(*args, check=False)
            if ids:
                return ids[0]
            time.sleep(0.2)
        raise RuntimeError(f"no window of {self.p.args[0]}" + (f" named {name}" if name else ""))

    def end(self):
        self.p.terminate()
        try:
            self.p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()


# Another program has the focus: a bare Qt window, activated by the window
# manager, with the pointer resting on it.
holder = Program([f"{build}/bench/bench_bare_window"], "milestone: panel shown")
holder.wait_ready()
holder_window = holder.window()


def focus_elsewhere():
    xdotool("windowactivate", "--sync", holder_window)
    xdotool("mousemove", "--window", holder_window, "60", "40")


def hide_mascot(client):
    # The user's way: the mascot's menu, its entry "Show &Drommel".
    mascot = client.window("^VantorKiv Anim$")
    for _ in range(3):
        xdotool("mousemove", "--window", mascot, "128", "190")
        time.sleep(0.3)
        xdotool("click", "3")
        time.sleep(0.8)
        xdotool("key", "d")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if not xdotool("search", "--all", "--onlyvisible", "--pid", str(client.p.pid), "--name",
                           "^VantorKiv Anim$", check=False):
                return
            time.sleep(0.2)
        xdotool("key", "Escape", check=False)
    raise RuntimeError("the mascot could not be hidden through its menu")


def measure(program):
    focus_elsewhere()
    time.sleep(3)  # what the change of focus sets off settles
    if xdotool("getactivewindow", check=False) != [holder_window]:
        raise RuntimeError("the focus did not stay with the other program")
    w0, c0, t0 = switches(program.p.pid), cpu_ns(program.p.pid), time.monotonic()
    time.sleep(seconds)
    w1, c1, t1 = switches(program.p.pid), cpu_ns(program.p.pid), time.monotonic()
    return grown(w0, w1) / (t1 - t0), grown(c0, c1) / 1e6 / (t1 - t0)


def run(row, side):
    if side == "client":
        conf = f"{work}/conf-nomascot.ini" if row == "no mascot" else f"{work}/conf-mascot.ini"
        p = Program([f"{build}/bin/VantorKiv", "--config", conf], "milestone: folder tree")
        p.wait_ready()
        if row != "no mascot":
            p.window("^VantorKiv Anim$")
        if row == "mascot hidden":
            hide_mascot(p)
    elif row == "mascot shown":
        p = Program([f"{build}/bench/bench_mascot", "--mode", "label", "--packages", packages, "--seconds", "100000",
                     "--fps", fps])
        p.window()
    else:
        p = Program([f"{build}/bench/bench_bare_window"], "milestone: panel shown")
        p.wait_ready()
        p.window()
    try:
        return measure(p)
    finally:
        p.end()


names = {"hidden": "mascot hidden", "off": "no mascot", "shown": "mascot shown"}
rows = [names[r] for r in chosen.split(",")]
peers = {"mascot hidden": "bare Qt window", "no mascot": "bare Qt window", "mascot shown": "QLabel cycling"}
results = {(r, s): [] for r in rows for s in ("client", "peer")}
for row in rows:
    print(f"== {row}, another program focused, {seconds} s a run, compositor: {compositor}", flush=True)
    for n in range(1, rounds + 1):
        order = ["client", "peer"] if n % 2 else ["peer", "client"]
        for side in order:
            rate, cpu = run(row, side)
            results[(row, side)].append((rate, cpu))
            name = "client" if side == "client" else peers[row]
            print(f"   round {n} {name:15} {rate:7.2f} wakeups/s  processor {cpu:6.2f} ms/s", flush=True)
holder.end()


def spread(values, unit):
    return f"{statistics.median(values):7.2f} {unit} ({min(values):.2f} .. {max(values):.2f})"


print(f"== {rounds} rounds: median (min .. max)")
for row in rows:
    ours = [r for r, _ in results[(row, "client")]]
    peer = [r for r, _ in results[(row, "peer")]]
    ours_cpu = [c for _, c in results[(row, "client")]]
    peer_cpu = [c for _, c in results[(row, "peer")]]
    print(f"   {row}: wakeups client {spread(ours, '/s')}, {peers[row]} {spread(peer, '/s')}")
    print(f"   {row}: processor client {spread(ours_cpu, 'ms/s')}, {peers[row]} {spread(peer_cpu, 'ms/s')}")
    if row == "mascot shown":
        ratios = sorted(c / max(p, 0.01) for c, p in zip(ours_cpu, peer_cpu))
        ratio = statistics.median(ours_cpu) / max(0.01, statistics.median(peer_cpu))
        print(f"   {row}: processor ratio client/label {ratio:.2f}, within rounds {min(ratios):.2f} .. "
              f"{max(ratios):.2f} (goal at most 1.2: {'met' if ratio <= 1.2 else 'not met'})")
    else:
        m = statistics.median(ours)
        ratio = f"{m / statistics.median(peer):.2f}" if statistics.median(peer) > 0 else "- (the peer sleeps)"
        print(f"   {row}: wakeups ratio client/peer {ratio}; client {m:.2f}/s "
              f"(goal at most 2/s: {'met' if m <= 2 else 'not met'})")
PY
