#!/usr/bin/env bash
# The real Brimstad.exe under Wine, driven from outside by probe.exe: the caption under
# several Windows versions, Apply on NT and on 9x (explorer.exe started again from the Windows
# directory only), Apply on a key it may not write (a warning, and no shell ended), and DLLs
# planted beside the exe. probe.exe waits for the window itself, with
# a generous ceiling: on a busy machine it can take seconds to show.
# Arguments: the build's Brimstad.exe, probe.exe, sleeper.exe, and the two planted DLLs.
set -euo pipefail
brimstad=$1 probe=$2 sleeper=$3 secur32=$4 netapi32=$5

work=$(dirname "$brimstad")/e2e
rm -rf "$work" && mkdir -p "$work"
cp "$brimstad" "$probe" "$work/"
cd "$work"

failures=0 passes=0
check() { # name expected actual
    if [ "$2" == "$3" ]; then
        passes=$((passes + 1)); echo "ok   $1"
    else
        failures=$((failures + 1)); echo "FAIL $1: expected [$2], got [$3]"
    fi
}

advanced='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced'
set_mode() { wine reg add "$advanced" /v EnableStartMenu /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
stored_mode() { wine reg query "$advanced" /v EnableStartMenu 2>/dev/null | tr -d '\r' | awk '/EnableStartMenu/ {print $3}'; }
set_version() {
    wine reg add 'HKCU\Software\Wine\AppDefaults\Brimstad.exe' /v Version /d "$1" /f >/dev/null 2>&1
}

# Starts Brimstad.exe, runs `probe "$@"` against it, then closes it. Brimstad runs in the
# folder $brimstad_folder, this one unless set; its Wine messages, on the channels that
# $brimstad_debug names, go to the file $brimstad_log.
with_brimstad() {
    (cd "${brimstad_folder:-.}" && WINEDEBUG=${brimstad_debug:-$WINEDEBUG} exec wine "$work/Brimstad.exe") \
        >/dev/null 2>"${brimstad_log:-/dev/null}" </dev/null &
    local pid=$!
    wine ./probe.exe "$@" | tr -d '\r'
    # A window that does not close when asked would hold the run until ctest's timeout, saying
    # nothing: it is ended, and noted for the last check.
    if ! wine ./probe.exe close >/dev/null; then
        echo "after probe $1" >>unclosed.txt
        kill "$pid" 2>/dev/null || true
    fi
    wait "$pid" || true
}

# The prefix is shared with run.sh and the benchmark: the setting is left as it was found, also
# when a signal ends the run. The command that runs the tests waits for this before it stops the
# prefix's Wine server; a signal that came later would leave the prefix half put back.
initial_mode=$(stored_mode || true)
restore_prefix() {
    trap '' INT TERM HUP PIPE
    wine reg delete 'HKCU\Software\Wine\AppDefaults\Brimstad.exe' /f >/dev/null 2>&1 || true
    if [ -n "$initial_mode" ]; then
        set_mode "$((initial_mode))"
    else
        wine reg delete "$advanced" /v EnableStartMenu /f >/dev/null 2>&1 || true
    fi
}
trap restore_prefix EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# --- The caption names the release that Wine pretends to be (5.2 is always a Server 2003,
# even as XP x64; Wine's win7 reports a server, its win2008r2 a workstation) ------------
set_mode 1
while read -r version expected; do
    set_version "$version"
    check "caption under $version" ":: Velnor Brimstad :: [$expected]" "$(with_brimstad caption)"
done <<'TABLE'
win98 Windows 98 / V4.10 Build 67766446
win2k Windows 2000 / V5.0 Build 2195
winxp64 Windows Server 2003 / V5.2 Build 3790
win2k3 Windows Server 2003 / V5.2 Build 3790
win2008 Windows Server 2008 / V6.0 Build 6002
win7 Windows Server 2008R2 / V6.1 Build 7601
win2008r2 Windows 7 / V6.1 Build 7601
win8 Windows 8 / V6.2 Build 9200
win81 Windows 8.1 / V6.3 Build 9600
win10 Windows 10 Preview / V10.0 Build 18362
TABLE

# --- The common controls, loaded on first use, are still version 6 from the side-by-side store --
comctl32=$(with_brimstad comctl32)
check "comctl32 version 6 from WinSxS" "yes" \
    "$(grep -q 'winsxs.*microsoft.windows.common-controls_6595b64144ccf1df_6\.0\..*comctl32.dll' <<<"$comctl32" && echo yes || echo "no: $comctl32")"

# --- Apply on NT: the choice is stored, every explorer.exe ends with 0, nothing starts -------
make_shells() { # image names
    local i=0
    for name in "$@"; do
        i=$((i + 1)); mkdir -p "shell$i"; cp "$sleeper" "shell$i/$name"; echo "shell$i/$name"
    done
}
mapfile -t shells < <(make_shells explorer.exe EXPLORER.EXE)

set_version win10
set_mode 0
result=$(with_brimstad apply 1 "${shells[@]}" | tr '\n' ' ')
check "apply on NT ends each shell with 0 and starts none" "exit=0 exit=0 started=0 " "$result"
check "apply on NT stores the choice" "0x1" "$(stored_mode)"

# --- Apply on a key it may only read: a warning over the window, no shell ended ------------
set_mode 0
result=$(with_brimstad refused 1 'D:P(A;;KR;;;WD)' "${shells[@]}")
check "a refused apply shows its box owned by the window, above it, the window disabled" \
    "owner=brimstad above=yes window=disabled" \
    "$(grep -E '^(owner|above|window)=' <<<"$result" | tr '\n' ' ' | sed 's/ $//')"
check "the box is captioned with the product's name" "caption=Velnor Brimstad" \
    "$(grep '^caption=' <<<"$result")"
check "the box says why nothing restarted, then Windows' text for the error" \
    "text=The choice could not be saved, so Explorer was not restarted.||Access denied." \
    "$(grep '^text=' <<<"$result")"
check "while the box shows, every shell runs" "shell running shell running" \
    "$(grep -E '^shell (running|ended)$' <<<"$result" | tr '\n' ' ' | sed 's/ $//')"
check "once it is dismissed, the window is as it was and Apply has the focus" \
    "box gone checked=1 focus=apply" \
    "$(grep -E '^(box|checked=|focus=)' <<<"$result" | tr '\n' ' ' | sed 's/ $//')"
check "and the shells still run" "shell running after the box shell running after the box" \
    "$(grep 'after the box' <<<"$result" | tr '\n' ' ' | sed 's/ $//')"
check "a refused apply leaves the setting" "0x0" "$(stored_mode)"

# --- Apply on 9x: explorer.exe is started again, once, from the Windows directory -----------
# Not one found by the search path: copies planted beside Brimstad.exe and in the folder it
# runs in would come first.
mkdir -p current
cp "$sleeper" explorer.exe
cp "$sleeper" current/explorer.exe
set_version win98
set_mode 1
result=$(brimstad_folder=current with_brimstad apply 0 "${shells[@]}")
check "apply on 9x ends each shell and starts explorer once" "exit=0 exit=0 started=1 " \
    "$(grep -v '^image=' <<<"$result" | tr '\n' ' ')"
shell=$(wine ./probe.exe shell | tr -d '\r')
check "apply on 9x starts the Windows directory's explorer.exe" "image=$shell" \
    "$(grep '^image=' <<<"$result")"
check "apply on 9x stores the choice" "0x0" "$(stored_mode)"
rm -rf explorer.exe current

# --- Apply on 9x with no shell to end starts none ---------------------------------------------
# No explorer.exe at the moment of the press: Wine starts its desktop's explorer.exe again for
# any program that finds the desktop gone, Brimstad included, so the probe ends them all once
# Brimstad's window shows, right before it presses Apply.
result=$(with_brimstad apply-alone 1 | tr '\n' ' ')
check "apply on 9x with nothing to end starts nothing" "shells=0 started=0 " "$result"

# --- DLLs planted beside the exe are never loaded -------------------------------------------
# Besides the two that Brimstad loads itself, the names CryptoAPI loads by plain name: its
# provider and what that imports. A stack guard seeded through CryptoAPI, as GCC's libssp seeds
# its own, would load them before the program's first line, while the exe's folder still comes
# first in the search.
set_version win10
cp "$secur32" secur32.dll
cp "$netapi32" netapi32.dll
crypto="cryptsp cryptbase rsaenh bcrypt bcryptprimitives crypt32"
for name in $crypto; do cp "$secur32" "$name.dll"; done
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};secur32,netapi32,${crypto// /,}=n,b"
# First show that this setup would catch a careless load.
check "a plain-name load would take the planted secur32" "loaded" "$(wine ./probe.exe load secur32.dll | tr -d '\r')"
check "so it leaves its marker" "yes" "$([ -f secur32.dll.loaded ] && echo yes || echo no)"
rm -f ./*.loaded
caption=$(brimstad_debug=+loaddll brimstad_log=loaddll.log with_brimstad caption)
check "Brimstad runs beside planted DLLs" ":: Velnor Brimstad" "${caption:0:18}"
check "no planted DLL was loaded" "" "$(ls ./*.loaded 2>/dev/null || true)"
# Wine's loader names each DLL it maps: besides the exe, all are Wine's own. A planted DLL that
# was mapped and never ran (its importer failed to load) leaves no marker, but shows here.
check "no DLL was mapped from outside Wine's own" "" \
    "$(tr -d '\r' <loaddll.log | grep 'trace:loaddll:.* Loaded ' | grep -v 'Brimstad.exe" at ' |
        grep -v ': builtin$' || true)"

check "every Brimstad closed when asked" "" "$(2>/dev/null tr '\n' ' ' <unclosed.txt || true)"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
