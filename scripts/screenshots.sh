#!/usr/bin/env bash
# The README's pictures of the real window under Wine on a private Xvfb: French, English, the
# warning of an Apply that could not store the choice in both, 150 %, and the system colours of
# two contrast themes (which Wine cannot switch on by itself, so the showcase program stands in
# for the setting).
set -euo pipefail
source "$(dirname "$0")/common.sh"

install_missing
build x86_64 -DBRIMSTAD_TESTS=ON
out="$ROOT/build/x86_64"
docs="$ROOT/docs"
start_xvfb
start_wine "$out"
advanced='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced'
wine reg add "$advanced" /v EnableStartMenu /t REG_DWORD /d 1 /f >/dev/null 2>&1

# Runs a program, saves its window (found by its caption) as a PNG, then closes it.
shoot() { # png locale program [arguments...]
    local png=$1 locale=$2 geometry=""; shift 2
    LC_ALL=$locale LANG=$locale wine "$@" >/dev/null 2>&1 </dev/null &
    local pid=$!
    for _ in $(seq 100); do
        geometry=$(xwininfo -root -tree | awk '/Velnor Brimstad/ && !found { print $(NF-1); found = 1 }')
        [ -n "$geometry" ] && break
        sleep 0.1
    done
    [ -n "$geometry" ] || { echo "no window for $png" >&2; return 1; }
    sleep 1 # let it finish painting
    import -window root -crop "${geometry%%+*}+${geometry#*+}" +repage "$docs/$png"
    wine "$out/tests/probe.exe" close >/dev/null || true
    wait "$pid" || true
    echo "saved docs/$png ($geometry)"
}

shoot brimstad-fr.png fr_FR.UTF-8 "$out/Brimstad.exe"
shoot brimstad-en.png C "$out/Brimstad.exe"

# Apply on a key the user may only read: the warning over the window. The picture holds both.
shoot_not_saved() { # png locale
    local png=$1 locale=$2 bounds=""; shift 2
    LC_ALL=$locale LANG=$locale wine "$out/Brimstad.exe" >/dev/null 2>&1 </dev/null &
    local pid=$!
    LC_ALL=$locale LANG=$locale wine "$out/tests/probe.exe" refused 1 'D:P(A;;KR;;;WD)' --keep |
        grep -q '^owner=brimstad' || { echo "no message box for $png" >&2; return 1; }
    sleep 1 # let both finish painting
    # Wine's X windows of the shown top-level windows: the smallest rectangle around them.
    bounds=$(xwininfo -root -children | awk '/Velnor Brimstad/ && $(NF-1) ~ /^[0-9][0-9]+x/ {
        split($(NF-1), g, /[x+]/); x1 = g[3]; y1 = g[4]; x2 = x1 + g[1]; y2 = y1 + g[2]
        if (!n++) { l = x1; t = y1; r = x2; b = y2; next }
        if (x1 < l) l = x1; if (y1 < t) t = y1; if (x2 > r) r = x2; if (y2 > b) b = y2
    } END { if (n) printf "%dx%d+%d+%d", r - l, b - t, l, t }')
    [ -n "$bounds" ] || { echo "no windows for $png" >&2; return 1; }
    import -window root -crop "$bounds" +repage "$docs/$png"
    wine "$out/tests/probe.exe" dismiss >/dev/null || true
    wine "$out/tests/probe.exe" close >/dev/null || true
    wait "$pid" || true
    echo "saved docs/$png ($bounds)"
}
shoot_not_saved brimstad-fr-not-saved.png fr_FR.UTF-8
shoot_not_saved brimstad-en-not-saved.png C
# Without the setting, as on a Windows that lacks it: every control disabled.
wine reg delete "$advanced" /v EnableStartMenu /f >/dev/null 2>&1
shoot brimstad-en-unavailable.png C "$out/Brimstad.exe"
wine reg add "$advanced" /v EnableStartMenu /t REG_DWORD /d 1 /f >/dev/null 2>&1
# Windows draws a contrast theme's controls in its own flat visual style; Wine's light style
# would keep its black group-box caption, so Wine's style is off for these two.
theme='HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager'
wine reg add "$theme" /v ThemeActive /d 0 /f >/dev/null 2>&1
shoot brimstad-en-contrast-black.png C "$out/tests/showcase.exe" black
shoot brimstad-en-contrast-white.png C "$out/tests/showcase.exe" white
wine reg add "$theme" /v ThemeActive /d 1 /f >/dev/null 2>&1

# 150 %: the system DPI of the prefix, for this one picture.
desktop='HKCU\Control Panel\Desktop'
wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
shoot brimstad-fr-144dpi.png fr_FR.UTF-8 "$out/Brimstad.exe"
wine reg add "$desktop" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
