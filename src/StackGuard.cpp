// The stack protector's guard and what ends the process when a function finds it overwritten:
// ours in place of GCC's libssp, in the MinGW builds only (cmake/StackGuard.cmake; MSVC seeds
// its own security cookie).
//
// libssp seeds its guard in a constructor with CryptAcquireContextA and CryptGenRandom. That
// runs before wWinMain restricts the DLL search, and CryptoAPI then brings up its provider,
// rsaenh.dll, which imports bcrypt.dll and crypt32.dll by plain name: looked for in the
// executable's folder first, where a DLL planted under one of those names would be loaded. It
// also costs start-up time. So the guard is seeded here the way Windows' own compilers seed
// their security cookie: from values that differ between processes and runs (the time, the
// process and thread ids, the tick count, the performance counter, addresses that ASLR moves),
// read from kernel32 alone, which loads nothing.
//
// Compiled without the stack protector: nothing here may check a guard that it changes.

#include "StackGuard.h"

#include <windows.h>

extern "C" {

std::uintptr_t __stack_chk_guard = guard::Unseeded;

[[noreturn]] void __stack_chk_fail();

} // extern "C"

namespace {

// The compiler intrinsic __fastfail, which MinGW's headers lack: the code goes in ECX.
[[noreturn]] void FastFail(unsigned int code) noexcept {
    asm volatile("int $0x29" : : "c"(code) : "memory");
    __builtin_unreachable();
}

// Each input moves every bit of the result (the finaliser of splitmix64), so the inputs that
// change only in their low bits still change the whole guard.
constexpr std::uint64_t Mix(std::uint64_t state, std::uint64_t input) noexcept {
    std::uint64_t z = state ^ input;
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uintptr_t NewGuard() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::uint64_t seed = Mix(0, std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime);
    seed = Mix(seed, static_cast<std::uint64_t>(counter.QuadPart));
    seed = Mix(seed, std::uint64_t{GetCurrentProcessId()} << 32 | GetCurrentThreadId());
    seed = Mix(seed, GetTickCount());
    // Where ASLR put this thread's stack and this image.
    seed = Mix(seed, reinterpret_cast<std::uintptr_t>(&now));
    seed = Mix(seed, reinterpret_cast<std::uintptr_t>(&__stack_chk_guard));
    auto value = static_cast<std::uintptr_t>(seed);
    if (sizeof value < sizeof seed)
        value ^= static_cast<std::uintptr_t>(seed >> 32);
    // The unseeded value must keep meaning "never seeded".
    return value != guard::Unseeded ? value : ~value;
}

// The loader calls the image's TLS callbacks for the process before its entry point, so before
// any of its own code can be on the stack: no guarded frame is live while the guard changes.
// A C++ constructor would run later, from the runtime's entry point, and the constructors run
// before it would still meet the unseeded guard.
void NTAPI SeedGuard(void*, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH)
        __stack_chk_guard = NewGuard();
}

} // namespace

extern "C" {

// The runtime's TLS directory lists the callbacks placed in the sections .CRT$XLA to .CRT$XLZ,
// in the order of their names: "B" comes before the runtime's own ("C", "D"). The linker keeps
// these sections whatever refers to them.
[[gnu::used, gnu::section(".CRT$XLB")]] extern const PIMAGE_TLS_CALLBACK BrimstadSeedGuard =
    SeedGuard;

// Windows 8 and later end the process at once for a fail-fast request, past every exception
// handler, and report a stack buffer overrun (0xC0000409). Earlier Windows take int 0x29 for an
// ordinary fault that a handler could catch; there the process ends itself with the same code.
void __stack_chk_fail() {
    if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE))
        FastFail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE);
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}

} // extern "C"
