# Tutorial book parser
build_harness tutorialbook_fuzzer \
  -I"$top/src/shell" \
  "$top/fuzz/tutorialbook/tutorialbook_fuzzer.cpp" \
  "$top/src/shell/tutorialbook.cpp"
