#!/usr/bin/env bash
# Checks that the C and C++ files of the tree follow .clang-format: prints
# every place that differs and fails if there is one. Changes nothing.
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
if ! command -v clang-format >/dev/null; then
    echo "clang-format is missing (install clang-format)" >&2
    exit 1
fi
find src tests localservice bench fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 \
    | sort -z | xargs -0 -r clang-format --dry-run -Werror
