#!/usr/bin/env bash
# Figures, never verdicts: Brimstad.exe's size, its imports, and its start-up time to a visible
# window as a ratio against a bare Win32 dialog built with the same flags. Exits 0 whatever the
# figures say.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

WARMUP_ROUNDS=3
MEASURED_ROUNDS=15

install_missing
# Explicitly on: run.sh configures this build folder without the tests, and the setting sticks.
if ! build x86_64 -DBRIMSTAD_TESTS=ON; then
    # A test being edited must not keep the program from being measured.
    echo "The full build failed; building only the program and the benchmark."
    cmake --build --preset x86_64 -j "$(nproc)" --target Brimstad launch BareDialog
fi

out="$ROOT/build/x86_64"
brimstad="$out/Brimstad.exe"
bare="$out/bench/BareDialog.exe"
launch="$out/bench/launch.exe"

size_line() { # label file
    local bytes
    bytes=$(stat -c %s "$2")
    printf '%-22s %9d bytes  %6.1f KB\n' "$1" "$bytes" "$(awk -v b="$bytes" 'BEGIN { print b / 1024 }')"
}

echo
echo "== Size"
size_line "Brimstad.exe (x86-64)" "$brimstad"
[ -f "$ROOT/build/i686/Brimstad.exe" ] && size_line "Brimstad.exe (x86)" "$ROOT/build/i686/Brimstad.exe"
size_line "BareDialog.exe" "$bare"
echo
echo "== Imports of Brimstad.exe"
x86_64-w64-mingw32-objdump -p "$brimstad" | grep 'DLL Name'

trap 'stop_wine; stop_xvfb' EXIT
start_xvfb
# A prefix of its own: stopping it at the end never stops a test run's server.
start_wine "$out/bench"
# The setting Brimstad reads at start-up: present, so it opens in its usual state and not on an
# error path. The prefix is throwaway; tests set their own state.
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced' \
    /v EnableStartMenu /t REG_DWORD /d 1 /f >/dev/null 2>&1

brimstad_win=$(winepath -w "$brimstad" 2>/dev/null)
bare_win=$(winepath -w "$bare" 2>/dev/null)

# One launch.exe per run, so the two programs alternate and drift in the machine's load (caches,
# the server's state) falls on both alike. Prints the time in ms, or nothing when the run gave
# none.
measure() { # windows-path
    local output
    output=$(timeout 60 wine "$launch" "$1" 1 2>&1 | tr -d '\r') || true
    sed -n 's/^run 1: \([0-9.]*\) ms$/\1/p' <<<"$output"
}

median() { # values...
    printf '%s\n' "$@" | sort -g | awk 'NF { v[++n] = $1 }
        END { if (n == 0) print "n/a"; else if (n % 2) printf "%.1f\n", v[(n + 1) / 2];
              else printf "%.1f\n", (v[n / 2] + v[n / 2 + 1]) / 2 }'
}

echo
echo "== Start-up to a visible window (Wine $(wine --version 2>/dev/null | head -n 1), Xvfb $DISPLAY)"
for ((round = 1; round <= WARMUP_ROUNDS; round++)); do
    measure "$brimstad_win" >/dev/null
    measure "$bare_win" >/dev/null
done
echo "($WARMUP_ROUNDS warm-up rounds discarded)"

brimstad_times=() bare_times=()
printf '%-6s %12s %12s\n' round Brimstad Bare
for ((round = 1; round <= MEASURED_ROUNDS; round++)); do
    # Who goes first alternates too: the second of a pair may find the first one's work cached.
    if ((round % 2)); then
        b=$(measure "$brimstad_win")
        r=$(measure "$bare_win")
    else
        r=$(measure "$bare_win")
        b=$(measure "$brimstad_win")
    fi
    [ -n "$b" ] && brimstad_times+=("$b")
    [ -n "$r" ] && bare_times+=("$r")
    printf '%-6d %9s ms %9s ms\n' "$round" "${b:-n/a}" "${r:-n/a}"
done

brimstad_median=$(median "${brimstad_times[@]}")
bare_median=$(median "${bare_times[@]}")
ratio=$(awk -v a="$brimstad_median" -v b="$bare_median" \
    'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "n/a" }')
echo
printf 'median Brimstad.exe   %8s ms  (%d of %d runs)\n' "$brimstad_median" "${#brimstad_times[@]}" "$MEASURED_ROUNDS"
printf 'median BareDialog.exe %8s ms  (%d of %d runs)\n' "$bare_median" "${#bare_times[@]}" "$MEASURED_ROUNDS"
printf 'ratio Brimstad/Bare   %8s\n' "$ratio"
echo "target: ratio <= 1.15, size <= 300 KB"
