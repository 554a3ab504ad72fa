#!/usr/bin/env bash
# Two run.sh started together take turns: the program's own object and its exe are deleted
# first, so that both have a build to do (the library stays, and the tests built on it with it),
# then two "run.sh --as-is" start at once without a display (each on a private Xvfb, the prefix
# left as it is). Both must end with exit 0, one must have waited for the other, and only one
# may have compiled the program. Run by test.sh before it takes the build folder and the prefix.
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -n "${BRIMSTAD_LOCKS:-}" ]; then
    echo "check-run-together.sh: runs before its caller takes the locks (it holds ${BRIMSTAD_LOCKS#:})" >&2
    exit 1
fi
echo "== two run.sh together"
out="$ROOT/build/x86_64"
mkdir -p "$out"
# A command that holds the build folder or the prefix now (a run.sh open on a display) is waited
# for here, where the wait shows, rather than inside the two runs, whose output shows only at
# the end.
for pair in "build.lock:$out" "wineprefix.lock:$out/wineprefix"; do
    lock="$out/${pair%%:*}"
    if ! flock -n "$lock" true; then
        holder=$(cat "$lock" 2>/dev/null || true)
        echo "Waiting for ${holder:-another command} to finish with ${pair#*:}"
        attend flock "$lock" true
    fi
done
# Deleted under the build folder's lock: a command that builds there now is waited for.
object="CMakeFiles/Brimstad.dir/src/Brimstad.cpp.obj"
flock "$out/build.lock" rm -f "$out/Brimstad.exe" "$out/$object"

logs=$(mktemp -d)
on_exit() { rm -rf "$logs"; }
pids=()
for run in 1 2; do
    env -u DISPLAY "$ROOT/run.sh" --as-is >"$logs/$run.log" 2>&1 </dev/null &
    pids+=("$!")
done
failures=0
for run in 1 2; do
    status=0
    wait "${pids[run - 1]}" || status=$?
    if ((status)); then
        failures=$((failures + 1))
        echo "run.sh $run ended with exit code $status" >&2
    fi
done
waited=$(cat "$logs/1.log" "$logs/2.log" | grep -c '^Waiting for ' || true)
# Taking turns, the second finds the program built: only one compiles it.
built=$(cat "$logs/1.log" "$logs/2.log" | grep -c "Building CXX object $object" || true)
if ((!failures)); then
    if ((!waited)); then
        failures=1
        echo "neither run.sh waited for the other" >&2
    fi
    if ((built != 1)); then
        failures=1
        echo "$object was compiled $built times, not once: the builds overlapped" >&2
    fi
fi
if ((failures)); then
    for run in 1 2; do
        echo "run.sh $run:" >&2
        sed 's/^/    /' "$logs/$run.log" >&2
    done
    exit 1
fi
echo "two run.sh together: both ended with exit 0, one after the other, and one built"
