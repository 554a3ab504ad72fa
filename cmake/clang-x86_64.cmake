# The second compiler: Debian's clang and lld for 64-bit Windows, on MinGW-w64's headers and
# libraries. It builds the program to show that the sources do not lean on GCC.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${triple})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${triple})
find_program(CMAKE_RC_COMPILER NAMES llvm-windres llvm-windres-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(CMAKE_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# C++'s library is GCC's libstdc++, the one the GCC build links. clang 14 does not find it in
# Debian's layout (lib/gcc/<triple>/<version>-posix), so that GCC says where it is. Its posix
# flavour needs winpthreads, linked statically like everything else.
execute_process(COMMAND ${triple}-g++-posix -print-file-name=libstdc++.a
                OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(gcc_dir "${libstdcxx}" DIRECTORY)
set(CMAKE_CXX_FLAGS_INIT "-stdlib++-isystem ${gcc_dir}/include/c++ -stdlib++-isystem ${gcc_dir}/include/c++/${triple} -stdlib++-isystem ${gcc_dir}/include/c++/backward")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${gcc_dir} -lpthread")
endforeach()
# Built with the tests on, CTest runs them through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
