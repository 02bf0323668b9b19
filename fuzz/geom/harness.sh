# Geometry expression parser (skin texts).
_moc="$(pkg-config --variable=host_bins Qt5Core)/moc"
"$_moc" "$top/src/appbase/bgeom.h" -o "$out/moc_bgeom.cpp"
build_harness geom_expr_fuzzer \
  -I"$top/src/appbase" \
  "$top/fuzz/geom/geom_expr_fuzzer.cpp" \
  "$top/src/appbase/bgeom.cpp" \
  "$out/moc_bgeom.cpp"
