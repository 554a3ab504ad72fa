#include "Dpi.h"

#include <utility>

namespace ui {
namespace {

// Where a top-level window keeps the DPI it was last told.
constexpr wchar_t KeptDpi[] = L"ui.Dpi";

template <typename Pointer> Pointer FunctionCast(FARPROC address) noexcept {
    return reinterpret_cast<Pointer>(reinterpret_cast<void*>(address));
}

UINT SystemDpi() noexcept {
    const WindowDC screen(nullptr);
    const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
    return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

DpiFunctions& CurrentDpiFunctions() noexcept {
    static DpiFunctions current = SystemDpiFunctions();
    return current;
}

} // namespace

FARPROC User32Function(const char* name) noexcept {
    // user32 is one of the system's known DLLs, so asking it by name is safe.
    return GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
}

DpiFunctions FindDpiFunctions(const DpiFunctionSources& sources) noexcept {
    DpiFunctions found;
    found.dpiForWindow =
        FunctionCast<decltype(found.dpiForWindow)>(sources.user32Function("GetDpiForWindow"));
    found.enableNonClientDpiScaling = FunctionCast<decltype(found.enableNonClientDpiScaling)>(
        sources.user32Function("EnableNonClientDpiScaling"));
    found.systemMetricsForDpi = FunctionCast<decltype(found.systemMetricsForDpi)>(
        sources.user32Function("GetSystemMetricsForDpi"));
    found.adjustWindowRectExForDpi = FunctionCast<decltype(found.adjustWindowRectExForDpi)>(
        sources.user32Function("AdjustWindowRectExForDpi"));
    // The monitor is asked only where the window cannot be: shcore stays unloaded elsewhere.
    if (!found.dpiForWindow)
        found.dpiForMonitor = sources.loadDpiForMonitor();
    return found;
}

DpiFunctions SystemDpiFunctions() noexcept {
    static const DpiFunctions functions = FindDpiFunctions({User32Function, LoadDpiForMonitor});
    return functions;
}

decltype(DpiFunctions::dpiForMonitor) LoadDpiForMonitor() noexcept {
    // Not a known DLL on every release: by its plain name it would be looked for in the
    // executable's folder first. Kept loaded for the life of the process, as its function is.
    static const OwnedModule shcore(
        LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!shcore)
        return nullptr;
    return reinterpret_cast<decltype(DpiFunctions::dpiForMonitor)>(
        reinterpret_cast<void*>(GetProcAddress(shcore.get(), "GetDpiForMonitor")));
}

DpiFunctions UseDpiFunctions(const DpiFunctions& functions) noexcept {
    return std::exchange(CurrentDpiFunctions(), functions);
}

UINT WindowDpi(HWND window) noexcept {
    if (!window)
        return SystemDpi();
    // What Windows said last wins: before 1607 nothing else knows the DPI of a window that
    // was moved to another monitor, and a monitor's answer may be the other monitor's while
    // the window straddles them.
    if (const auto kept =
            reinterpret_cast<UINT_PTR>(GetPropW(GetAncestor(window, GA_ROOT), KeptDpi));
        kept != 0)
        return static_cast<UINT>(kept);
    const DpiFunctions& functions = CurrentDpiFunctions();
    if (functions.dpiForWindow)
        if (const UINT dpi = functions.dpiForWindow(window); dpi != 0)
            return dpi;
    // Windows 8.1 and 10 before 1607: a per-monitor window opened on a monitor whose DPI is
    // not the system's has no WM_DPICHANGED to tell it.
    if (functions.dpiForMonitor) {
        UINT x = 0;
        UINT y = 0;
        if (SUCCEEDED(functions.dpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                                              MDT_EFFECTIVE_DPI, &x, &y)) &&
            y != 0)
            return y;
    }
    return SystemDpi();
}

void KeepWindowDpi(HWND topLevel, UINT dpi) noexcept {
    SetPropW(topLevel, KeptDpi, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(dpi)));
}

void ForgetWindowDpi(HWND topLevel) noexcept {
    RemovePropW(topLevel, KeptDpi);
}

void EnableNonClientScaling(HWND window) noexcept {
    if (const auto enable = CurrentDpiFunctions().enableNonClientDpiScaling)
        enable(window);
}

int SystemMetric(int index, UINT dpi) noexcept {
    if (const auto forDpi = CurrentDpiFunctions().systemMetricsForDpi)
        return forDpi(index, dpi);
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi) noexcept {
    const auto adjustForDpi = CurrentDpiFunctions().adjustWindowRectExForDpi;
    RECT bounds{0, 0, clientWidth, clientHeight};
    if (!adjustForDpi || !adjustForDpi(&bounds, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&bounds, style, FALSE, exStyle);
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

namespace {

LOGFONTW DesignFont(const wchar_t* face, int designHeight, UINT dpi) noexcept {
    LOGFONTW font{};
    font.lfHeight = Scale(designHeight, dpi);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return font;
}

} // namespace

OwnedFont CreateDesignFont(const wchar_t* face, int designHeight, UINT dpi) noexcept {
    const LOGFONTW font = DesignFont(face, designHeight, dpi);
    return OwnedFont(CreateFontIndirectW(&font));
}

LOGFONTW SystemStatusFont() noexcept {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return metrics.lfStatusFont;
    return DesignFont(L"Tahoma", -11, SystemDpi());
}

bool SameFont(const LOGFONTW& a, const LOGFONTW& b) noexcept {
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight &&
           a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline &&
           a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           CompareStringOrdinal(a.lfFaceName, -1, b.lfFaceName, -1, TRUE) == CSTR_EQUAL;
}

OwnedFont CreateFontAtDpi(LOGFONTW font, UINT dpi) noexcept {
    // The system's metrics come at the system DPI; the window may sit on a monitor with another.
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
    return OwnedFont(CreateFontIndirectW(&font));
}

OwnedFont CreateStatusFont(UINT dpi) noexcept {
    return CreateFontAtDpi(SystemStatusFont(), dpi);
}

TEXTMETRICW FontMetrics(HFONT font) noexcept {
    const OwnedMemoryDC dc(CreateCompatibleDC(nullptr));
    const SelectGuard select(dc.get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    if (!GetTextMetricsW(dc.get(), &metrics))
        metrics = {};
    return metrics;
}

int LineHeight(HFONT font) noexcept {
    return static_cast<int>(FontMetrics(font).tmHeight);
}

} // namespace ui
