#!/usr/bin/env bash
# Nothing but Windows' known DLLs loads with the exe, before its first line runs: those always
# come from the system folder. Everything else (the common controls) loads later, on first use.
# Arguments: objdump for the target, then the exe.
set -euo pipefail
objdump=$1 exe=$2

known="ADVAPI32.dll GDI32.dll KERNEL32.dll msvcrt.dll USER32.dll"
imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')
echo "imports: $imports"
status=0
for dll in $imports; do
    if ! grep -qiw -- "$dll" <<<"$known"; then
        echo "FAIL: $dll is imported at process start and is no known DLL"
        status=1
    fi
done
# The common controls are still there, to be loaded on first use.
if ! grep -aqi 'comctl32\.dll' "$exe"; then
    echo "FAIL: no delayed import of comctl32.dll"
    status=1
fi
[ "$status" -eq 0 ] && echo "ok: only known DLLs at process start"
exit "$status"
