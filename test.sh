#!/usr/bin/env bash
# Builds both targets and runs every test: cppcheck over the sources, then CTest under Wine
# (a throwaway prefix in the build folder) on a private Xvfb.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

install_missing "${WINE32_PACKAGES[@]}"
cd "$ROOT"
build x86_64 -DBRIMSTAD_TESTS=ON
build i686 -DBRIMSTAD_TESTS=ON

echo "== clang-format"
clang-format --dry-run --Werror src/*.cpp src/*.h src/ui/*.cpp src/ui/*.h tests/*.cpp tests/*.h \
    bench/*.cpp bench/*.h
echo "clang-format: clean"

echo "== cppcheck"
cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ --platform=win64 \
    --enable=warning,style,performance,portability --inline-suppr --library=googletest \
    --suppress=missingIncludeSystem --suppress=unusedFunction --suppress=useStlAlgorithm \
    -I src -I res src tests
echo "cppcheck: clean"

# The program with a second compiler, and again elsewhere for the same bytes.
"$ROOT/scripts/check-clang.sh"
"$ROOT/scripts/check-reproducible.sh"

# The display first: the prefix's services and desktop come up on the display they find.
trap 'stop_wine; stop_xvfb' EXIT
start_xvfb
start_wine "$ROOT/build/x86_64"
# A crash fails its test at once: Wine's debugger, started for a crashed 32-bit program, sits
# there until the test's timeout.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
# Wine's desktop held up for the whole run: brought up by a test instead, it would hold CTest's
# output pipe for a second after every test.
hold_desktop "$ROOT/build/x86_64"
# Both architectures in that one prefix, one after the other: the 32-bit programs run on its
# WoW64 side. Both always run, so that a failure on one still shows the other's results.
status=0
ctest --preset x86_64 --timeout 300 || status=1
ctest --preset i686 --timeout 300 || status=1
exit "$status"
