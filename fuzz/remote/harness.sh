# Second-start messages split into arguments, and the remote commands read
# from them and run against a recording host (no module, no file written).
remote_gen="$out/remote-gen"
mkdir -p "$remote_gen"
"$(pkg-config --variable=host_bins Qt5Core)/moc" "$top/src/shell/remotecommandqueue.h" \
  -o "$remote_gen/moc_remotecommandqueue.cpp"
build_harness remote_fuzzer -I"$top/src/shell" \
  "$top/fuzz/remote/remote_fuzzer.cpp" \
  "$top/src/shell/remotecommand.cpp" \
  "$top/src/shell/remotecommandqueue.cpp" \
  "$remote_gen/moc_remotecommandqueue.cpp" \
  "$top/src/shell/urlrouting.cpp" \
  "$top/src/core/arglist.cpp" \
  "$top/src/core/bdebug.cpp"
