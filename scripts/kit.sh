#!/usr/bin/env bash
# Makes a test kit: one build's test programs with its Brimstad.exe and run-tests.cmd, in a zip
# that runs on Windows as it is (see README.txt inside):
#   scripts/kit.sh x64|x86 BUILD-DIR X86_64-BUILD-DIR ZIP
# BUILD-DIR is a build of that architecture with its tests. The x86 kit also carries the x86-64
# sleeper from X86_64-BUILD-DIR as sleeper64.exe: a 64-bit process for its 32-bit tests to end.
# Files are dated SOURCE_DATE_EPOCH (the checked-out commit's time when it is not set), in a
# fixed order with fixed modes: the same builds give the same zip. release.sh makes the kits of
# a release with it; the test command makes them from its own builds.
set -euo pipefail

arch=${1:-} build=${2:-} build64=${3:-} zip=${4:-}
if [[ "$arch" != x64 && "$arch" != x86 ]] || [ -z "$zip" ]; then
    echo "usage: scripts/kit.sh x64|x86 BUILD-DIR X86_64-BUILD-DIR ZIP" >&2
    exit 2
fi
build=$(realpath "$build") build64=$(realpath "$build64")
zip=$(realpath -m "$zip")
source "$(dirname "$0")/common.sh"

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}
export LC_ALL=C
umask 022

commit=$(git -C "$ROOT" rev-parse HEAD)
[ -z "$(git -C "$ROOT" status --porcelain)" ] || commit="$commit, with changes not yet committed"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
bits=$([ "$arch" = x64 ] && echo "64-bit (x64)" || echo "32-bit (x86)")

# What the suites run: each file comes from the build, or the kit stops here.
files=(Brimstad.exe unit_tests.exe system_tests.exe form_tests.exe windows_tests.exe sleeper.exe
       planted.dll dc_lookup.exe guard_probe.exe console_check.exe)
sources=("$build/Brimstad.exe" "$build/tests/unit_tests.exe" "$build/tests/system_tests.exe"
         "$build/tests/form_tests.exe" "$build/tests/windows_tests.exe" "$build/tests/sleeper.exe"
         "$build/tests/planted.dll" "$build/tests/dc_lookup.exe" "$build/tests/guard_probe.exe"
         "$build/tests/console_check.exe")
if [ "$arch" = x86 ]; then
    files+=(sleeper64.exe)
    sources+=("$build64/tests/sleeper.exe")
fi

stage=$(mktemp -d)
on_exit() { rm -rf "$stage"; }
for i in "${!files[@]}"; do
    [ -f "${sources[$i]}" ] || { echo "kit.sh: ${sources[$i]} is missing (build the tests first)" >&2; exit 1; }
    cp "${sources[$i]}" "$stage/${files[$i]}"
done
# Windows line ends: cmd reads its script by lines, and the text opens right in any editor.
sed 's/\r\?$/\r/' "$ROOT/tests/run-tests.cmd" >"$stage/run-tests.cmd"
sed 's/$/\r/' >"$stage/README.txt" <<TEXT
Velnor Brimstad $version: the tests, for $bits Windows

This kit runs Brimstad's tests on a Windows desktop: Windows 8.1, 10 or 11 (7 as far as its
functions allow). It needs no installation and no administrator rights.

How to run it
  Unzip it into any folder. Double-click run-tests.cmd, or open a command prompt there
  and type:
    run-tests.cmd
  Each suite prints one line, and the last line counts the test cases:
    N passed, N failed, N skipped
  Started by a double-click, the window then waits for a key before it closes. The exit
  code is 1 when a test failed. The results, one JUnit XML file and one log per suite, are
  in the "results" folder beside run-tests.cmd. Where that folder cannot be written (under
  Program Files, say, without administrator rights), they go to %TEMP%\Brimstad-tests
  instead, and the first line says so. A folder whose name this Windows cannot spell in
  its code page (Cyrillic letters on a Western Windows, say) is used by its short name; on
  a drive that keeps no short names, each suite then ends "with exit code 3 and no summary"
  and its log says "Unable to open file": unzip the kit into a folder with a plainer name.

What it does to this machine
  Nothing lasting. Every test ends only the processes it started itself (copies of
  sleeper.exe), and works on a scratch key that stands in for the user's registry and that
  it deletes again. Test windows open and close; the tests move the mouse pointer and put
  it back, and type into their own windows only (a key is never sent while another program
  is in front). One check lets guard_probe.exe overrun a buffer on purpose, so that the
  stack guard ends it: it asks Windows for no error-report window, but Windows may still
  list that crash in its event log and Reliability Monitor.

  Some checks change the desktop for a few seconds, and run only when asked:
    run-tests.cmd --system-changes
      switches a contrast theme on, checks that Brimstad's window follows it, and switches
      it back to what it was. The window checks also set contrast colours, a narrower work
      area (maximized windows follow it) and other status-bar text sizes for a moment.
      Each is put back, also when a test fails or the run is stopped with Ctrl+C.
    run-tests.cmd --restart-explorer
      runs Brimstad.exe and presses Apply: it ends Explorer, so the taskbar goes away and
      every open File Explorer window closes (they do not come back), and checks that
      Windows brings a new taskbar back within 30 seconds (if it does not, the check starts
      Explorer itself). EnableStartMenu is put back as it was. Where it did not exist, the
      check adds it (1) for its length, and the new taskbar keeps that setting until
      Explorer next starts (sign out and in again).
  Both options can be given together.

Checks that skip by design
  A skipped check names its reason in results\windows.log (or in the suite's log).
  Without their options, the checks above skip. The check that ends a 64-bit
  process from a 32-bit one runs only in the x86 kit on 64-bit Windows. The check of the
  user name skips for a domain or Microsoft Entra ID account, whose name Windows gives as
  DOMAIN\\user, and so does the check that a local account has no user principal name;
  the check that no domain controller answers skips on a computer in a domain. The checks
  of the window's design layout skip where the status-bar text is larger than Windows'
  default (a text-size setting). Checks that need a function newer than this Windows skip
  on it.

Built from commit
  $commit
TEXT
files+=(run-tests.cmd README.txt)
mkdir -p "$(dirname "$zip")"
reproducible_zip "$zip" "$stage" "${files[@]}"
echo "$zip"
