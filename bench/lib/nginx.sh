# Sourced by the benchmark scripts that serve files from a loopback nginx
# (the configuration of bench/netfile, under a temporary prefix, so nothing
# needs root).
#
# vk_nginx_prepare NAME [SED-EXPRESSION...] makes the prefix (with www/ and
# out/ readable by nginx's workers, which run as an unprivileged user when
# started as root), picks a free port and writes the configuration, the
# expressions applied to it; sets prefix, port and nginx_pid, and removes
# everything at the exit (calling vk_bench_cleanup first when defined).
# vk_nginx_start URL starts the server and waits until URL answers.

vk_nginx_prepare() {
    local name="$1"; shift
    prefix="$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-$name.XXXXXX")"
    nginx_pid=""
    trap vk_nginx_cleanup EXIT
    mkdir -p "$prefix/www" "$prefix/out"
    chmod 0755 "$prefix" "$prefix/www"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    local expr=(-e "s#@PREFIX@#$prefix#g" -e "s#@PORT@#$port#g")
    local e
    for e in "$@"; do expr+=(-e "$e"); done
    sed "${expr[@]}" "$top/bench/netfile/nginx.conf.in" >"$prefix/nginx.conf"
}

vk_nginx_cleanup() {
    if declare -F vk_bench_cleanup >/dev/null; then vk_bench_cleanup || true; fi
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$prefix"
}

vk_nginx_start() {
    nginx -p "$prefix" -c "$prefix/nginx.conf" 2>"$prefix/nginx.stderr" &
    nginx_pid=$!
    for _ in $(seq 50); do curl -sfI "$1" >/dev/null 2>&1 && break; sleep 0.1; done
    curl -sfI "$1" >/dev/null || {
        echo "nginx did not start:"; cat "$prefix/nginx.stderr" "$prefix/error.log" 2>/dev/null; exit 1; }
}
