#!/usr/bin/env bash
# The second compiler: builds the program (not the tests) with Debian's clang and lld for 64-bit
# Windows, on MinGW-w64's headers and libraries, with the project's warnings as errors, then
# checks its imports and that it opens its window under Wine. Run by test.sh; the build folder
# is build/clang-x86_64.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing clang lld llvm
echo "== clang"
cmake -S "$ROOT" -B "$ROOT/build/clang-x86_64" --toolchain "$ROOT/cmake/clang-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DBRIMSTAD_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$ROOT/build/clang-x86_64" -j "$(nproc)" --target Brimstad
echo "clang: $(clang++ --version | head -n 1) built Brimstad.exe without a warning"

exe="$ROOT/build/clang-x86_64/Brimstad.exe"
bash "$ROOT/tests/Imports.sh" x86_64-w64-mingw32-objdump "$exe"
# Linking is not enough: another linker lays out the delay-loaded common controls its own way,
# and the first call into them is the first thing the program does.
start_xvfb
start_wine "$ROOT/build/x86_64"
wine "$exe" >/dev/null 2>&1 </dev/null &
if ! wait_for_window $! brimstad.exe; then
    echo "clang: its Brimstad.exe did not open its window under Wine" >&2
    exit 1
fi
echo "clang: its Brimstad.exe opens its window under Wine"
