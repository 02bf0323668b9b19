# The stand-in's streaming upload body parser.
build_harness local_upload_fuzzer \
  -I"$top/localservice" -I"$top/fuzz/localupload" \
  "$top/fuzz/localupload/local_upload_fuzzer.cpp" \
  "$top/localservice/uploadparser.cpp" \
  "$top/localservice/util.cpp" \
  -lcrypto
