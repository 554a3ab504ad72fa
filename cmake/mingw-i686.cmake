# 32-bit Windows: built to keep the 32-bit record layouts honest; this Wine has no 32-bit side
# to run it.
set(triple i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
