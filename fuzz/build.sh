#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer. Not part of the normal build or test run;
# scripts/sanitize.sh builds them all (without running them) so that a
# harness that no longer builds is seen.
#
#   bash fuzz/build.sh [out-dir [harness-folder]]   (default: build-fuzz/, all)
#   build-fuzz/soap_reply_fuzzer -max_total_time=600 -jobs=1 fuzz/corpus/soap
#
# Harnesses that draw (animdef, mascot) start fonts and the offscreen
# platform, whose process-long allocations scripts/lsan.supp names: run them
# with LSAN_OPTIONS=suppressions=scripts/lsan.supp.
#
# Copy the corpus to a scratch folder first when new inputs should not land
# in the repository. Each harness compiles only the sources it needs from
# src/ and links the system Qt; the queue and URL harnesses also link the
# network, core and platform libraries of a normal build (VK_BUILD_DIR,
# default build/), which must be built first. Harnesses build side by side
# (VK_JOBS at a time, default: every processor), each into its own log under
# out-dir/logs; objects go through ccache where the machine has it. The
# script fails, naming them, when any harness did not build.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$top/build-fuzz}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

cxx=""
for c in clang++-14 clang++; do
  if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
done
if [ -z "$cxx" ]; then
  echo "clang++ not found (apt-get install clang-14 libclang-rt-14-dev)" >&2
  exit 1
fi
cache=()
if command -v ccache >/dev/null 2>&1; then
  cache=(ccache)
  export CCACHE_BASEDIR="$top"
fi

flags=(-std=c++17 -g -O1 -fPIC -fno-omit-frame-pointer
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
qt_cflags=$(pkg-config --cflags Qt5Core Qt5Network Qt5Xml)
qt_libs=$(pkg-config --libs Qt5Core Qt5Network Qt5Xml)
# The libraries of a normal build, with what they link in turn.
normal_lib="${VK_BUILD_DIR:-$top/build}/lib"
normal_build_libs=("$normal_lib/libvknet.a" "$normal_lib/libvksettings.a" "$normal_lib/libvkcore.a"
  "$normal_lib/libvkplatform.a")
normal_build_links=$(pkg-config --libs Qt5Gui Qt5DBus)

# build_harness NAME ARG... : one executable per harness. Sources (.cpp) are
# compiled one by one; objects, archives and -l/-L/-Wl options go to the
# link; every other argument is a compile option.
build_harness() {
  local name="$1"; shift
  local objdir="$out/obj/$name"
  local sources=() options=() links=() objects=()
  mkdir -p "$objdir"
  for a in "$@"; do
    case "$a" in
      *.cpp | *.cc) sources+=("$a") ;;
      *.o | *.a | -l* | -L* | -Wl,*) links+=("$a") ;;
      *) options+=("$a") ;;
    esac
  done
  echo "building $out/$name"
  for s in "${sources[@]}"; do
    local o="${s#"$top"/}"
    o="${o#"$out"/}"
    o="$objdir/${o//\//_}.o"
    # shellcheck disable=SC2086
    "${cache[@]}" "$cxx" "${flags[@]}" $qt_cflags -I"$top/src/net" -I"$top/src/core" -I"$top/src/transfer" \
      -I"$top/src/service" -I"$top/src/platform" -I"$top/src/settings" "${options[@]}" -c "$s" -o "$o"
    objects+=("$o")
  done
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" "${objects[@]}" -o "$out/$name" "${links[@]}" $qt_libs -lz
}

# Every harness folder brings a harness.sh that calls build_harness (and may
# run moc or pass more include folders); each folder builds on its own.
jobs="${VK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
mkdir -p "$out/logs"
harnesses=()
for h in "$top"/fuzz/${2:-*}/harness.sh; do
  folder="$(basename "$(dirname "$h")")"
  harnesses+=("$folder")
  rm -f "$out/logs/$folder.built"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  (
    # shellcheck source=/dev/null
    source "$h"
    touch "$out/logs/$folder.built"
  ) >"$out/logs/$folder.log" 2>&1 &
done
wait || true
failed=()
for folder in "${harnesses[@]}"; do
  [ -e "$out/logs/$folder.built" ] || failed+=("$folder")
done
if [ ${#failed[@]} -gt 0 ]; then
  for folder in "${failed[@]}"; do
    echo "== fuzz/$folder did not build ($out/logs/$folder.log):" >&2
    tail -n 20 "$out/logs/$folder.log" >&2
  done
  exit 1
fi
echo "built ${#harnesses[@]} harnesses into $out"
