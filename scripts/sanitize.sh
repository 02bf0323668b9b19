#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of its own (build-asan/, VK_ASAN_BUILD_DIR), builds every
# fuzz harness against it, and runs every suite there, as the test command
# does. A suite stops at the first fault the sanitizers find and fails with
# its report. Arguments go to ctest (for example -R tst_inifile). VK_JOBS bounds the parallel jobs of the
# build and of the run (default: every processor).
#
# The sanitizers make the suites ten to a hundred times slower: CTest's
# time-out per suite is longer in this build (VK_TEST_TIMEOUT), and so is
# QtTest's per test function here.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VK_ASAN_BUILD_DIR:-$top/build-asan}"
# The build runs programs of its own (the skin and mascot generators, the
# signing tool): their leaks at exit are not the suites' business.
ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" VK_FUZZ=1 \
    VK_BUILD_DIR="$build" bash "$top/scripts/setup.sh" -DVK_SANITIZE=ON -DVK_WERROR=OFF
# Every fuzz harness is built too, not run (build-asan/fuzz/), against this
# build's libraries: a harness that no longer builds is seen here.
VK_BUILD_DIR="$build" bash "$top/fuzz/build.sh" "$build/fuzz"

# Leaks inside the system's libraries (fonts, GLib, GStreamer, D-Bus, Qt's
# offscreen platform) that live as long as the process are not ours:
# scripts/lsan.supp names them. Full unwinding finds them through Qt's
# frames, which have no frame pointers.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=0:fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QTEST_FUNCTION_TIMEOUT="${QTEST_FUNCTION_TIMEOUT:-1800000}"
VK_BUILD_DIR="$build" exec bash "$top/scripts/ctest-sandboxed.sh" "$@"
