# Package list reader
build_harness packagelist_fuzzer \
  -I"$top/src/updater" \
  "$top/fuzz/packagelist/packagelist_fuzzer.cpp" \
  "$top/src/updater/upackagelist.cpp" \
  "$top/src/updater/upackages.cpp" \
  "$top/src/updater/uupdaterchangelog.cpp" \
  "$top/src/core/version.cpp"
