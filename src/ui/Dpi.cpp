#include "Dpi.h"

namespace ui {
namespace {

template <typename Function> Function* UserFunction(const char* name) noexcept {
    // user32 is one of the system's known DLLs, so asking it by name is safe.
    return reinterpret_cast<Function*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT SystemDpi() noexcept {
    const WindowDC screen(nullptr);
    const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
    return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

} // namespace

UINT WindowDpi(HWND window) noexcept {
    static auto* const getDpiForWindow = UserFunction<UINT WINAPI(HWND)>("GetDpiForWindow");
    if (getDpiForWindow && window)
        if (const UINT dpi = getDpiForWindow(window); dpi != 0)
            return dpi;
    return SystemDpi();
}

int SystemMetric(int index, UINT dpi) noexcept {
    static auto* const forDpi = UserFunction<int WINAPI(int, UINT)>("GetSystemMetricsForDpi");
    if (forDpi)
        return forDpi(index, dpi);
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, UINT dpi) noexcept {
    static auto* const adjustForDpi =
        UserFunction<BOOL WINAPI(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    RECT bounds{0, 0, clientWidth, clientHeight};
    if (!adjustForDpi || !adjustForDpi(&bounds, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&bounds, style, FALSE, exStyle);
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

OwnedFont CreateDesignFont(const wchar_t* face, int designHeight, UINT dpi) noexcept {
    LOGFONTW font{};
    font.lfHeight = Scale(designHeight, dpi);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return OwnedFont(CreateFontIndirectW(&font));
}

OwnedFont CreateStatusFont(UINT dpi) noexcept {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return CreateDesignFont(L"Tahoma", -11, dpi);
    // The metrics come at the system DPI; the window may sit on a monitor with another.
    metrics.lfStatusFont.lfHeight =
        MulDiv(metrics.lfStatusFont.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
    return OwnedFont(CreateFontIndirectW(&metrics.lfStatusFont));
}

} // namespace ui
