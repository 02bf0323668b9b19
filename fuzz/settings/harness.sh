# Settings text: every value form with its "@" payloads, signed sections, and
# the queue files' form of the same values. The build's salt stays out: any
# 26 bytes sign as well.
settings_gen="$out/settings-gen"
mkdir -p "$settings_gen"
printf '#pragma once\n#define VK_SIGN_SALT_LITERAL "fuzz-salt-of-26-bytes-long"\n' >"$settings_gen/inifile_salt.h"
"$(pkg-config --variable=host_bins Qt5Core)/moc" "$top/src/core/inifile.h" -o "$settings_gen/moc_inifile.cpp"
build_harness settings_fuzzer -I"$settings_gen" \
  "$top/fuzz/settings/settings_fuzzer.cpp" \
  "$top/src/core/inicodec.cpp" \
  "$top/src/core/inifile.cpp" \
  "$settings_gen/moc_inifile.cpp"
