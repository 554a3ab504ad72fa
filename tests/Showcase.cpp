// Shows the main window as a user of a contrast theme sees it, for the README's pictures;
// Wine itself cannot switch a contrast theme on.
//   showcase black   the system colours of "High Contrast Black"
//   showcase white   the system colours of "High Contrast White"
// The system colours go back to what they were when the window is closed.
#include "UnitFichePrincipale.h"

#include <array>
#include <string>
#include <utility>

namespace {

using Scheme = std::array<std::pair<int, COLORREF>, 13>;

constexpr Scheme Black{{{COLOR_WINDOW, RGB(0x00, 0x00, 0x00)},
                        {COLOR_WINDOWTEXT, RGB(0xFF, 0xFF, 0xFF)},
                        {COLOR_BTNFACE, RGB(0x00, 0x00, 0x00)},
                        {COLOR_BTNTEXT, RGB(0xFF, 0xFF, 0x00)},
                        {COLOR_HIGHLIGHT, RGB(0x1A, 0xEB, 0xFF)},
                        {COLOR_HIGHLIGHTTEXT, RGB(0x00, 0x00, 0x00)},
                        {COLOR_GRAYTEXT, RGB(0x3F, 0xF2, 0x3F)},
                        {COLOR_ACTIVECAPTION, RGB(0x1A, 0xEB, 0xFF)},
                        {COLOR_GRADIENTACTIVECAPTION, RGB(0x1A, 0xEB, 0xFF)},
                        {COLOR_CAPTIONTEXT, RGB(0x00, 0x00, 0x00)},
                        {COLOR_ACTIVEBORDER, RGB(0xFF, 0xFF, 0xFF)},
                        {COLOR_WINDOWFRAME, RGB(0xFF, 0xFF, 0xFF)},
                        {COLOR_BACKGROUND, RGB(0x00, 0x00, 0x00)}}};
constexpr Scheme White{{{COLOR_WINDOW, RGB(0xFF, 0xFF, 0xFF)},
                        {COLOR_WINDOWTEXT, RGB(0x00, 0x00, 0x00)},
                        {COLOR_BTNFACE, RGB(0xFF, 0xFF, 0xFF)},
                        {COLOR_BTNTEXT, RGB(0x00, 0x00, 0x00)},
                        {COLOR_HIGHLIGHT, RGB(0x37, 0x00, 0x6E)},
                        {COLOR_HIGHLIGHTTEXT, RGB(0xFF, 0xFF, 0xFF)},
                        {COLOR_GRAYTEXT, RGB(0x60, 0x00, 0x00)},
                        {COLOR_ACTIVECAPTION, RGB(0x37, 0x00, 0x6E)},
                        {COLOR_GRADIENTACTIVECAPTION, RGB(0x37, 0x00, 0x6E)},
                        {COLOR_CAPTIONTEXT, RGB(0xFF, 0xFF, 0xFF)},
                        {COLOR_ACTIVEBORDER, RGB(0x00, 0x00, 0x00)},
                        {COLOR_WINDOWFRAME, RGB(0x00, 0x00, 0x00)},
                        {COLOR_BACKGROUND, RGB(0xFF, 0xFF, 0xFF)}}};

void Apply(const Scheme& scheme) {
    std::array<int, 13> indices{};
    std::array<COLORREF, 13> colours{};
    for (size_t i = 0; i < scheme.size(); ++i) {
        indices[i] = scheme[i].first;
        colours[i] = scheme[i].second;
    }
    SetSysColors(static_cast<int>(indices.size()), indices.data(), colours.data());
}

Scheme Current(const Scheme& like) {
    Scheme current = like;
    for (auto& [index, colour] : current)
        colour = GetSysColor(index);
    return current;
}

bool ContrastOn() noexcept {
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring name = argc > 1 ? argv[1] : L"";
    if (name != L"black" && name != L"white")
        return 2;
    const Scheme& scheme = name == L"black" ? Black : White;
    const Scheme saved = Current(scheme);
    Apply(scheme);
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    int result = 0;
    {
        TFichePrincipale form(true, ContrastOn);
        form.Show(SW_SHOW);
        result = ui::RunMessageLoop(form.hwnd());
    }
    Apply(saved);
    return result;
}
