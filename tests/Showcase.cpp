// Shows the main window as a user of a contrast theme sees it, for the README's pictures;
// Wine itself cannot switch a contrast theme on.
//   showcase black   the system colours of "High Contrast Black"
//   showcase white   the system colours of "High Contrast White"
// The system colours go back to what they were when the window is closed.
#include "ContrastSchemes.h"
#include "UnitFichePrincipale.h"

#include <string>

namespace {

bool ContrastOn() noexcept {
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring name = argc > 1 ? argv[1] : L"";
    if (name != L"black" && name != L"white")
        return 2;
    const test::SystemColours colours(name == L"black" ? test::HighContrastBlack
                                                       : test::HighContrastWhite);
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    TFichePrincipale form(true, {.highContrast = ContrastOn});
    form.Show(SW_SHOW);
    return ui::RunMessageLoop(form.hwnd());
}
