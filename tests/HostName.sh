#!/usr/bin/env bash
# Runs a command under Wine with a computer name of our choice: HostName.sh NAME COMMAND...
# Wine takes the computer's name from the host's when its session starts (wineboot) and keeps it
# for the session. In a UTS namespace of its own (unshare -u, which needs root) the host is
# renamed for this command alone, and wineboot there hands Wine the new name; wineboot back out
# here gives the session the real one again, for the tests after this one. Exits 77 (skipped)
# when no namespace can be made.
set -uo pipefail
name=$1
shift
if ! unshare -u true 2>/dev/null; then
    echo "skipped: unshare -u cannot make a UTS namespace here (it needs root), so the host keeps its name"
    exit 77
fi
trap 'wineboot >/dev/null 2>&1 </dev/null' EXIT
unshare -u sh -c 'hostname "$1" && shift && wineboot >/dev/null 2>&1 </dev/null && "$@"' sh "$name" "$@"
