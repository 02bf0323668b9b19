# Range, Content-Range and Location as the network file device judges them
build_harness net_range_fuzzer \
  "$top/fuzz/netrange/net_range_fuzzer.cpp" \
  "$top/src/net/httpfields.cpp"
