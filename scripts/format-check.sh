#!/usr/bin/env bash
# Checks that the C and C++ files of the tree follow .clang-format: prints
# every place that differs and fails if there is one. Changes nothing. Only
# the clang-format major version the tree is formatted with is used
# (scripts/lib/clang-format.sh).
set -euo pipefail
export LC_ALL=C.UTF-8
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
source "$top/scripts/lib/clang-format.sh"
formatter="$(vk_clang_format)"
if ! find src tests localservice bench fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 \
    | sort -z | xargs -0 -r "$formatter" --dry-run -Werror; then
    echo "Not formatted as .clang-format says: $(basename "$formatter") -i on those files mends them" >&2
    exit 1
fi
