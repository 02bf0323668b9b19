# vantor:// links of the player.
build_harness links_fuzzer \
  "$top/fuzz/links/links_fuzzer.cpp" \
  "$top/src/service/drommellink.cpp"
