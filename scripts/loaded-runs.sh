#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) N times in a row on two
# busy processors, as CI may see it, and sums up what failed. It works on a
# clean clone of the committed HEAD in a temporary folder, so that neither
# the developer's build/ nor uncommitted files take part: commit first what
# should be tried. The first run builds the clone, on the two busy
# processors: that takes long unless the machine has ccache and an earlier
# loaded run filled it (the set-up shares the cache). Later runs build
# nothing.
#
# Settings:
#   VK_LOADED_RUNS=5     how many runs (the first argument wins over it)
#   VK_LOADED_CPUS=6,7   the two processors (default: the machine's last two);
#                        two busy loops at nice 5 share them with the runs
#   VK_LOADED_LOGS=DIR   where each run's log goes (default: a new folder
#                        /tmp/vantorkiv-loaded-logs.XXXXXX); it is kept
#   VK_LOADED_KEEP=1     keeps the clone and its build afterwards
#
# Each run gets its own log (run-N.log). The summary lists per run its wall
# time, its result, whether it built, the suites CTest saw fail and QtTest's
# FAIL lines. The exit status is non-zero when a run failed.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

runs="${1:-${VK_LOADED_RUNS:-5}}"
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [RUNS]  (RUNS: a whole number from 1 up; got '$runs')" >&2
  exit 2
fi

# The machine's processors, as the kernel lists them ("0-3,6,8-9"), one a
# line: the default pair is the last two, whatever the numbering.
online_cpus() {
  local part
  local -a parts
  IFS=, read -r -a parts </sys/devices/system/cpu/online
  for part in "${parts[@]}"; do
    if [[ "$part" == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
if [ -n "${VK_LOADED_CPUS:-}" ]; then
  cpus="$VK_LOADED_CPUS"
else
  cpus="$(online_cpus | tail -n 2 | paste -sd, -)"
fi
if ! [[ "$cpus" =~ ^[0-9]+,[0-9]+$ ]]; then
  echo "VK_LOADED_CPUS names two processors, as in 6,7 (got '$cpus')" >&2
  exit 2
fi

head="$(git -C "$top" rev-parse HEAD)"
logs="${VK_LOADED_LOGS:-}"
if [ -n "$logs" ]; then
  mkdir -p "$logs"
else
  logs="$(mktemp -d /tmp/vantorkiv-loaded-logs.XXXXXX)"
fi
logs="$(cd "$logs" && pwd)"
# The clone lies at the same path each time: every suite is compiled with
# the absolute paths of the sources and the build (VK_SOURCE_DIR and the
# like), so the compiler cache knows the suites again only there. A lock
# keeps a second loaded run off it meanwhile.
work="${TMPDIR:-/tmp}/vantorkiv-loaded-$(id -u)"
exec 9>"$work.lock"
if ! flock -n 9; then
  echo "Another loaded run uses $work" >&2
  exit 1
fi
rm -rf "$work"
mkdir "$work"
busy_pids=()
run_pid=""
cleanup() {
  local pid
  # A run cut short ends with all it started (a build, CTest, the suites,
  # Xvfb): it leads a session of its own.
  if [ -n "$run_pid" ]; then
    kill -TERM -- "-$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  # By their PIDs: nothing else of the machine is touched. Background jobs
  # of a script ignore SIGINT, so a ^C alone would leave them spinning.
  for pid in "${busy_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "${VK_LOADED_KEEP:-0}" = 1 ]; then
    echo "The clone and its build stay in $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Only what is committed: a clone checks out HEAD's tree and nothing else,
# and its build/ starts empty.
git clone --quiet --no-checkout "$top" "$work/src"
git -C "$work/src" checkout --quiet --detach "$head"
if [ -n "$(git -C "$top" status --porcelain --untracked-files=normal)" ]; then
  echo "Note: the tree has uncommitted changes; they take no part in these runs."
fi
echo "Trying $(git -C "$work/src" log -1 --format='%h %s') $runs times on processors $cpus"
echo "Logs: $logs"

# Two loops that never sleep, at nice 5: the runs get the larger share of
# the two processors but never have them to themselves, as on a busy CI
# machine, and timing that holds only on an idle machine shows.
for _ in 1 2; do
  taskset -c "$cpus" nice -n 5 sh -c 'while :; do :; done' 9>&- &
  busy_pids+=("$!")
done

# The suites' own parallelism follows the processors they see (nproc under
# taskset gives 2), as on a two-core CI machine: a developer's VK_JOBS or
# build folder must not change that.
unset VK_JOBS VK_BUILD_DIR

declare -a times results
any_failed=0
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  echo "Run $run of $runs ($(date '+%H:%M:%S')): $log"
  start="$(date +%s)"
  # In the background and waited for, so that ^C or a SIGTERM ends the run
  # at once rather than after it.
  setsid bash -c 'cd "$1" && exec taskset -c "$2" bash scripts/test.sh' _ "$work/src" "$cpus" \
    >"$log" 2>&1 </dev/null 9>&- &
  run_pid=$!
  status=0
  wait "$run_pid" || status=$?
  run_pid=""
  times[run]=$(($(date +%s) - start))
  results[run]=$status
  [ "$status" = 0 ] || any_failed=1
done

# m:ss from seconds.
duration() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

echo
echo "== Summary: $runs runs of scripts/test.sh on processors $cpus, two busy loops beside"
echo "   commit $(git -C "$work/src" log -1 --format='%h %s')"
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  if [ "${results[run]}" = 0 ]; then result="passed"; else result="FAILED (exit ${results[run]})"; fi
  # The set-up's build says "no work to do" when the build is up to date.
  if grep -q '^ninja: no work to do' "$log"; then built="no build"; else built="built the clone"; fi
  # CTest's own time of the suites, one line per pass (offscreen, x11).
  suites_time="$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec.*/\1 s/p' "$log" | paste -sd+ - | sed 's/+/ + /g')"
  echo "Run $run: $(duration "${times[run]}") wall, $result, $built${suites_time:+, suites $suites_time}"
  if [ "${results[run]}" != 0 ]; then
    if ! grep -q '^[0-9]*% tests passed' "$log"; then
      echo "   did not reach the suites (build or format check): see the end of its log"
    fi
    # CTest's list after each pass: "  12 - tst_name (Failed)".
    sed -n '/^The following tests FAILED:/,/^[^ \t]/s/^[ \t]\+[0-9]\+ - \(.*\)$/   suite: \1/p' "$log"
    grep -a '^FAIL!  : ' "$log" | sed 's/^/   /' || true
  fi
  echo "   log: $log"
done
echo "Logs: $logs"
exit "$any_failed"
