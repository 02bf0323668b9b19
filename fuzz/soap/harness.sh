# SOAP reply parser
build_harness soap_reply_fuzzer \
  "$top/fuzz/soap/soap_reply_fuzzer.cpp" \
  "$top/src/net/bsoapvalue.cpp" \
  "$top/src/net/bsoapmessage.cpp" \
  "$top/src/net/bsoapparser.cpp" \
  "$top/src/net/bsoapreader.cpp"
