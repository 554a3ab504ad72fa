#!/usr/bin/env bash
# The test kits, proven under Wine as a Windows user would run them: both are made from the
# test command's builds, each is unpacked into a fresh folder, and its run-tests.cmd runs under
# Wine's cmd from another folder. Each must pass, show every check that only Windows answers
# as skipped, write one XML file per suite, and leave Wine's own desktop process (its
# explorer.exe /desktop) running: a default run ends nothing it did not start. Then the checks
# that Wine can answer run there too (--on-wine), so that their code is known to work.
# The folders are the hard ones people unpack into: the x64 kit's name has spaces, parentheses,
# "&", "!", an accent that Wine's ANSI code page (not UTF-8) spells and letters it cannot (one
# it would swap for a look-alike, Cyrillic it would turn into "?"), and the x86 kit's
# folder cannot be written, so its results go to %TEMP%. Both run with another find.exe early
# in PATH, as Git's tools put one there. The x86 kit is given --system-changes, which reaches
# the two suites that take it: the form checks that change the desktop skip in the x64 kit and
# run in the x86 one (the contrast theme, Windows-only, skips in both).
#   scripts/check-kits.sh [X86_64-BUILD I686-BUILD]     (build/x86_64 and build/i686)
# It runs inside the test command's Wine session: WINEPREFIX and DISPLAY set, the desktop up.
set -euo pipefail
build64=$(realpath "${1:-build/x86_64}")
build32=$(realpath "${2:-build/i686}")
source "$(dirname "$0")/common.sh"
install_missing zip unzip e2fsprogs
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    echo "check-kits.sh: runs inside the test command's Wine session (WINEPREFIX and DISPLAY unset)" >&2
    exit 1
fi
# Wine takes a command line's non-ASCII characters in the Unix locale's encoding.
export LC_ALL=C.UTF-8

# The process ids of this prefix's Wine desktop.
desktop_processes() {
    local proc
    for proc in /proc/[0-9]*; do
        # Each file read whole first: grep -q stops at its match, and under pipefail the tr it
        # would leave writing fails the test by chance.
        { grep -Eiq '^[a-z]:\\windows\\system32\\explorer\.exe /desktop' <<<"$(tr '\0' ' ' <"$proc/cmdline")" &&
            grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$(tr '\0' '\n' <"$proc/environ")" &&
            echo "${proc#/proc/}"; } 2>/dev/null
    done
    return 0
}

# A folder no one may write to, also root: read-only for its owner, and immutable where the
# file system allows it (chattr). Writable again when this script ends, however it ends.
locked=()
on_exit() {
    local folder
    for folder in "${locked[@]}"; do
        chattr -i "$folder" 2>/dev/null || true
        chmod u+w "$folder" 2>/dev/null || true
    done
}
lock_folder() { # folder; fails when the folder stays writable
    locked+=("$1")
    chmod a-w "$1"
    chattr +i "$1" 2>/dev/null || true
    if touch "$1/.written" 2>/dev/null; then
        rm -f "$1/.written"
        return 1
    fi
}

failures=0
fail() { echo "check-kits: $*" >&2; failures=$((failures + 1)); }

desktop=$(desktop_processes)
[ -n "$desktop" ] || fail "Wine's desktop is not running before the kits run"

# The x64 kit's folder matters where the ANSI code page is not UTF-8, as on most Windows.
acp=$(wine reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v ACP 2>/dev/null |
    tr -d '\r' | awk '$1 == "ACP" { print $3 }')
if [ "$acp" = 65001 ]; then
    echo "Wine's ANSI code page is UTF-8 here: the x64 kit's folder is not proven under another one"
else
    echo "Wine's ANSI code page: ${acp:-unknown}"
fi
# Where a kit in a folder that cannot be written puts its results.
temp=$(wine cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')
temp_results="$(winepath -u "$temp")/Brimstad-tests"

for pair in x64:"$build64" x86:"$build32"; do
    arch=${pair%%:*} build=${pair#*:}
    zip="$build64/kits/Brimstad-tests-$arch.zip"
    "$ROOT/scripts/kit.sh" "$arch" "$build" "$build64" "$zip" >/dev/null
    # What this script keeps (the kit's output) and, inside, the kit's own folder.
    work="$build64/kits/$arch"
    find "$work" -type d -exec chattr -i {} + 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
    if [ "$arch" = x64 ]; then
        folder="$work/Frédéric & Łukasz (тесты) co!"
        options=()
    else
        folder="$work/Program Files (x86)/Brimstad tests"
        options=(--system-changes)
    fi
    mkdir -p "$folder"
    unzip -q "$zip" -d "$folder"
    results="$folder/results"
    if [ "$arch" = x86 ]; then
        if lock_folder "$folder"; then
            results=$temp_results
            rm -rf "$results"
        else
            echo "Wine cannot be made to refuse writes to a folder here: the x86 kit's folder stays writable"
        fi
    fi

    # Git's tools early in PATH bring a find of their own: here one that finds nothing.
    mkdir -p "$work/other tools"
    cp "$folder/sleeper.exe" "$work/other tools/find.exe"

    shown=${folder#"$work/"}
    echo "== the $arch kit under Wine: ${shown//\//\\}\run-tests.cmd ${options[*]}"
    status=0
    # From another folder than the kit's, as a user may, and as Explorer starts a script.
    (cd "$build64" && WINEPATH=$(winepath -w "$work/other tools") \
        wine "$(winepath -w "$folder/run-tests.cmd")" "${options[@]}") </dev/null >"$work/output.raw" \
        2>"$work/errors.raw" || status=$?
    tr -d '\r' <"$work/output.raw" >"$work/output.txt"
    cat "$work/output.txt"
    # Apart from what the script prints: under load Wine may write a line of its own to the error
    # stream (once, "wine client error:…" in the middle of a suite's line), which says nothing
    # about the kit and must not break the lines checked below.
    if [ -s "$work/errors.raw" ]; then
        echo "-- its error output:"
        tr -d '\r' <"$work/errors.raw"
    fi
    ((status == 0)) || fail "$arch: run-tests.cmd exited with $status"
    summary=$(tail -n 1 "$work/output.txt")
    [[ "$summary" =~ ^[1-9][0-9]*\ passed,\ 0\ failed(,\ [0-9]+\ skipped)?$ ]] ||
        fail "$arch: the kit did not pass: $summary"
    if [ "$results" = "$temp_results" ]; then
        grep -qxF "This folder cannot be written: the results go to $temp\\Brimstad-tests" \
            "$work/output.txt" || fail "$arch: run-tests.cmd did not say where the results went"
    fi
    for suite in unit system form form-fresh windows; do
        grep -q '<testsuites ' "$results/$suite.xml" 2>/dev/null ||
            fail "$arch: $suite.xml was not written in $results"
    done
    # The checks that change the desktop skip without --system-changes, and say why; with it,
    # they run.
    refused=$(tr -d '\r' <"$results/form.log" | grep -c 'run-tests.cmd --system-changes runs it' ||
        true)
    if [ ${#options[@]} -eq 0 ]; then
        ((refused > 0)) || fail "$arch: without --system-changes, form_tests changed the desktop"
    else
        ((refused == 0)) || fail "$arch: with --system-changes, $refused form checks still skipped"
    fi
    # Every check of windows_tests is skipped under Wine, and says so.
    cases=$(grep -c '<testcase ' "$results/windows.xml" 2>/dev/null || true)
    skipped=$(grep -c '<testcase .*result="skipped"' "$results/windows.xml" 2>/dev/null || true)
    ((cases >= 5 && skipped == cases)) ||
        fail "$arch: $skipped of the $cases real-Windows checks were skipped"
    grep -qx "windows: 0 passed, 0 failed, $cases skipped" "$work/output.txt" ||
        fail "$arch: the windows suite's line does not show its $cases checks as skipped"

    # What Wine can answer of them, asked for: the dialog manager everywhere, and a 64-bit
    # process ended from the 32-bit kit.
    filter='RealDialogManager.*'
    [ "$arch" = x86 ] && filter="$filter:RealWow64.*"
    echo "== the $arch kit under Wine: windows_tests --on-wine --gtest_filter=$filter"
    (cd "$folder" && wine ./windows_tests.exe --on-wine "--gtest_filter=$filter") </dev/null \
        >"$work/on-wine.txt" 2>&1 || true
    tr -d '\r' <"$work/on-wine.txt" | grep -E '^\[ *(OK|FAILED|SKIPPED) *\] [A-Za-z0-9]+\.' || true
    ran=$(tr -d '\r' <"$work/on-wine.txt" | grep -c '^\[       OK \]' || true)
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
