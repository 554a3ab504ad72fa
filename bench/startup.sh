#!/usr/bin/env bash
# Figures, never verdicts: Brimstad.exe's size, its imports, and its start-up time to a visible
# window as ratios against two yardsticks built with the same flags: the floor (the bare window
# after the system work Brimstad's start-up cannot avoid) and the bare window alone. Exits 0
# whatever the figures say. "bench/startup.sh [x86_64|i686]": one architecture, or both one after
# the other.
set -euo pipefail
source "$(dirname "$0")/../scripts/common.sh"

usage() {
    echo "Usage: bench/startup.sh [x86_64|i686]"
    echo "  Builds and measures Brimstad.exe: its size, its imports, and its start-up time to a"
    echo "  visible window against a floor and a bare window, under Wine on a private Xvfb."
    echo "  Both architectures one after the other, or the one named. It prints figures and"
    echo "  fails on none. BENCH_ROUNDS (30) and BENCH_WARMUP_ROUNDS (3) set the rounds."
}

if [ $# -eq 0 ]; then
    bash "$0" x86_64
    echo
    exec bash "$0" i686
fi
arch=$1
case "$arch" in
x86_64) label=x86-64 triple=x86_64-w64-mingw32 ;;
i686) label=x86 triple=i686-w64-mingw32 ;;
-h | --help) usage; exit 0 ;;
*) echo "bench/startup.sh: unknown argument: $arch" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 1 ]; then
    echo "bench/startup.sh: unknown argument: $2" >&2; usage >&2; exit 2
fi

WARMUP_ROUNDS=${BENCH_WARMUP_ROUNDS:-3}
MEASURED_ROUNDS=${BENCH_ROUNDS:-30}

install_missing
# Explicitly on: the benchmark's programs come with the tests, which a hand build may have left off.
if ! build "$arch" -DBRIMSTAD_TESTS=ON; then
    # A test being edited must not keep the program from being measured.
    echo "The full build failed; building only the program and the benchmark."
    cmake --build --preset "$arch" -j "$(nproc)" --target Brimstad launch BareDialog Floor desktop_holder
fi

out="$ROOT/build/$arch"
brimstad="$out/Brimstad.exe"
bare="$out/bench/BareDialog.exe"
floor="$out/bench/Floor.exe"
launch="$out/bench/launch.exe"

size_line() { # label file
    local bytes
    bytes=$(stat -c %s "$2")
    printf '%-22s %9d bytes  %6.1f KB\n' "$1" "$bytes" "$(awk -v b="$bytes" 'BEGIN { print b / 1024 }')"
}

echo
echo "== Size ($label)"
size_line "Brimstad.exe ($label)" "$brimstad"
size_line "BareDialog.exe" "$bare"
size_line "Floor.exe" "$floor"
echo
echo "== Imports of Brimstad.exe ($label)"
"${triple}-objdump" -p "$brimstad" | grep 'DLL Name'

advanced='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced'
added_setting=0
# Run by finish (scripts/common.sh) before the Wine server stops, however the script ends.
on_exit() {
    ((added_setting)) && wine reg delete "$advanced" /v EnableStartMenu /f >/dev/null 2>&1 || true
}
start_xvfb
# The prefix that the tests and run.sh use too: the commands take turns, so stopping its server
# at the end never stops another command's. A 64-bit prefix, which runs the 32-bit programs too.
start_wine "$ROOT/build/x86_64"
# The setting Brimstad reads at start-up: present, so it opens in its usual state and not on an
# error path. When the prefix lacks it, it is there for the measurement only.
if ! wine reg query "$advanced" /v EnableStartMenu >/dev/null 2>&1; then
    wine reg add "$advanced" /v EnableStartMenu /t REG_DWORD /d 1 /f >/dev/null 2>&1
    added_setting=1
fi

# Every program measured finds Wine's desktop up, as a Windows program finds the shell: started
# again for each, it would add its own start-up to every figure.
hold_desktop "$out"

brimstad_win=$(winepath -w "$brimstad" 2>/dev/null)
bare_win=$(winepath -w "$bare" 2>/dev/null)
floor_win=$(winepath -w "$floor" 2>/dev/null)

# One launch.exe per run, so the programs alternate and drift in the machine's load (caches, the
# server's state) falls on all alike. Prints the time in ms, or nothing when the run gave none.
measure() { # windows-path
    local output
    output=$(timeout 60 wine "$launch" "$1" 1 2>&1 | tr -d '\r') || true
    sed -n 's/^run 1: \([0-9.]*\) ms$/\1/p' <<<"$output"
}

# "lowest median highest" of the values, with `decimals` places.
spread() { # decimals values...
    local decimals=$1; shift
    printf '%s\n' "$@" | sort -g | awk -v d="$decimals" 'NF { v[++n] = $1 }
        END { if (n == 0) { print "n/a n/a n/a"; exit }
              m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
              printf "%.*f %.*f %.*f\n", d, v[1], d, m, d, v[n] }'
}

# "low high": a 95 % interval for the median of the values, from their order alone (the ranks
# n/2 -/+ 0.98 sqrt(n)), so a wide spread of rounds cannot pass for a precise figure.
median_interval() { # decimals values...
    local decimals=$1; shift
    printf '%s\n' "$@" | sort -g | awk -v d="$decimals" 'NF { v[++n] = $1 }
        END { if (n < 6) { print "n/a n/a"; exit }
              h = 0.98 * sqrt(n); lo = int(n / 2 - h + 0.5); hi = int(n / 2 + 1 + h + 0.5)
              if (lo < 1) lo = 1; if (hi > n) hi = n
              printf "%.*f %.*f\n", d, v[lo], d, v[hi] }'
}

median() { # values...
    spread 1 "$@" | awk '{ print $2 }'
}

# The one-minute load average; figures taken while it is above the cores swing.
load_average() {
    cut -d' ' -f1 /proc/loadavg
}

ratio() { # numerator denominator
    awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "n/a" }'
}

load_before=$(load_average)
echo
echo "== Start-up to a visible window, $label (Wine $(wine --version 2>/dev/null | head -n 1), Xvfb $DISPLAY)"
programs=("$brimstad_win" "$floor_win" "$bare_win")
for ((round = 1; round <= WARMUP_ROUNDS; round++)); do
    for program in "${programs[@]}"; do
        measure "$program" >/dev/null
    done
done
echo "($WARMUP_ROUNDS warm-up rounds discarded)"

orders=("0 1 2" "1 2 0" "2 0 1" "0 2 1" "2 1 0" "1 0 2")
brimstad_times=() floor_times=() bare_times=() brimstad_floor=() brimstad_bare=() floor_bare=()
printf '%-6s %12s %12s %12s\n' round Brimstad Floor Bare
for ((round = 1; round <= MEASURED_ROUNDS; round++)); do
    # The order goes through all six in turn: a program's time depends on which one ran just
    # before it (its exit still being cleaned up, its work cached), and a rotation alone would
    # give each program the same forerunner in every round.
    row=()
    for i in ${orders[$(((round - 1) % ${#orders[@]}))]}; do
        row[i]=$(measure "${programs[i]}")
    done
    [ -n "${row[0]}" ] && brimstad_times+=("${row[0]}")
    [ -n "${row[1]}" ] && floor_times+=("${row[1]}")
    [ -n "${row[2]}" ] && bare_times+=("${row[2]}")
    # Each round's own ratios: how far they spread says how far to trust the medians' ratio.
    [ -n "${row[0]}" ] && [ -n "${row[1]}" ] && brimstad_floor+=("$(ratio "${row[0]}" "${row[1]}")")
    [ -n "${row[0]}" ] && [ -n "${row[2]}" ] && brimstad_bare+=("$(ratio "${row[0]}" "${row[2]}")")
    [ -n "${row[1]}" ] && [ -n "${row[2]}" ] && floor_bare+=("$(ratio "${row[1]}" "${row[2]}")")
    printf '%-6d %9s ms %9s ms %9s ms\n' "$round" "${row[0]:-n/a}" "${row[1]:-n/a}" "${row[2]:-n/a}"
done

load_after=$(load_average)
brimstad_median=$(median "${brimstad_times[@]}")
floor_median=$(median "${floor_times[@]}")
bare_median=$(median "${bare_times[@]}")
echo
printf '%-30s %8s %8s %8s\n' "" lowest median highest
figure() { # label decimals values...
    local label=$1 decimals=$2; shift 2
    # shellcheck disable=SC2046
    printf '%-30s %8s %8s %8s\n' "$label" $(spread "$decimals" "$@")
}
figure "Brimstad.exe, ms (${#brimstad_times[@]} runs)" 1 "${brimstad_times[@]}"
figure "Floor.exe, ms (${#floor_times[@]} runs)" 1 "${floor_times[@]}"
figure "BareDialog.exe, ms (${#bare_times[@]} runs)" 1 "${bare_times[@]}"
figure "Brimstad/Floor, per round" 2 "${brimstad_floor[@]}"
figure "Brimstad/Bare, per round" 2 "${brimstad_bare[@]}"
figure "Floor/Bare, per round" 2 "${floor_bare[@]}"
# shellcheck disable=SC2046
printf 'Brimstad/Floor per round, 95 %% interval of its median: %s to %s\n' \
    $(median_interval 2 "${brimstad_floor[@]}")
# The headline: what Brimstad adds over the work it cannot avoid, as the ratio of the medians.
printf 'ratio Brimstad/Floor  %8s   (of the medians)\n' "$(ratio "$brimstad_median" "$floor_median")"
printf 'ratio Brimstad/Bare   %8s\n' "$(ratio "$brimstad_median" "$bare_median")"
printf 'ratio Floor/Bare      %8s\n' "$(ratio "$floor_median" "$bare_median")"
cores=$(nproc)
echo "load average (1 min): $load_before before, $load_after after, on $cores cores"
if awk -v a="$load_before" -v b="$load_after" -v c="$cores" 'BEGIN { exit !(a > c || b > c) }'; then
    echo "warning: the load was above the number of cores; other work shared the machine, and these figures swing with it. Measure again on a quiet machine."
fi
echo "target: Brimstad/Floor <= 1.05 (Brimstad's own start-up work adds at most 5 % to what it cannot avoid), size <= 200 KB"
