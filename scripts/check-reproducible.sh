#!/usr/bin/env bash
# Reproducibility: builds the x86-64 program alone a second time, from a copy of the sources at
# another path into another build folder, and compares the bytes with build/x86_64/Brimstad.exe
# (which test.sh has just built). Any absolute path, time stamp or checksum that leaks into the
# exe shows up here.
set -euo pipefail
source "$(dirname "$0")/common.sh"

first="$ROOT/build/x86_64/Brimstad.exe"
copy="$ROOT/build/reproducible/source"
[ -f "$first" ] || { echo "check-reproducible: build $first first (cmake --build --preset x86_64)" >&2; exit 1; }

echo "== reproducible"
rm -rf "$copy" && mkdir -p "$copy"
# The working tree as it is, uncommitted changes included, without the build folder.
git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    xargs -0 cp --parents -t "$copy"
(cd "$copy" && cmake --preset x86_64 -DBRIMSTAD_TESTS=OFF >/dev/null &&
    cmake --build --preset x86_64 -j "$(nproc)" --target Brimstad >/dev/null)
second="$copy/build/x86_64/Brimstad.exe"
if cmp -s "$first" "$second"; then
    echo "reproducible: a second build in $copy gives the same Brimstad.exe ($(sha256sum <"$first" | cut -c1-16)...)"
else
    echo "NOT reproducible: $first and $second differ, at these offsets (decimal; octal bytes):" >&2
    cmp -l "$first" "$second" | head -n 10 >&2
    exit 1
fi
