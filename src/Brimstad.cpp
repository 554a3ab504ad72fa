// Brimstad: switches the Windows shell between the Start screen and the Start menu.

#include "UnitFichePrincipale.h"
#include "Utils.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <new>

#if defined(__GLIBCXX__)
// GCC's default terminate handler prints the exception's demangled type to a console that
// this program does not have; its demangler alone would be a sixth of the executable.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

#if !defined(__cpp_exceptions)
// Compiled without exceptions, the program still calls libstdc++'s helpers for a length error,
// a bad position or a failed allocation, and the library's own versions throw: any one of them
// brings in every standard exception class, both std::string implementations and the unwinder,
// more than half of the code. Nothing here could catch, so they end the process, as
// std::terminate would. A helper the program comes to need and that is missing here brings the
// library's versions back, and the link then fails on the ones defined twice.
namespace std {
void __throw_bad_alloc() {
    std::abort();
}
void __throw_bad_array_new_length() {
    std::abort();
}
void __throw_length_error(const char*) {
    std::abort();
}
void __throw_logic_error(const char*) {
    std::abort();
}
void __throw_out_of_range_fmt(const char*, ...) {
    std::abort();
}
} // namespace std

// A standard replacement of the allocation function, for the same reason: the library's throws
// std::bad_alloc.
void* operator new(std::size_t size) {
    if (void* block = std::malloc(size != 0 ? size : 1))
        return block;
    std::abort();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
#endif
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    // First of all: no DLL loaded later, directly or by a system DLL by plain name, may come
    // from the executable's folder. The common controls, too, load only after this line (on
    // first use), and with them everything they pull in. SetDefaultDllDirectories is looked
    // up, as Vista and an unpatched 7 lack it; there, at least the current folder leaves the
    // search.
    RestrictDllSearch(SystemDllSearchFunctions());

    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    TFichePrincipale FichePrincipale(true);
    FichePrincipale.Show(showCommand);
    return ui::RunMessageLoop(FichePrincipale.hwnd());
}
