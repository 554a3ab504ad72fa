// The stack protector's guard of the MinGW builds (src/StackGuard.cpp), for the tests that look
// at it.
#pragma once

#include <cstdint>

// The value every function compiled with -fstack-protector-strong copies below its locals and
// compares on return. Its name and place are the compiler's.
extern "C" std::uintptr_t __stack_chk_guard;

namespace guard {

// What the guard holds until the process seeds it: a guard that still holds it was never seeded.
constexpr std::uintptr_t Unseeded = static_cast<std::uintptr_t>(0x6A09E667F3BCC908ull);

} // namespace guard
