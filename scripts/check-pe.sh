#!/usr/bin/env bash
# The shipped executables as a security review scans them: reads each one's PE headers and code
# and fails when a protection it carries is gone or the program has grown past 200 KB. A signed
# exe may carry its Authenticode certificate table after the last section, and nothing else.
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
import struct
import subprocess
import sys

import pefile

LIMIT = 200 * 1024
# -fstack-protector-strong puts a canary check into about 60 of the program's functions, plain
# -fstack-protector into 2: fewer than this means the stronger option is gone.
MIN_CANARY_CHECKS = 20
# What the guard holds until it is seeded (src/StackGuard.h), as the exe's data stores it.
UNSEEDED_GUARD = 0x6A09E667F3BCC908
# Random numbers through CryptoAPI: libssp's guard set-up imports these. Called before the
# program restricts the DLL search, they load DLLs from the exe's folder.
CRYPTO = {"CryptAcquireContextA", "CryptAcquireContextW", "CryptGenRandom",
          "SystemFunction036", "BCryptGenRandom"}

Dll = pefile.DLL_CHARACTERISTICS
File = pefile.IMAGE_CHARACTERISTICS
Section = pefile.SECTION_CHARACTERISTICS


def disassembly(path, x64):
    objdump = ("x86_64" if x64 else "i686") + "-w64-mingw32-objdump"
    return subprocess.run([objdump, "-d", path], check=True, capture_output=True, text=True).stdout


def calls_to(code, function):
    return len(re.findall(r"\scall\s+0x%x\b" % function, code))


def canary_checks(code):
    """How many call sites of the guard's failure path the code holds (0 when it is absent).

    It ends the process with __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE): "mov $0x2,%ecx"
    then "int $0x29". It starts at one of the call targets shortly before that.
    """
    fastfail = re.search(r"^\s*[0-9a-f]+:.*\smov\s+\$0x2,%ecx\n\s*([0-9a-f]+):.*\sint\s+\$0x29$",
                         code, re.M)
    if not fastfail:
        return 0
    address = int(fastfail.group(1), 16)
    targets = {int(t, 16) for t in re.findall(r"\scall\s+0x([0-9a-f]+)$", code, re.M)}
    starts = [t for t in targets if address - 64 <= t <= address]
    return max(calls_to(code, t) for t in starts) if starts else 0


def guard_seeding(pe, code, x64):
    """Where the guard is and whether the image's first TLS callback writes it.

    The guard is found by the value it holds until seeded. The loader runs the TLS callbacks
    before the entry point: seeded there, the guard never changes under a live guarded frame.
    Returns a failure's text, or None.
    """
    width = 8 if x64 else 4
    unseeded = (UNSEEDED_GUARD & (1 << 8 * width) - 1).to_bytes(width, "little")
    homes = []
    for section in pe.sections:
        if section.Characteristics & Section["IMAGE_SCN_MEM_EXECUTE"]:
            continue
        data = section.get_data()
        at = data.find(unseeded)
        while at >= 0:
            if at % width == 0 and at < section.Misc_VirtualSize:
                homes.append(pe.OPTIONAL_HEADER.ImageBase + section.VirtualAddress + at)
            at = data.find(unseeded, at + 1)
    if len(homes) != 1:
        return "%d places hold the unseeded guard, not 1: the guard is not ours" % len(homes)
    guard = homes[0]
    tls = getattr(pe, "DIRECTORY_ENTRY_TLS", None)
    if tls is None or not tls.struct.AddressOfCallBacks:
        return "no TLS callbacks: nothing seeds the guard before the entry point"
    first_rva = tls.struct.AddressOfCallBacks - pe.OPTIONAL_HEADER.ImageBase
    first = pe.get_qword_at_rva(first_rva) if x64 else pe.get_dword_at_rva(first_rva)
    # The first callback's code, up to its first return.
    lines = code.splitlines()
    start = next((i for i, line in enumerate(lines)
                  if re.match(r"\s*%x:" % first, line)), None)
    if start is None:
        return "the first TLS callback (0x%x) is not in the code" % first
    end = next((i for i in range(start, len(lines)) if re.search(r"\sret\b", lines[i])),
               len(lines))
    store = re.compile((r"\smov\s+%%\w+,0x[0-9a-f]+\(%%rip\)\s+# 0x%x$" if x64
                        else r"\smov\s+%%\w+,0x%x$") % guard)
    if not any(store.search(line) for line in lines[start:end + 1]):
        return "the first TLS callback (0x%x) does not write the guard at 0x%x" % (first, guard)
    return None


def certificate_table_problem(pe, table):
    """Why the data after the last section is more than a well-formed certificate table, or None.

    Windows hashes neither the table nor anything after it, so bytes hidden there, or after the
    signature inside an entry, change the file without touching its signature."""
    data = pe.__data__
    start, end = table.VirtualAddress, table.VirtualAddress + table.Size
    sections_end = pe.get_overlay_data_start_offset()
    if start % 8:
        return "the certificate table at %d is not 8-byte aligned" % start
    if sections_end != start:
        return "%d bytes between the last section and the certificate table" % (start - (sections_end or len(data)))
    if end != len(data):
        return "%d bytes after the certificate table" % (len(data) - end)
    entry = start
    while entry < end:
        if end - entry < 8:
            return "a truncated certificate entry at %d" % entry
        length, revision, kind = struct.unpack_from("<IHH", data, entry)
        if revision != 0x0200 or kind != 0x0002:
            return "certificate entry at %d is not a PKCS#7 signature (revision 0x%x, type %d)" % (
                entry, revision, kind)
        # The signature is one DER SEQUENCE: its own length says where it ends.
        blob = entry + 8
        if length < 10 or data[blob] != 0x30:
            return "certificate entry at %d holds no DER signature" % entry
        first = data[blob + 1]
        if first < 0x80:
            header, size = 2, first
        else:
            count = first & 0x7F
            header, size = 2 + count, int.from_bytes(data[blob + 2:blob + 2 + count], "big")
        signature_end = blob + header + size
        entry_end = entry + (length + 7) // 8 * 8
        if signature_end > entry + length or entry_end > end:
            return "certificate entry at %d runs past its length" % entry
        padding = data[signature_end:entry_end]
        if len(padding) >= 8 or padding.strip(b"\0"):
            return "%d bytes after the signature in the certificate entry at %d" % (len(padding), entry)
        entry = entry_end
    return None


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

    # The limit is the program's: a signature's size depends on the certificate chain.
    table = header.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    need(size - table.Size <= LIMIT, "%d bytes without the signature, more than %d" % (size - table.Size, LIMIT))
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
    if table.Size:
        problem = certificate_table_problem(pe, table)
        need(problem is None, problem)
        ending = "signed (%d bytes of certificate table, nothing else after the last section)" % table.Size
    else:
        overlay = pe.get_overlay_data_start_offset()
        need(overlay is None, "%d bytes of overlay after the last section" % (size - (overlay or size)))
        ending = "no overlay"
    # Stack protection: many functions check the guard and call the failure path, which ends
    # the process as a stack buffer overrun; the guard is seeded before the entry point, and
    # not through CryptoAPI.
    checks = canary_checks(code)
    need(checks >= MIN_CANARY_CHECKS,
         "stack protection: %d canary checks, fewer than %d" % (checks, MIN_CANARY_CHECKS))
    seeding = guard_seeding(pe, code, x64)
    need(seeding is None, "stack protection: %s" % seeding)
    crypto = sorted(name for _, name in imports(pe) if name in CRYPTO)
    need(not crypto, "stack protection: the guard is seeded through CryptoAPI, before the DLL "
         "search is restricted (%s imported)" % ", ".join(crypto))

    kind = "x86-64" if x64 else "x86"
    if failures:
        for failure in failures:
            print("check-pe: %s (%s): %s" % (path, kind, failure), file=sys.stderr)
        return False
    names = [name for name, value in Dll.items() if isinstance(name, str) and dll_flags & value
             and name.startswith("IMAGE_DLLCHARACTERISTICS_")]
    if file_flags & File["IMAGE_FILE_LARGE_ADDRESS_AWARE"] and not x64:
        names.append("LARGE_ADDRESS_AWARE")
    print("check-pe: %s (%s, %d bytes): %s, %d canary checks, guard seeded by the first TLS "
          "callback, checksum valid, %s, no writable code" % (path, kind, size,
                                " ".join(n.replace("IMAGE_DLLCHARACTERISTICS_", "") for n in names),
                                checks, ending))
    return True


results = [check(path) for path in sys.argv[1:]]
sys.exit(0 if all(results) else 1)
PYTHON
