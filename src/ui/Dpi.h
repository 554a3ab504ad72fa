// Per-monitor DPI without requiring the Windows 10 functions: they are looked up when
// present, and the system DPI stands in for them on older Windows.
#pragma once

#include "Handles.h"

namespace ui {

constexpr UINT DesignDpi = 96;

[[nodiscard]] constexpr int Scale(int designPixels, UINT dpi) noexcept {
    // MulDiv's rounding, without the call, so layout arithmetic stays testable at compile time.
    const long long product = static_cast<long long>(designPixels) * dpi;
    return static_cast<int>(product >= 0 ? (product + DesignDpi / 2) / DesignDpi
                                         : (product - DesignDpi / 2) / DesignDpi);
}

[[nodiscard]] UINT WindowDpi(HWND window) noexcept;

// A system metric (an icon's size, ...) as Windows gives it at dpi.
[[nodiscard]] int SystemMetric(int index, UINT dpi) noexcept;

// The outer size of a window whose client area is clientWidth x clientHeight at dpi.
[[nodiscard]] SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle,
                             UINT dpi) noexcept;

// Font "face" at the given point-like height (negative: character height in pixels at 96 dpi).
[[nodiscard]] OwnedFont CreateDesignFont(const wchar_t* face, int designHeight, UINT dpi) noexcept;

// The system's status-bar and tooltip font, at dpi.
[[nodiscard]] OwnedFont CreateStatusFont(UINT dpi) noexcept;

} // namespace ui
