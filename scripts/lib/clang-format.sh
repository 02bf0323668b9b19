# The clang-format the tree is formatted with. Another major version formats
# some constructs differently, so the format check would fail on files no
# one changed (or pass files it should refuse): the check uses this one only.
# Sourced by scripts/setup.sh (which installs it) and scripts/format-check.sh.
VK_CLANG_FORMAT_MAJOR=14

# Prints the path of a clang-format of that major version, or says what is
# missing on stderr and fails.
vk_clang_format() {
    local candidate version
    for candidate in "clang-format-$VK_CLANG_FORMAT_MAJOR" clang-format; do
        command -v "$candidate" >/dev/null || continue
        version="$("$candidate" --version | sed -n 's/.*clang-format version \([0-9][0-9]*\)\..*/\1/p')"
        if [ "$version" = "$VK_CLANG_FORMAT_MAJOR" ]; then
            command -v "$candidate"
            return 0
        fi
    done
    if command -v clang-format >/dev/null; then
        echo "clang-format $VK_CLANG_FORMAT_MAJOR is needed: the tree is formatted with that major version," \
            "and $(command -v clang-format) is $(clang-format --version | sed -n 's/.*clang-format version \([^ ]*\).*/\1/p')" \
            "(install clang-format-$VK_CLANG_FORMAT_MAJOR)" >&2
    else
        echo "clang-format $VK_CLANG_FORMAT_MAJOR is missing (install clang-format-$VK_CLANG_FORMAT_MAJOR)" >&2
    fi
    return 1
}
