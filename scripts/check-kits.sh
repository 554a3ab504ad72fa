#!/usr/bin/env bash
# The test kits, proven under Wine as a Windows user would run them: both are made from the
# test command's builds, each is unpacked into a fresh folder, and its run-tests.cmd runs under
# Wine's cmd from another folder. Each must pass, show every check that only Windows answers
# as skipped, write one XML file per suite, and leave Wine's own desktop process (its
# explorer.exe /desktop) running: a default run ends nothing it did not start. Then the checks
# that Wine can answer run there too (--on-wine), so that their code is known to work.
#   scripts/check-kits.sh [X86_64-BUILD I686-BUILD]     (build/x86_64 and build/i686)
# It runs inside the test command's Wine session: WINEPREFIX and DISPLAY set, the desktop up.
set -euo pipefail
build64=$(realpath "${1:-build/x86_64}")
build32=$(realpath "${2:-build/i686}")
source "$(dirname "$0")/common.sh"
install_missing zip unzip
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    echo "check-kits.sh: runs inside the test command's Wine session (WINEPREFIX and DISPLAY unset)" >&2
    exit 1
fi

# The process ids of this prefix's Wine desktop.
desktop_processes() {
    local proc
    for proc in /proc/[0-9]*; do
        { tr '\0' ' ' <"$proc/cmdline" | grep -Eiq '^[a-z]:\\windows\\system32\\explorer\.exe /desktop' &&
            tr '\0' '\n' <"$proc/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            echo "${proc#/proc/}"; } 2>/dev/null
    done
    return 0
}

failures=0
fail() { echo "check-kits: $*" >&2; failures=$((failures + 1)); }

desktop=$(desktop_processes)
[ -n "$desktop" ] || fail "Wine's desktop is not running before the kits run"

for pair in x64:"$build64" x86:"$build32"; do
    arch=${pair%%:*} build=${pair#*:}
    zip="$build64/kits/Brimstad-tests-$arch.zip"
    "$ROOT/scripts/kit.sh" "$arch" "$build" "$build64" "$zip" >/dev/null
    folder="$build64/kits/$arch"
    rm -rf "$folder"
    mkdir -p "$folder"
    unzip -q "$zip" -d "$folder"

    echo "== the $arch kit under Wine: run-tests.cmd"
    status=0
    # From another folder than the kit's, as a user may.
    (cd "$build64" && wine cmd /c "$(winepath -w "$folder/run-tests.cmd")") </dev/null \
        >"$folder/output.raw" 2>&1 || status=$?
    tr -d '\r' <"$folder/output.raw" >"$folder/output.txt"
    cat "$folder/output.txt"
    ((status == 0)) || fail "$arch: run-tests.cmd exited with $status"
    summary=$(tail -n 1 "$folder/output.txt")
    [[ "$summary" =~ ^[0-9]+\ passed,\ 0\ failed(,\ [0-9]+\ skipped)?$ ]] ||
        fail "$arch: the kit did not pass: $summary"
    for suite in unit system form windows; do
        grep -q '<testsuites ' "$folder/results/$suite.xml" 2>/dev/null ||
            fail "$arch: results\\$suite.xml was not written"
    done
    # Every check of windows_tests is skipped under Wine, and says so.
    cases=$(grep -c '<testcase ' "$folder/results/windows.xml" 2>/dev/null || true)
    skipped=$(grep -c '<testcase .*result="skipped"' "$folder/results/windows.xml" 2>/dev/null || true)
    ((cases >= 5 && skipped == cases)) ||
        fail "$arch: $skipped of the $cases real-Windows checks were skipped"
    grep -qx "windows: 0 passed, 0 failed, $cases skipped" "$folder/output.txt" ||
        fail "$arch: the windows suite's line does not show its $cases checks as skipped"

    # What Wine can answer of them, asked for: the dialog manager everywhere, and a 64-bit
    # process ended from the 32-bit kit.
    filter=RealDialogManager.*
    [ "$arch" = x86 ] && filter="$filter:RealWow64.*"
    echo "== the $arch kit under Wine: windows_tests --on-wine --gtest_filter=$filter"
    (cd "$folder" && wine ./windows_tests.exe --on-wine "--gtest_filter=$filter") </dev/null \
        >"$folder/on-wine.txt" 2>&1 || true
    tr -d '\r' <"$folder/on-wine.txt" | grep -E '^\[ *(OK|FAILED|SKIPPED) *\] [A-Za-z0-9]+\.' || true
    ran=$(tr -d '\r' <"$folder/on-wine.txt" | grep -c '^\[       OK \]' || true)
    expected=$([ "$arch" = x86 ] && echo 2 || echo 1)
    ((ran == expected)) || fail "$arch: $ran of $expected checks passed under Wine with --on-wine"
done

after=$(desktop_processes)
if [ -n "$desktop" ] && [ "$after" = "$desktop" ]; then
    echo "Wine's desktop (process $desktop) is still running"
else
    fail "Wine's desktop was process ${desktop:-none} before and is ${after:-none} after"
fi
((failures == 0)) || exit 1
echo "check-kits: both kits pass under Wine"
