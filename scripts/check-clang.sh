#!/usr/bin/env bash
# The second compiler: builds the program (not the tests) with Debian's clang and lld for 64-bit
# Windows, on MinGW-w64's headers and libraries, with the project's warnings as errors. Run by
# test.sh; the build folder is build/clang-x86_64.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing clang lld llvm
echo "== clang"
cmake -S "$ROOT" -B "$ROOT/build/clang-x86_64" --toolchain "$ROOT/cmake/clang-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DBRIMSTAD_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$ROOT/build/clang-x86_64" -j "$(nproc)" --target Brimstad
echo "clang: $(clang++ --version | head -n 1) built Brimstad.exe without a warning"
