// guard_probe: the stack guard as a program built like Brimstad meets it. Started by the guard's
// tests, never by hand.
//   guard_probe guard FILE   writes to FILE the guard as the first static initialiser read it
//                            and as wmain reads it, in hexadecimal
//   guard_probe smash N      writes N bytes into a 16-byte local buffer, then returns 0
#include "StackGuard.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

std::uintptr_t GuardAtStaticInitialisation = 0;

// The first static initialiser of the program: the lowest priority a program may give runs
// before every other constructor, whichever file it is in.
[[gnu::constructor(101)]] void ReadGuardFirst() {
    GuardAtStaticInitialisation = __stack_chk_guard;
}

// Protected: it has a local array. The empty asm statements hide the buffer's size and keep the
// writes, so the compiler neither rejects nor drops the overrun.
[[gnu::noinline]] int Overrun(std::size_t length) {
    char buffer[16] = {};
    char* target = buffer;
    asm volatile("" : "+r"(target));
    std::memset(target, 'x', length);
    asm volatile("" : : "r"(target) : "memory");
    return buffer[0];
}

// The overrun ends this process on purpose: no error report and no window about it on a
// person's desktop. WerSetFlags is looked up, as MinGW's import library lacks it.
void ReportNoFault() noexcept {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    constexpr DWORD WerFaultReportingNoUi = 0x20;
    using WerSetFlagsFunction = HRESULT WINAPI(DWORD);
    if (auto* werSetFlags = reinterpret_cast<WerSetFlagsFunction*>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WerSetFlags"))))
        werSetFlags(WerFaultReportingNoUi);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"guard") == 0) {
        std::FILE* file = _wfopen(argv[2], L"w");
        if (!file)
            return 2;
        std::fprintf(file, "%llx %llx\n",
                     static_cast<unsigned long long>(GuardAtStaticInitialisation),
                     static_cast<unsigned long long>(__stack_chk_guard));
        return std::fclose(file) == 0 ? 0 : 2;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"smash") == 0) {
        ReportNoFault();
        Overrun(std::wcstoul(argv[2], nullptr, 10));
        return 0;
    }
    return 2;
}
