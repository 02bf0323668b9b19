# Mascot packages: the resource file check, the description and every frame
# decoded and merged. The seed packages hold pictures and are made here
# (into $out/seeds/mascot), not kept in the repository:
#   build-fuzz/mascot_package_fuzzer fuzz/corpus/mascot build-fuzz/seeds/mascot
mascot_gen="$out/mascot-gen"
mkdir -p "$mascot_gen" "$out/seeds/mascot"
_qtbin="$(pkg-config --variable=host_bins Qt5Core)"
for h in animationitem animationpackage frametimeline; do
  "$_qtbin/moc" "$top/src/mascot/$h.h" -o "$mascot_gen/moc_$h.cpp"
done
build_harness mascot_package_fuzzer \
  -I"$top/src/mascot" -DVK_RCC="\"$_qtbin/rcc\"" \
  "$top/fuzz/mascot/mascot_package_fuzzer.cpp" \
  "$top/src/mascot/animationitem.cpp" "$mascot_gen/moc_animationitem.cpp" \
  "$top/src/mascot/animationpackage.cpp" "$mascot_gen/moc_animationpackage.cpp" \
  "$top/src/mascot/frametimeline.cpp" "$mascot_gen/moc_frametimeline.cpp" \
  "$top/src/mascot/animationweight.cpp" \
  "$top/src/mascot/mascotcontext.cpp" \
  "$top/src/mascot/resourcefilecheck.cpp" \
  "$top/src/core/bdebug.cpp" \
  $(pkg-config --cflags --libs Qt5Gui)
# shellcheck disable=SC2086
"$cxx" -std=c++17 -O1 -fPIC $qt_cflags $(pkg-config --cflags Qt5Gui) \
  -DVK_RCC="\"$_qtbin/rcc\"" "$top/fuzz/mascot/make_seeds.cpp" -o "$mascot_gen/mascot_seeds" \
  $qt_libs $(pkg-config --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$mascot_gen/mascot_seeds" "$out/seeds/mascot"
