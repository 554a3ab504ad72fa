#!/usr/bin/env bash
# Builds Brimstad.exe and opens it under Wine: on $DISPLAY when there is one, otherwise on a
# private Xvfb, saving a screenshot.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

install_missing
build x86_64 -DBRIMSTAD_TESTS=OFF
exe="$ROOT/build/x86_64/Brimstad.exe"
trap 'stop_wine; stop_xvfb' EXIT

# The display first: the prefix's services and desktop come up on the display they find.
if [ -n "${DISPLAY:-}" ]; then
    start_wine "$ROOT/build/x86_64"
    wine "$exe"
else
    start_xvfb
    start_wine "$ROOT/build/x86_64"
    wine "$exe" &
    sleep 4
    shot="$ROOT/build/x86_64/screenshot.png"
    import -window root png:- | convert - -trim +repage "$shot"
    echo "No display: Brimstad ran on a private X server; its screenshot is $shot"
fi
