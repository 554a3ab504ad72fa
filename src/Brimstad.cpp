// Brimstad: switches the Windows shell between the Start screen and the Start menu.

#include "UnitFichePrincipale.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>

#if defined(__GLIBCXX__)
// GCC's default terminate handler prints the exception's demangled type to a console that
// this program does not have; its demangler alone would be a sixth of the executable.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    // First of all: no DLL loaded later, directly or by a system DLL by plain name, may come
    // from the executable's folder. The common controls, too, load only after this line (on
    // first use), and with them everything they pull in. Looked up, as Vista and an unpatched
    // 7 lack it; there, at least the current folder leaves the search.
    using SetDefaultDllDirectoriesFunction = BOOL WINAPI(DWORD);
    if (auto* setDefaultDllDirectories =
            reinterpret_cast<SetDefaultDllDirectoriesFunction*>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"))))
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    else
        SetDllDirectoryW(L"");

    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    TFichePrincipale FichePrincipale(true);
    FichePrincipale.Show(showCommand);
    return ui::RunMessageLoop(FichePrincipale.hwnd());
}
