#!/usr/bin/env bash
# Runs the tests already built, as test.sh does: in the project's throwaway Wine prefix (never
# ~/.wine) and on a private Xvfb. Builds nothing. The x86-64 tests unless the first argument
# names i686 (the same prefix runs them); the other arguments go to ctest:
#   scripts/ctest.sh -R form --output-on-failure
#   scripts/ctest.sh i686 -R end_to_end
set -euo pipefail
source "$(dirname "$0")/common.sh"

preset=x86_64
if [ "${1:-}" = i686 ] || [ "${1:-}" = x86_64 ]; then
    preset=$1
    shift
fi
if ! grep -q '^BRIMSTAD_TESTS:BOOL=ON$' "build/$preset/CMakeCache.txt" 2>/dev/null; then
    echo "ctest.sh: no tests in build/$preset; build them first:" \
        "cmake --preset $preset -DBRIMSTAD_TESTS=ON && cmake --build --preset $preset -j 2" >&2
    exit 1
fi
install_missing
# What it runs stays as it is until it has finished: a build waits for it.
lock_build "$preset"
start_test_session "$ROOT/build/$preset"
attend ctest --preset "$preset" --timeout 300 "$@"
