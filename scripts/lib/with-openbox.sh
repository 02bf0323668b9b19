#!/usr/bin/env bash
# with-openbox.sh COMMAND [ARGUMENTS...]
# Runs the command on the current X display with openbox managing its
# windows, as on a desktop; openbox ends with the command. The status is the
# command's.
set -uo pipefail
openbox >/dev/null 2>&1 &
wm=$!
# The window manager takes the display before the first window maps.
for _ in $(seq 50); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; then break; fi
  sleep 0.1
done
status=0
"$@" || status=$?
kill "$wm" 2>/dev/null || true
wait "$wm" 2>/dev/null || true
exit "$status"
