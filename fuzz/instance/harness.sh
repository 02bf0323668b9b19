# Single-instance messages as the listener reads them off the local socket,
# and the remote-command arguments walked option by option.
instance_gen="$out/instance-gen"
mkdir -p "$instance_gen"
"$(pkg-config --variable=host_bins Qt5Core)/moc" "$top/src/platform/singleinstance.h" \
  -o "$instance_gen/moc_singleinstance.cpp"
build_harness instance_fuzzer \
  "$top/fuzz/instance/instance_fuzzer.cpp" \
  "$top/src/platform/singleinstance.cpp" \
  "$instance_gen/moc_singleinstance.cpp" \
  "$top/src/core/arglist.cpp"
