# The stand-in's SOAP request envelope parser (pugixml, and OpenSSL for the
# stand-in's helpers).
build_harness local_envelope_fuzzer \
  -I"$top/localservice" -I"$top/fuzz/localenvelope" \
  "$top/fuzz/localenvelope/local_envelope_fuzzer.cpp" \
  "$top/localservice/envelope.cpp" \
  "$top/localservice/util.cpp" \
  -lpugixml -lcrypto
