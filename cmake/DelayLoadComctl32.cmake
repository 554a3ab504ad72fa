# The common controls load on first use, not at process start. COMCTL32 is no known DLL: as a
# static import it would load before the program's first line, while the DLL search still
# includes the executable's folder, and everything it pulls in would be looked for there. The
# manifest's activation context still gives version 6 when it loads later.
#
# The import library is made from the functions the program calls (with their argument bytes,
# which 32-bit names carry): a function missing here fails to link, never to load.
set(comctl32_functions
    InitCommonControlsEx 4
    ImageList_Create 20
    ImageList_Add 12
    ImageList_Destroy 4
    ImageList_GetImageCount 4
    ImageList_DrawIndirect 4
    SetWindowSubclass 16
    RemoveWindowSubclass 12
    DefSubclassProc 16)

add_library(comctl32_delayed INTERFACE)
if(MSVC)
    target_link_libraries(comctl32_delayed INTERFACE comctl32 delayimp)
    target_link_options(comctl32_delayed INTERFACE /DELAYLOAD:comctl32.dll)
    return()
endif()

set(def "LIBRARY comctl32.dll\nEXPORTS\n")
set(keep_stubs)
while(comctl32_functions)
    list(POP_FRONT comctl32_functions name bytes)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        string(APPEND def "    ${name}@${bytes}\n")
        # commctrl.h declares these dllimport, so calls go through the slot alone, and the 32-bit
        # GNU ld then drops the stub the slot starts out pointing to: the slot stays null and the
        # first call jumps to address 0 (binutils bug 14339). Asking for the stub keeps it.
        list(APPEND keep_stubs "LINKER:--undefined=_${name}@${bytes}")
    else()
        string(APPEND def "    ${name}\n")
    endif()
endwhile()
set(def_file ${CMAKE_BINARY_DIR}/comctl32_delayed.def)
file(CONFIGURE OUTPUT ${def_file} CONTENT "${def}")

if(NOT CMAKE_DLLTOOL)
    get_filename_component(compiler_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
    find_program(CMAKE_DLLTOOL NAMES ${triple}-dlltool dlltool HINTS ${compiler_dir} REQUIRED)
endif()
set(delay_lib ${CMAKE_BINARY_DIR}/libcomctl32_delayed.a)
# --kill-at: the DLL exports plain names; only the 32-bit symbols carry the argument bytes.
set(make_delay_lib ${CMAKE_DLLTOOL} --input-def ${def_file} --dllname comctl32.dll --kill-at
    --output-delaylib ${delay_lib})
if(CMAKE_EXE_LINKER_FLAGS MATCHES "-fuse-ld=lld")
    # lld (the clang build) makes the delay-load tables itself, as link.exe does, from a plain
    # import library in LLVM's short format. binutils' delay-load library fails there at the
    # first call: lld keeps import tables read-only, and that library's helper writes into them.
    set(machine i386:x86-64)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(machine i386)
    endif()
    set(make_delay_lib ${CMAKE_DLLTOOL} -m ${machine} -d ${def_file} -D comctl32.dll -k -l ${delay_lib})
    target_link_options(comctl32_delayed INTERFACE LINKER:--delayload=comctl32.dll)
endif()
add_custom_command(OUTPUT ${delay_lib}
    COMMAND ${make_delay_lib}
    DEPENDS ${def_file} ${CMAKE_CURRENT_LIST_FILE}
    VERBATIM)
add_custom_target(comctl32_delayed_lib DEPENDS ${delay_lib})
add_dependencies(comctl32_delayed comctl32_delayed_lib)
target_link_libraries(comctl32_delayed INTERFACE ${delay_lib})
target_link_options(comctl32_delayed INTERFACE ${keep_stubs})
