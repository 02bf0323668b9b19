#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer. Not part of the normal build or test run.
#
#   bash fuzz/build.sh [out-dir [harness-folder]]   (default: build-fuzz/, all)
#   build-fuzz/soap_reply_fuzzer -max_total_time=600 -jobs=1 fuzz/corpus/soap
#
# Copy the corpus to a scratch folder first when new inputs should not land
# in the repository. Each harness compiles only the sources it needs from
# src/ and links the system Qt; the queue and URL harnesses also link the
# network and core libraries of a normal build (VK_BUILD_DIR, default
# build/), which must be built first.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$top/build-fuzz}"
mkdir -p "$out"

cxx=""
for c in clang++-14 clang++; do
  if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
done
if [ -z "$cxx" ]; then
  echo "clang++ not found (apt-get install clang-14 libclang-rt-14-dev)" >&2
  exit 1
fi

flags=(-std=c++17 -g -O1 -fPIC -fno-omit-frame-pointer
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
qt_cflags=$(pkg-config --cflags Qt5Core Qt5Network Qt5Xml)
qt_libs=$(pkg-config --libs Qt5Core Qt5Network Qt5Xml)

# build_harness NAME SOURCE... : one executable per harness.
build_harness() {
  local name="$1"; shift
  echo "building $out/$name"
  # shellcheck disable=SC2086
  "$cxx" "${flags[@]}" $qt_cflags -I"$top/src/net" -I"$top/src/core" -I"$top/src/transfer" -I"$top/src/service" -I"$top/src/platform" "$@" -o "$out/$name" $qt_libs -lz
}

# Every harness folder brings a harness.sh that calls build_harness (and may
# run moc or pass more include folders); each folder builds on its own.
for h in "$top"/fuzz/${2:-*}/harness.sh; do
  # shellcheck source=/dev/null
  source "$h"
done
