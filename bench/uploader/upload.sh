#!/usr/bin/env bash
# Uploads through the uploader window (bench_uploadwindow) against the local
# stand-in, next to curl posting the same multipart bodies to the same
# storage endpoint (streamed from standard input with their length, as
# bench/e2e does, so curl holds no copy of a large body). Every round runs,
# in an order that alternates from round to round:
#   one large file (default 1 GiB)             vs  curl, one post
#   many 64 KiB files, 1 slot and 5 slots     vs  curl posting them one after another
#   a 256 MiB file (memory at two sizes)
# and once per run three uploads sharing a 32 KiB/s limit (mean and the
# slowest and fastest 1 s window). Ratios are taken within a round; the
# medians of the per-round ratios are printed with their minimum and
# maximum. Every upload, ours and curl's, is checked by the SHA-256 of the
# stored copy.
#
# Our time runs from queueing to the last upload settled (the program's
# start-up and login are left out); curl's is the sum of its posts, and the
# upload addresses it uses are fetched beforehand. Per file, ours splits into
# the wait for the upload address (scheduler, token request) and the post;
# ours asks the next files' addresses while a post runs, so only the part of
# that wait after the previous file's end counts.
#
# Build first: cmake --build build --target bench_uploadwindow vantor-local-service
#   bench/uploader/upload.sh [build folder] [--size MiB] [--rounds N] [--files N]
# A quick smoke run: bench/uploader/upload.sh --size 32 --rounds 1 --files 20
set -euo pipefail
export LC_ALL=C.UTF-8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
source "$top/scripts/lib/localservice.sh"
source "$top/bench/lib/args.sh"
files=500
args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --files) files="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
    esac
done
vk_bench_args 1024 3 "${args[@]+"${args[@]}"}"
for t in curl sha256sum /usr/bin/time python3; do
    command -v "$t" >/dev/null || [ -x "$t" ] || { echo "$t is needed" >&2; exit 1; }
done
bin="$build/bench/bench_uploadwindow"
[ -x "$bin" ] || { echo "$bin is missing: build the target bench_uploadwindow first" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-upload.XXXXXX")"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$build/bin/vantor-local-service" --port 0 --storage-port 0 --data "$work/data" \
    --fixture "$top/resources/demo-fixture.txt" >"$work/service.out" 2>&1 &
pid=$!
port="$(vk_service_port "$work/service.out")" || { cat "$work/service.out"; exit 1; }

mid_mib=$((size_mib < 256 ? size_mib : 256))
echo "generating ${size_mib} MiB, ${mid_mib} MiB, $files x 64 KiB and 3 x 128 KiB ..."
mkdir -p "$work/src/small" "$work/res"
head -c $((size_mib * 1048576)) /dev/urandom >"$work/src/big.bin"
head -c $((mid_mib * 1048576)) /dev/urandom >"$work/src/mid.bin"
head -c $((files * 65536)) /dev/urandom | (cd "$work/src/small" && split -b 65536 -d -a 5 --additional-suffix=.bin - s)
for i in 1 2 3; do head -c 131072 /dev/urandom >"$work/src/limit$i.bin"; done
small=("$work/src/small/"*.bin)
big=$(stat -c %s "$work/src/big.bin")

val() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
# Removes what the stand-in stored of the runs before: the copies were checked.
forget() { rm -f "$work/data/blobs/"* 2>/dev/null || true; }

# ours NAME CURLDIR [options] FILE...: one run, the curl posts prepared into CURLDIR
ours() {
    local name="$1" cdir="$2"; shift 2
    rm -rf "$cdir" && mkdir -p "$cdir"
    "$bin" --service "127.0.0.1:$port" --data "$work/data" --work "$cdir" "$@" >"$work/run.txt" 2>"$work/run.err" || {
        echo "$name failed:"; cat "$work/run.txt" "$work/run.err"; exit 1; }
    local r="$work/run.txt"
    [ "$(val sha256-mismatches "$r")" = 0 ] || { echo "$name: SHA-256 MISMATCH"; exit 1; }
    printf "  %-10s %8s MiB/s  %8s s  %8s ms/file (address %s, post %s)  RSS growth %6s MiB, peak %6s MiB  sha256 ok\n" \
        "$name" "$(val mibs "$r")" "$(val seconds "$r")" "$(val per-file-ms "$r")" "$(val address-wait-ms "$r")" \
        "$(val post-ms "$r")" "$(val rss-growth "$r")" "$(val rss-peak "$r")"
    echo "$r_no $name $(val mibs "$r") $(val per-file-ms "$r") $(val rss-growth "$r") $(val rss-peak "$r") $(val address-wait-ms "$r") $(val post-ms "$r")" >>"$work/res/all"
    forget
}
# curl_posts NAME CURLDIR BYTES: posts the prepared bodies one after another
# (their times summed: the loop around them is not counted)
curl_posts() {
    local name="$1" cdir="$2" bytes="$3"
    [ -s "$cdir/curl.list" ] || { echo "$name: nothing prepared"; exit 1; }
    : >"$work/curl.times"
    while read -r body url ctype; do
        /usr/bin/time -f '%M' -a -o "$work/curl.mems" curl -sS -o "$work/curl.answer" -w '%{time_total}\n' -X POST \
            -H "Content-Type: $ctype" -H 'Expect:' -H "Content-Length: $(stat -c %s "$body")" \
            -H 'Transfer-Encoding:' -T - "$url" <"$body" >>"$work/curl.times"
        grep -q 'res="1"' "$work/curl.answer" || { echo "curl upload refused: $(cat "$work/curl.answer")"; exit 1; }
    done <"$cdir/curl.list"
    # curl's stored copies are checked as ours are: by the SHA-256 of what
    # the stand-in stored under each upload's name.
    python3 - "$port" "$work/data/blobs" "$cdir/curl.sources" <<'PY' || { echo "$name: SHA-256 MISMATCH"; exit 1; }
import hashlib, json, sys, urllib.request
port, blobs, sources = sys.argv[1], sys.argv[2], sys.argv[3]
tree = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/_control/tree?login=demo"))
latest = {}
def walk(f):
    for e in f.get("files", []):
        if e["name"] not in latest or e["id"] > latest[e["name"]]["id"]:
            latest[e["name"]] = e
    for c in f.get("folders", []):
        walk(c)
walk(tree)
def sha(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()
bad = 0
for line in open(sources, encoding="utf-8"):
    name, source = line.rstrip("\n").split("\t", 1)
    e = latest.get(name)
    try:
        ok = e is not None and sha(f"{blobs}/{e['realId']}") == sha(source)
    except OSError:
        ok = False
    if not ok:
        bad += 1
        sys.stderr.write(f"  curl's copy of {name} differs or is missing\n")
sys.exit(1 if bad else 0)
PY
    python3 - "$name" "$bytes" "$work/curl.times" "$work/curl.mems" "$r_no" >>"$work/res/all" <<'PY'
import sys
name, size, times, mems, r = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
t = [float(x) for x in open(times).read().split()]
m = [float(x) for x in open(mems).read().split() if x.replace('.', '').isdigit()]
total = sum(t)
print(f"{r} {name} {size / 1048576 / total:.2f} {total * 1000 / len(t):.2f} 0 {max(m) / 1024:.1f} 0 {total * 1000 / len(t):.2f}")
sys.stderr.write(f"  {name:<10} {size / 1048576 / total:8.2f} MiB/s  {total:8.2f} s  {total * 1000 / len(t):8.2f} ms/file"
                 f"  peak {max(m) / 1024:6.1f} MiB  sha256 ok\n")
PY
    rm -f "$work/curl.mems"
    rm -rf "$cdir"
    forget
}
big_pair() {
    ours ours-big "$work/curl-big" --curl "$work/src/big.bin"
    curl_posts curl-big "$work/curl-big" "$big"
}
many_pair() { # the run of ours that prepares curl's addresses goes right before curl
    ours ours-many1 "$work/curl-many" --curl --slots 1 "${small[@]}"
    curl_posts curl-many "$work/curl-many" "$((files * 65536))"
}
for r_no in $(seq "$rounds"); do
    echo "round $r_no"
    if [ $((r_no % 2)) = 1 ]; then
        big_pair
        many_pair
        ours ours-many5 "$work/none" --slots 5 "${small[@]}"
        ours ours-mid "$work/none" "$work/src/mid.bin"
    else
        ours ours-mid "$work/none" "$work/src/mid.bin"
        ours ours-many5 "$work/none" --slots 5 "${small[@]}"
        many_pair
        big_pair
    fi
done

echo "three uploads sharing 32 KiB/s"
"$bin" --service "127.0.0.1:$port" --data "$work/data" --work "$work" --slots 3 --limit 32 \
    "$work/src/limit1.bin" "$work/src/limit2.bin" "$work/src/limit3.bin" >"$work/limit.txt" 2>"$work/run.err" || {
    cat "$work/limit.txt" "$work/run.err"; exit 1; }
[ "$(val sha256-mismatches "$work/limit.txt")" = 0 ] || { echo "limit: SHA-256 MISMATCH"; exit 1; }
printf "  mean %s KiB/s, 1 s windows from %s to %s KiB/s; while all ran: mean %s, windows %s .. %s  sha256 ok\n" "$(val limit-mean "$work/limit.txt")" \
    "$(val limit-window-min "$work/limit.txt")" "$(val limit-window-max "$work/limit.txt")" \
    "$(val limit-steady-mean "$work/limit.txt")" "$(val limit-steady-window-min "$work/limit.txt")" \
    "$(val limit-steady-window-max "$work/limit.txt")"

echo
python3 - "$work/res/all" "$rounds" "$size_mib" "$mid_mib" "$files" "$work/limit.txt" <<'PY'
import statistics, sys
path, rounds, mib, mid, files, limit = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
runs = {}
for line in open(path):
    r, name, mibs, per, growth, peak, address, post = line.split()
    runs.setdefault(name, {})[int(r)] = (float(mibs), float(per), float(growth), float(peak), float(address),
                                         float(post))
def spread(v, f="{:.2f}"):
    return f"{f.format(statistics.median(v))} ({f.format(min(v))} .. {f.format(max(v))})"
def col(name, i):
    return [runs[name][r][i] for r in sorted(runs[name])]
def ratio(a, b, i=0):
    return [runs[a][r][i] / runs[b][r][i] for r in sorted(runs[a]) if r in runs[b]]
def verdict(ok): return "ok" if ok else "BELOW TARGET"
print(f"{rounds} rounds; {mib} MiB large, {mid} MiB middle, {files} x 64 KiB: median (min .. max)")
for name in ["ours-big", "curl-big", "ours-mid", "ours-many1", "ours-many5", "curl-many"]:
    print(f"  {name:<10} {spread(col(name, 0), '{:.1f}'):>26} MiB/s   {spread(col(name, 1)):>26} ms/file")
big = ratio("ours-big", "curl-big")
print("per-round ratios ours / curl (for the small files: curl's time per file over ours):")
print(f"  {mib} MiB upload          {spread(big)}  (goal >= 0.8: {verdict(statistics.median(big) >= 0.8)})")
many1 = ratio('ours-many1', 'curl-many', 1)
print(f"  {files} x 64 KiB, 1 slot   {spread([1 / x for x in many1])}  (ours per file at most 2x curl's:"
      f" {verdict(statistics.median(many1) <= 2)})")
print(f"    of ours per file: the wait for the upload address {spread(col('ours-many1', 4))} ms,"
      f" the post {spread(col('ours-many1', 5))} ms; curl's posts {spread(col('curl-many', 5))} ms"
      f" (its addresses fetched beforehand)")
print(f"  {files} x 64 KiB, 5 slots  {spread([1 / x for x in ratio('ours-many5', 'curl-many', 1)])}")
g_mid, g_big = max(col("ours-mid", 2)), max(col("ours-big", 2))
g_all = max(max(col(n, 2)) for n in runs if n.startswith("ours"))
p_all = max(max(col(n, 3)) for n in runs if n.startswith("ours"))
print(f"memory: RSS growth over the upload {g_mid:.1f} MiB at {mid} MiB, {g_big:.1f} MiB at {mib} MiB;"
      f" largest growth of any run {g_all:.1f} MiB (goal <= 32: {verdict(g_all <= 32)}); process peak {p_all:.1f} MiB")
kv = dict(l.split()[:2] for l in open(limit) if len(l.split()) >= 2)
print(f"32 KiB/s over 3 uploads: mean {kv.get('limit-mean')} KiB/s, 1 s windows {kv.get('limit-window-min')} .. "
      f"{kv.get('limit-window-max')} KiB/s; while all three ran: mean {kv.get('limit-steady-mean')}, windows "
      f"{kv.get('limit-steady-window-min')} .. {kv.get('limit-steady-window-max')} KiB/s")
PY
