#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds in build/ (VK_BUILD_DIR). Run by run.sh,
# transfer-demo.sh, test.sh and sanitize.sh; arguments go to the configure
# step and win over what is set here (sanitize.sh turns VK_WERROR off).
#
# Every caller configures build/ the same way, compiler warnings as errors
# unless VK_WERROR=0: the test command after the run command then builds
# nothing the run command built already.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The format check's own clang-format version.
source "$top/scripts/lib/clang-format.sh"
source "$top/scripts/lib/packages.sh"

# libxcb-xfixes0-dev: the client follows the compositing manager as it comes
# and goes; xcompmgr: the suite that starts and ends one under Xvfb.
packages=(
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  zlib1g-dev cmake ninja-build g++ lld pkg-config xvfb xauth
  libxcb-xfixes0-dev xcompmgr
  libcpp-httplib-dev libpugixml-dev libsqlite3-dev libssl-dev
  "clang-format-$VK_CLANG_FORMAT_MAJOR"
)
if [ "${VK_BENCH:-0}" = 1 ]; then
  packages+=(nginx-light aria2 curl)
fi
# The fuzz harnesses (fuzz/build.sh, built by scripts/sanitize.sh): clang
# with its fuzzer and sanitizer runtimes.
if [ "${VK_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi
# The walk script (scripts/walk.sh): a window manager, a system tray and a
# typist for the virtual X server.
if [ "${VK_WALK:-0}" = 1 ]; then
  packages+=(openbox trayer xdotool)
fi

vk_install_missing "${packages[@]}"

build="${VK_BUILD_DIR:-$top/build}"
# VK_JOBS bounds the build's parallel jobs on a shared machine.
jobs="${VK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# Optimised without debug information: on a small machine that is a good
# deal quicker to compile and link (VK_BUILD_TYPE=RelWithDebInfo for a
# debugger's view).
# A compiler cache, where the machine has one, spares rebuilding what did not
# change (paths taken relative to the tree, so that another checkout of the
# same sources hits too).
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$top"
fi
if [ "${VK_WERROR:-1}" = 1 ]; then werror=ON; else werror=OFF; fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VK_BUILD_TYPE:-Release}" -DVK_WERROR="$werror" \
    "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
