#!/usr/bin/env bash
# Builds Brimstad.exe and opens it under Wine, in the project's throwaway prefix: on $DISPLAY when
# there is one, otherwise on a private Xvfb, saving a screenshot.
#
# A fresh prefix has no EnableStartMenu, and Brimstad then rightly opens with every control
# disabled, as on a Windows without the setting. This is the demo, so it adds the value (1, the
# Start menu) when it is missing and says so; --as-is, or BRIMSTAD_AS_IS=1, opens the prefix
# untouched.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"

usage() {
    echo "Usage: ./run.sh [--as-is]"
    echo "  --as-is   open the prefix untouched: no EnableStartMenu added when it is missing"
    echo "            (the same as BRIMSTAD_AS_IS=1)"
}

as_is=0
[[ ${BRIMSTAD_AS_IS:-0} =~ ^(0|)$ ]] || as_is=1
for argument in "$@"; do
    case $argument in
        --as-is) as_is=1 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "run.sh: unknown argument: $argument" >&2; usage >&2; exit 2 ;;
    esac
done

install_missing
# A display that does not answer: say so at once, where Wine would end quietly later.
if [ -n "${DISPLAY:-}" ] && ! xdpyinfo >/dev/null 2>&1; then
    echo "run.sh: cannot open the X display $DISPLAY (no X server there, or no access); unset DISPLAY to run on a private Xvfb" >&2
    exit 1
fi

# The program alone, leaving the build folder's other settings (the tests) as they are.
lock_build x86_64
cmake --preset x86_64 >/dev/null
cmake --build --preset x86_64 -j "$(nproc)" --target Brimstad
exe="$ROOT/build/x86_64/Brimstad.exe"

# The display first: the prefix's services and desktop come up on the display they find.
private_display=0
if [ -z "${DISPLAY:-}" ]; then
    start_xvfb
    private_display=1
fi
start_wine "$ROOT/build/x86_64"

advanced='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced'
if ((!as_is)) && ! wine reg query "$advanced" /v EnableStartMenu >/dev/null 2>&1; then
    wine reg add "$advanced" /v EnableStartMenu /t REG_DWORD /d 1 /f >/dev/null 2>&1
    echo "This prefix had no EnableStartMenu: added it (1, the Start menu) so the switch is available; --as-is opens the prefix untouched"
fi

if ((!private_display)); then
    echo "Brimstad is open on $DISPLAY; run.sh ends when you close its window."
    status=0
    wine "$exe" || status=$?
    if ((status)); then
        echo "run.sh: Brimstad.exe under Wine ended with exit code $status" >&2
        exit 1
    fi
    exit 0
fi

wine "$exe" >"$ROOT/build/x86_64/brimstad-output.log" 2>&1 </dev/null &
brimstad=$!
if ! wait_for_window "$brimstad" brimstad.exe; then
    status=0
    if kill -0 "$brimstad" 2>/dev/null; then
        echo "run.sh: Brimstad.exe's window did not show within 30 s; see $ROOT/build/x86_64/brimstad-output.log" >&2
    else
        wait "$brimstad" || status=$?
        echo "run.sh: Brimstad.exe under Wine ended before its window showed (exit code $status); see $ROOT/build/x86_64/brimstad-output.log" >&2
    fi
    exit 1
fi
sleep 1 # its first paint
shot="$ROOT/build/x86_64/screenshot.png"
import -window root png:- | convert - -trim +repage "$shot"
echo "No display: Brimstad ran on a private X server; its screenshot is $shot"
