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
    # Windows line ends: the text opens right in any editor there.
    sed 's/$/\r/' >"$stage/README.txt" <<TEXT
Velnor Brimstad $version for $([ "$arch" = x64 ] && echo "64-bit (x64)" || echo "32-bit (x86)") Windows

Brimstad switches Windows between its two start experiences: the full-screen Start screen
and the Start menu. It shows the current setting; Apply writes your choice and ends
Explorer, and Windows brings the shell back with it.

How to run it
  Unzip, then double-click Brimstad.exe. There is nothing to install, it needs no
  administrator rights and no other file. Its only lasting effect is the per-user value
  EnableStartMenu under
  HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced.
  On a Windows without that setting, the window opens with its controls disabled.

Checking the download
  Check the zip before unpacking it: its SHA-256 must equal its line in SHA256SUMS,
  which is published beside the zip files. In a Command Prompt, in the download's
  folder (every supported Windows has certutil):
    certutil -hashfile Brimstad-$version-$arch.zip SHA256
  With PowerShell 4 or later, Get-FileHash Brimstad-$version-$arch.zip does the same.
  Windows 7 and 8 print the hash with spaces between the bytes.

  Once unpacked, Brimstad.exe itself has the SHA-256
    $(sha256sum <"$out/Brimstad.exe" | cut -d' ' -f1)
  which this prints:
    certutil -hashfile Brimstad.exe SHA256

Built with scripts/release.sh from commit
  $commit
Building that commit again gives the same bytes.
TEXT
    reproducible_zip "$ROOT/dist/Brimstad-$version-$arch.zip" "$stage" Brimstad.exe README.txt
    # The x86 kit carries the x86-64 sleeper, built just before.
    "$ROOT/scripts/kit.sh" "$arch" "$out" build/release/x64 \
        "$ROOT/dist/Brimstad-$version-tests-$arch.zip" >/dev/null
done

(cd dist && sha256sum -- *.zip >SHA256SUMS)
echo "== $ROOT/dist"
cat dist/SHA256SUMS
