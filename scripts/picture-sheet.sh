#!/usr/bin/env bash
# Saves the pictograms of the default skin that the tool bars, menus and the
# new-download dialog show, each at its own size and four times larger with
# its hover, pressed, focus and disabled forms, as
# build/screenshots/pictures-*.png, for a person to look at.
# Needs a built tree: cmake --build build --target vantor-picturesheet vk_skin_app_green2
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export LC_ALL=C.UTF-8
build="${BUILD_DIR:-$top/build}"
out="${1:-$build/screenshots}"
files="$build/resources/skin-stage/app-green2/files"
mkdir -p "$out"
sheet="$build/bin/vantor-picturesheet"
"$sheet" "$files" "$out/pictures-toolbar.png" \
    uploader/toolbar-hdd uploader/toolbar-hdd-files uploader/toolbar-hdd-folders uploader/toolbar-clipboard \
    uploader/toolbar-selection uploader/toolbar-screenshot uploader/toolbar-screenshot-area \
    uploader/toolbar-screenshot-desktop uploader/toolbar-folder uploader/toolbar-website uploader/toolbar-settings
"$sheet" "$files" "$out/pictures-transfer-types.png" \
    downloader/transtype-unknown.small downloader/transtype-own.small downloader/transtype-small.small \
    downloader/transtype-free.small downloader/transtype-edu.small downloader/transtype-access.small \
    downloader/transtype-transfer.small downloader/transtype-points.small downloader/transtype-hdd.small \
    downloader/transtype-queued.small downloader/transtype-mixed.small
"$sheet" "$files" "$out/pictures-menus.png" \
    icon-webpage icon-webmain icon-hdd icon-screenshot icon-settings icon-help icon-logout icon-login
echo "saved $out/pictures-toolbar.png, pictures-transfer-types.png, pictures-menus.png"
