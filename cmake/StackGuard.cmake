# The stack protector's guard for the MinGW builds (GCC and clang alike): src/StackGuard.cpp
# defines the guard and its failure path, so GCC's libssp, whose guard is seeded through
# CryptoAPI before the program can restrict the DLL search, is never linked. MSVC has its own
# security cookie.
if(MSVC)
    return()
endif()

add_library(stack_guard STATIC ${PROJECT_SOURCE_DIR}/src/StackGuard.cpp)
# Never protected itself: its code sets the guard and runs when a check has failed.
target_compile_options(stack_guard PRIVATE -Wall -Wextra -Wpedantic -fno-exceptions -fno-stack-protector)
# Every function with an array or an address-taken local checks the guard. The link has no
# -fstack-protector, which would add libssp: without this library, it fails on the guard's name.
target_compile_options(brimstad_flags INTERFACE -fstack-protector-strong)
target_link_libraries(brimstad_flags INTERFACE stack_guard)
