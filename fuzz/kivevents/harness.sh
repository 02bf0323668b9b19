# Stored client events: the text kept in the user settings while the user is
# logged out.
build_harness kivevents_fuzzer \
  "$top/fuzz/kivevents/kivevents_fuzzer.cpp" \
  "$top/src/service/kivevent.cpp"
