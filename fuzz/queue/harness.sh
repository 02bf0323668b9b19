# Queue files: the reader of the transfer lists, through the settings-file
# reader, and the writer of what it accepted. The transfer and settings
# sources are instrumented; what they call in the network and core libraries
# comes from the normal build (VK_BUILD_DIR, default build/).
queue_gen="$out/queue-gen"
mkdir -p "$queue_gen"
printf '#pragma once\n#define VK_SIGN_SALT_LITERAL "fuzz-salt-of-26-bytes-long"\n' >"$queue_gen/inifile_salt.h"
for h in core/inifile transfer/netreqfilelist; do
  "$(pkg-config --variable=host_bins Qt5Core)/moc" "$top/src/$h.h" -o "$queue_gen/moc_$(basename "$h").cpp"
done
build_harness queue_fuzzer -I"$queue_gen" $(pkg-config --cflags Qt5Gui) \
  "$top/fuzz/queue/queue_fuzzer.cpp" \
  "$top/src/core/inicodec.cpp" \
  "$top/src/core/inifile.cpp" \
  "$queue_gen/moc_inifile.cpp" \
  "$top/src/transfer/netreqfilelist.cpp" \
  "$queue_gen/moc_netreqfilelist.cpp" \
  "$top/src/transfer/netreqfile.cpp" \
  "$top/src/transfer/netrequester.cpp" \
  "$top/src/transfer/queuefilereader.cpp" \
  "$top/src/transfer/transfercore.cpp" \
  "${normal_build_libs[@]}" $normal_build_links
