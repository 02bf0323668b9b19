# Item URL templates and expiry texts of the transfer items. Built like the
# queue harness: the transfer sources instrumented, the network and core
# libraries from the normal build (VK_BUILD_DIR, default build/).
urls_gen="$out/urls-gen"
mkdir -p "$urls_gen"
"$(pkg-config --variable=host_bins Qt5Core)/moc" "$top/src/transfer/netreqfilelist.h" \
  -o "$urls_gen/moc_netreqfilelist.cpp"
build_harness urls_fuzzer $(pkg-config --cflags Qt5Gui) \
  "$top/fuzz/urls/urls_fuzzer.cpp" \
  "$top/src/transfer/netreqfile.cpp" \
  "$top/src/transfer/netreqfilelist.cpp" \
  "$urls_gen/moc_netreqfilelist.cpp" \
  "$top/src/transfer/netrequester.cpp" \
  "$top/src/transfer/queuefilereader.cpp" \
  "$top/src/transfer/transfercore.cpp" \
  "${normal_build_libs[@]}" $normal_build_links
