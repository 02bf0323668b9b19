# The installer's hand-over list reader and its package list side
build_harness filestocopy_fuzzer \
  -I"$top/src/installer" \
  "$top/fuzz/filestocopy/filestocopy_fuzzer.cpp" \
  "$top/src/installer/filestocopy.cpp" \
  "$top/src/installer/installedversions.cpp" \
  "$top/src/installer/safefile.cpp"
