# Reader of the media cache's index file "cache.cfg".
build_harness cache_index_fuzzer -I"$top/src/player" \
  "$top/fuzz/cacheindex/cache_index_fuzzer.cpp" \
  "$top/src/player/playercachedfileinfo.cpp" \
  "$top/src/player/playerservices.cpp" \
  "$top/src/core/filetools.cpp"
