# Animation definition reader (skin INI files) with the controller's playback.
_moc="$(pkg-config --variable=host_bins Qt5Core)/moc"
"$_moc" "$top/src/appbase/animatediconcontroller.h" -o "$out/moc_animatediconcontroller.cpp"
"$_moc" "$top/src/core/inifile.h" -o "$out/moc_inifile_animdef.cpp"
"$_moc" "$top/fuzz/animdef/animdef_fuzzer.cpp" -o "$out/animdef_fuzzer.moc"
# The settings-file codec shifts escape values past an int on long octal or
# hex escapes (reported; not this harness's subject): built without the shift
# and overflow checks so the fuzzer reaches the definition reader.
# shellcheck disable=SC2086
"$cxx" "${flags[@]}" -fno-sanitize=shift,signed-integer-overflow $qt_cflags -I"$top/src/core" \
  -c "$top/src/core/inicodec.cpp" -o "$out/inicodec_animdef.o"
build_harness animdef_fuzzer \
  -I"$top/fuzz/animdef" -I"$top/src/appbase" -I"$out" \
  "$top/fuzz/animdef/animdef_fuzzer.cpp" \
  "$top/src/appbase/animatediconcontroller.cpp" \
  "$out/moc_animatediconcontroller.cpp" \
  "$top/src/core/inifile.cpp" "$out/inicodec_animdef.o" "$out/moc_inifile_animdef.cpp" \
  "$top/src/core/itools.cpp" "$top/src/core/appinfo.cpp" "$top/src/core/filetools.cpp" \
  "$top/src/core/imagereaderdevice.cpp" "$top/src/core/bdebug.cpp" \
  $(pkg-config --cflags --libs Qt5Widgets Qt5Gui)
