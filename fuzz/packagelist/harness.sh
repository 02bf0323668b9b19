# Package list reader, and the installer's check of the update's list
build_harness packagelist_fuzzer -DVK_LIST_SERIAL_FLOOR=1LL \
  -I"$top/src/updater" -I"$top/src/updater/listsig" -I"$top/src/installer" \
  -I"${VK_BUILD_DIR:-$top/build}/src/updater/generated" \
  "$top/fuzz/packagelist/packagelist_fuzzer.cpp" \
  "$top/src/updater/upackagelist.cpp" \
  "$top/src/updater/upackages.cpp" \
  "$top/src/updater/uupdaterchangelog.cpp" \
  "$top/src/updater/listsig/listsignature.cpp" \
  "$top/src/installer/installedversions.cpp" \
  "$top/src/installer/safefile.cpp" \
  "$top/src/core/version.cpp" \
  -lcrypto
