# Release notes: the walk of a changelog element and the rendering
build_harness changelog_fuzzer \
  -I"$top/src/updater" \
  "$top/fuzz/changelog/changelog_fuzzer.cpp" \
  "$top/src/updater/uupdaterchangelog.cpp" \
  "$top/src/core/version.cpp"
