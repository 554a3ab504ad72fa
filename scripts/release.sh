#!/usr/bin/env bash
# The downloads for Windows users, built from the commit checked out: both architectures in
# fresh build folders, one zip each (Brimstad.exe and README.txt), one test kit each (the test
# programs and run-tests.cmd, made by scripts/kit.sh) and their SHA-256 checksums:
#   dist/Brimstad-<version>-x64.zip  dist/Brimstad-<version>-x86.zip
#   dist/Brimstad-<version>-tests-x64.zip  dist/Brimstad-<version>-tests-x86.zip  dist/SHA256SUMS
# An earlier dist/ is deleted first.
# The version is the CMake project version. Two runs on one commit give the same bytes,
# wherever the clone is and whenever it runs.
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing git zip

if [ -n "$(git status --porcelain)" ]; then
    echo "release.sh: the working tree has changes; a release is built from a commit alone (commit or stash them first)" >&2
    exit 1
fi
commit=$(git rev-parse HEAD)
# Anything dated carries the commit's time.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH LC_ALL=C
umask 022

if [ -e dist ]; then
    echo "Deleting the earlier $ROOT/dist"
fi
rm -rf build/release dist
mkdir -p dist
for pair in x64:x86_64 x86:i686; do
    arch=${pair%%:*} preset=${pair#*:}
    out="build/release/$arch"
    echo "== $arch"
    # With the tests, for the kit; the program is built exactly as without them.
    cmake --preset "$preset" -B "$out" -DBRIMSTAD_TESTS=ON >/dev/null
    cmake --build "$out" -j "$(nproc)" --target Brimstad unit_tests system_tests form_tests \
        windows_tests sleeper planted dc_lookup >/dev/null
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/CMakeCache.txt")

    stage="$out/zip"
    mkdir -p "$stage"
    cp "$out/Brimstad.exe" "$stage/"
    # The text for the user, from scripts/release-README.txt. Windows line ends and a UTF-8
    # byte-order mark: it opens right in any editor there, its French letters too.
    bits_en=$([ "$arch" = x64 ] && echo "64-bit (x64)" || echo "32-bit (x86)")
    bits_fr=$([ "$arch" = x64 ] && echo "64 bits (x64)" || echo "32 bits (x86)")
    exe_sha256=$(sha256sum <"$stage/Brimstad.exe" | cut -d' ' -f1)
    {
        printf '\xef\xbb\xbf'
        sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$arch/g" -e "s/@BITS_EN@/$bits_en/g" \
            -e "s/@BITS_FR@/$bits_fr/g" -e "s/@EXE_SHA256@/$exe_sha256/g" -e "s/@COMMIT@/$commit/g" \
            -e 's/$/\r/' "$ROOT/scripts/release-README.txt"
    } >"$stage/README.txt"
    if grep -q '@[A-Z0-9_]*@' "$stage/README.txt"; then
        echo "release.sh: README.txt has a placeholder left: $(grep -o '@[A-Z0-9_]*@' "$stage/README.txt" | head -n 1)" >&2
        exit 1
    fi
    reproducible_zip "$ROOT/dist/Brimstad-$version-$arch.zip" "$stage" Brimstad.exe README.txt
    # The x86 kit carries the x86-64 sleeper, built just before.
    "$ROOT/scripts/kit.sh" "$arch" "$out" build/release/x64 \
        "$ROOT/dist/Brimstad-$version-tests-$arch.zip" >/dev/null
done

(cd dist && sha256sum -- *.zip >SHA256SUMS)
echo "== $ROOT/dist"
cat dist/SHA256SUMS
