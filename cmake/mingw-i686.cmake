# 32-bit Windows: shipped beside the x86-64 build. Its tests run under Wine's 32-bit half
# (wine32:i386) in the same 64-bit prefix, which gives 32-bit programs the WoW64 side.
set(triple i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# CTest runs the test executables through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
