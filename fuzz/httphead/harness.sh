# Status line and header lines of the direct HTTP client's answers
build_harness http_head_fuzzer \
  "$top/fuzz/httphead/http_head_fuzzer.cpp" \
  "$top/src/net/httpfields.cpp"
