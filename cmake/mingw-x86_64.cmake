# 64-bit Windows: the primary build.
set(triple x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# CTest runs the test executables through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
