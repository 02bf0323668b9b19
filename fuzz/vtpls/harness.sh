# Reader of vtpls playlist files (fuzz/playlist/playlist_reader_fuzzer.cpp).
build_harness playlist_vtpls_fuzzer \
  -DVK_PLAYLIST_SUFFIX='"vtpls"' -I"$top/src/player" \
  "$top/fuzz/playlist/playlist_reader_fuzzer.cpp" \
  "$top/src/player/playlist.cpp" \
  "$top/src/player/playlistitem.cpp" \
  "$top/src/player/playerservices.cpp" \
  "$top/src/core/bdebug.cpp"
