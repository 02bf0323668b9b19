# Sourced by every benchmark script (through args.sh or directly): what the
# bench starts runs in a home of its own, never in the user's. Our programs
# make their settings, data and cache folders at start, and a peer tool would
# read the user's own configuration; both stay out of the real home. The
# folder is kept between runs (as a user's home is), one per user, in the
# temporary folder.
vk_bench_private_home() {
    local home="${TMPDIR:-/tmp}/vantorkiv-bench-home-$(id -u)"
    mkdir -p "$home/.config" "$home/.local/share" "$home/.cache"
    chmod 700 "$home"
    # An X server of the user's session is still reached with its key.
    export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
    export HOME="$home"
    export XDG_CONFIG_HOME="$home/.config"
    export XDG_DATA_HOME="$home/.local/share"
    export XDG_CACHE_HOME="$home/.cache"
}
vk_bench_private_home
