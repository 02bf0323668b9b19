# Sourced by the scripts that start the client against the local stand-in
# (run.sh, the installed-tree test, the start benchmark). Needs $build (the
# build folder) and $top (the repository) for the stand-in; every function
# works inside the folder given to vk_client_setup.
#
# The client runs in a throw-away home of its own (settings, data, cache,
# autostart entry, single-instance socket), so a demo leaves nothing behind
# in the user's real session. With VANTORKIV_MILESTONES=1 it prints a line on
# standard output at each step of its start: "milestone: panel shown",
# "milestone: logged in", "milestone: folder tree N", and
# "milestone: remote command ..." when a second start hands its arguments
# over, "milestone: link not used: ..." for links the client cannot use and
# "milestone: routed to MODULE: ..." for each hand-over of URLs or
# files to a module.

vk_standin_pid=""
vk_xvfb_pid=""

# Prepares the client's folders below $1 and exports the environment. With
# $2 = "session" the runtime folder of the user's desktop session stays (the
# display's and the session bus's sockets live there).
vk_client_setup() {
    vk_work="$1"
    mkdir -p "$vk_work/home" "$vk_work/config" "$vk_work/data" "$vk_work/cache"
    # The X server's key is found in the real home.
    export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
    export HOME="$vk_work/home"
    export XDG_CONFIG_HOME="$vk_work/config"
    export XDG_DATA_HOME="$vk_work/data"
    export XDG_CACHE_HOME="$vk_work/cache"
    if [ "${2:-}" != session ] || [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        mkdir -m 700 -p "$vk_work/run"
        export XDG_RUNTIME_DIR="$vk_work/run"
    fi
    export VANTORKIV_MILESTONES=1
    export LC_ALL=C.UTF-8
}

# Starts the stand-in with the demo account; sets vk_port, and vk_sink_port
# (the loopback sink of the upload connection test).
vk_start_standin() {
    "${vk_standin:-$build/bin/vantor-local-service}" --port 0 --sink-port 0 --data "$vk_work/service" \
        --fixture "$top/resources/demo-fixture.txt" --fixture "$top/resources/demo-folders.txt" \
        >"$vk_work/service.out" 2>&1 &
    vk_standin_pid=$!
    vk_port=""
    for _ in $(seq 1 200); do
        vk_port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$vk_work/service.out" | head -n1)"
        if [ -n "$vk_port" ]; then
            vk_sink_port="$(sed -n 's/.* sink 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$vk_work/service.out" | head -n1)"
            return 0
        fi
        kill -0 "$vk_standin_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "The stand-in did not start:" >&2
    cat "$vk_work/service.out" >&2
    return 1
}

# Writes the client's settings file $1: the service on the stand-in, the
# demo account logged in at start, the panel shown, no update checks (the
# update repository is not reachable), no entry in the session's autostart,
# and every host of the upload connection test on the stand-in's sink.
vk_write_demo_conf() {
    local hash domain
    hash="$(printf demo | md5sum | cut -d' ' -f1)"
    # Songs come from the service's music host, which the stand-in plays
    # on its own port.
    domain="$(sed -n 's/^domain=//p' "$top/resources/base.ini" 2>/dev/null | head -n 1)"
    cat >"$1" <<EOF
[application]
autostart=false

[debug]
upload-connection-test-host-fr=127.0.0.1
upload-connection-test-host-lo=127.0.0.1
upload-connection-test-host-pl=127.0.0.1
upload-connection-test-host-s13=127.0.0.1
upload-connection-test-host-s14=127.0.0.1
upload-connection-test-host-s54=127.0.0.1
upload-connection-test-host-us=127.0.0.1
upload-connection-test-port=${vk_sink_port:-9}

[login]
auto-login=true

[panel]
panel-at-start=show

[proto-wekiv]
webservice-main=127.0.0.1:$vk_port
webservice-redirect=true
webservice-session=127.0.0.1:$vk_port
webservice-storage=127.0.0.1:$vk_port
webservice-storage-host=music.${domain:-vantor.example}

[repository]
updater=false

[userinfo]
login=demo
password-hash=$hash
EOF
}

# Starts a virtual X server; sets DISPLAY and vk_xvfb_pid.
vk_start_xvfb() {
    local fifo="$vk_work/xvfb.display"
    rm -f "$fifo"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >"$vk_work/xvfb.out" 2>&1 &
    vk_xvfb_pid=$!
    local number
    read -r -t 30 number <"$fifo" || { echo "Xvfb did not start" >&2; cat "$vk_work/xvfb.out" >&2; return 1; }
    rm -f "$fifo"
    export DISPLAY=":$number"
}

# Waits until file $1 holds a line matching $2, at most $3 seconds, while
# process $4 (when given) lives. Prints the line.
vk_wait_line() {
    local deadline=$((SECONDS + $3)) line
    while [ $SECONDS -lt $deadline ]; do
        line="$(grep -m1 -e "$2" "$1" 2>/dev/null || true)"
        if [ -n "$line" ]; then
            printf '%s\n' "$line"
            return 0
        fi
        if [ -n "${4:-}" ] && ! kill -0 "$4" 2>/dev/null; then
            return 1
        fi
        sleep 0.1
    done
    return 1
}

# Stops what vk_start_standin and vk_start_xvfb started.
vk_stop_helpers() {
    if [ -n "$vk_standin_pid" ]; then
        kill "$vk_standin_pid" 2>/dev/null || true
        wait "$vk_standin_pid" 2>/dev/null || true
        vk_standin_pid=""
    fi
    if [ -n "$vk_xvfb_pid" ]; then
        kill "$vk_xvfb_pid" 2>/dev/null || true
        wait "$vk_xvfb_pid" 2>/dev/null || true
        vk_xvfb_pid=""
    fi
}
