#!/usr/bin/env bash
# Runs the x86-64 tests already built, as test.sh does: in the project's throwaway Wine prefix
# (never ~/.wine) and on a private Xvfb. Builds nothing; its arguments go to ctest:
#   scripts/ctest.sh -R form --output-on-failure
set -euo pipefail
source "$(dirname "$0")/common.sh"

if ! grep -q '^BRIMSTAD_TESTS:BOOL=ON$' build/x86_64/CMakeCache.txt 2>/dev/null; then
    echo "ctest.sh: no tests in build/x86_64; build them first:" \
        "cmake --preset x86_64 -DBRIMSTAD_TESTS=ON && cmake --build --preset x86_64 -j 2" >&2
    exit 1
fi
trap 'stop_wine; stop_xvfb' EXIT
# The display first: the prefix's services and desktop come up on the display they find.
start_xvfb
start_wine "$ROOT/build/x86_64"
ctest --preset x86_64 --timeout 300 "$@"
