#!/usr/bin/env bash
# The shipped executables as a security review scans them: reads each one's PE headers and code
# and fails when a protection it carries is gone or the file has grown past 200 KB.
#   scripts/check-pe.sh build/x86_64/Brimstad.exe build/i686/Brimstad.exe
# Needs Debian's python3-pefile (in PACKAGES) and the MinGW-w64 objdump of each architecture.
set -euo pipefail

if (($# == 0)); then
    echo "usage: ${0##*/} EXE..." >&2
    exit 2
fi
if ! /usr/bin/python3 -c 'import pefile' 2>/dev/null; then
    echo "${0##*/}: needs Debian's python3-pefile (apt-get install python3-pefile)" >&2
    exit 2
fi

exec /usr/bin/python3 - "$@" <<'PYTHON'
import re
import subprocess
import sys

import pefile

LIMIT = 200 * 1024
# -fstack-protector-strong puts a canary check into about 60 of the program's functions, plain
# -fstack-protector into 2: fewer than this means the stronger option is gone.
MIN_CANARY_CHECKS = 20
# What libssp's __stack_chk_fail prints: there only when some kept code calls it.
SSP_MESSAGE = b"*** stack smashing detected ***"

Dll = pefile.DLL_CHARACTERISTICS
File = pefile.IMAGE_CHARACTERISTICS
Section = pefile.SECTION_CHARACTERISTICS


def disassembly(path, x64):
    objdump = ("x86_64" if x64 else "i686") + "-w64-mingw32-objdump"
    return subprocess.run([objdump, "-d", path], check=True, capture_output=True, text=True).stdout


def canary_checks(pe, code):
    """How many call sites of libssp's __stack_chk_fail the code holds (0 when it is absent)."""
    offset = pe.__data__.find(SSP_MESSAGE)
    if offset < 0:
        return 0
    message = pe.OPTIONAL_HEADER.ImageBase + pe.get_rva_from_offset(offset)
    # __stack_chk_fail loads the message's address within its first 16 bytes, and GCC aligns
    # functions to 16: the function starts at the aligned address at or below that load.
    load = re.search(r"^\s*([0-9a-f]+):.*(?:# |\$)0x%x\b" % message, code, re.M)
    if not load:
        return 0
    function = int(load.group(1), 16) & ~0xF
    return len(re.findall(r"\scall\s+0x%x\b" % function, code))


def imports(pe):
    names = set()
    for dll in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        for symbol in dll.imports:
            if symbol.name:
                names.add((dll.dll.decode().lower(), symbol.name.decode()))
    return names


def check(path):
    failures = []
    pe = pefile.PE(path)
    header = pe.OPTIONAL_HEADER
    x64 = header.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    dll_flags = header.DllCharacteristics
    file_flags = pe.FILE_HEADER.Characteristics
    size = len(pe.__data__)
    code = disassembly(path, x64)

    def need(condition, what):
        if not condition:
            failures.append(what)

    need(size <= LIMIT, "%d bytes, more than %d" % (size, LIMIT))
    relocations = header.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    need(dll_flags & Dll["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"], "no DYNAMIC_BASE (ASLR)")
    need(relocations.Size > 0 and not file_flags & File["IMAGE_FILE_RELOCS_STRIPPED"],
         "no base relocations: ASLR cannot move the image")
    need(dll_flags & Dll["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"], "no NX_COMPAT (DEP)")
    need(dll_flags & Dll["IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"],
         "not TERMINAL_SERVER_AWARE")
    if x64:
        need(dll_flags & Dll["IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"], "no HIGH_ENTROPY_VA")
        need(header.ImageBase > 0xFFFFFFFF, "image base 0x%x is below 4 GB" % header.ImageBase)
    else:
        need(dll_flags & Dll["IMAGE_DLLCHARACTERISTICS_NO_SEH"], "neither SafeSEH nor NO_SEH")
        # NO_SEH must stay true: frame-based SEH goes through the chain's head at FS:[0].
        uses = [line.strip() for line in code.splitlines() if re.search(r"%fs:0x0\b", line)]
        need(not uses, "NO_SEH but the code uses the SEH chain at FS:[0]: " + "; ".join(uses[:3]))
        need(file_flags & File["IMAGE_FILE_LARGE_ADDRESS_AWARE"], "not large-address aware")
    for section in pe.sections:
        flags = section.Characteristics
        if flags & Section["IMAGE_SCN_MEM_WRITE"] and flags & Section["IMAGE_SCN_MEM_EXECUTE"]:
            failures.append("section %s is writable and executable"
                            % section.Name.rstrip(b"\0").decode(errors="replace"))
    need(header.CheckSum != 0 and header.CheckSum == pe.generate_checksum(),
         "PE checksum 0x%x, not the file's 0x%x" % (header.CheckSum, pe.generate_checksum()))
    overlay = pe.get_overlay_data_start_offset()
    need(overlay is None, "%d bytes of overlay after the last section" % (size - (overlay or size)))
    # Stack protection: libssp's failure path is kept only when protected code calls it, its
    # guard is seeded at start-up from advapi32's random numbers, and many functions check it.
    checks = canary_checks(pe, code)
    need(checks >= MIN_CANARY_CHECKS,
         "stack protection: %d canary checks, fewer than %d" % (checks, MIN_CANARY_CHECKS))
    need(("advapi32.dll", "CryptGenRandom") in imports(pe),
         "stack protection: no random guard (advapi32 CryptGenRandom not imported)")

    kind = "x86-64" if x64 else "x86"
    if failures:
        for failure in failures:
            print("check-pe: %s (%s): %s" % (path, kind, failure), file=sys.stderr)
        return False
    names = [name for name, value in Dll.items() if isinstance(name, str) and dll_flags & value
             and name.startswith("IMAGE_DLLCHARACTERISTICS_")]
    if file_flags & File["IMAGE_FILE_LARGE_ADDRESS_AWARE"] and not x64:
        names.append("LARGE_ADDRESS_AWARE")
    print("check-pe: %s (%s, %d bytes): %s, %d canary checks, checksum valid, no overlay, "
          "no writable code" % (path, kind, size,
                                " ".join(n.replace("IMAGE_DLLCHARACTERISTICS_", "") for n in names),
                                checks))
    return True


results = [check(path) for path in sys.argv[1:]]
sys.exit(0 if all(results) else 1)
PYTHON
