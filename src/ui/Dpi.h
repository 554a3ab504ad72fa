// Per-monitor DPI without requiring the Windows 10 functions: they are looked up when
// present, and the system DPI stands in for them on older Windows.
#pragma once

#include "Handles.h"

#include <shellscalingapi.h>

namespace ui {

constexpr UINT DesignDpi = 96;

[[nodiscard]] constexpr int Scale(int designPixels, UINT dpi) noexcept {
    // MulDiv's rounding, without the call, so layout arithmetic stays testable at compile time.
    const long long product = static_cast<long long>(designPixels) * dpi;
    return static_cast<int>(product >= 0 ? (product + DesignDpi / 2) / DesignDpi
                                         : (product - DesignDpi / 2) / DesignDpi);
}

// The DPI functions that older Windows lacks: GetDpiForWindow, EnableNonClientDpiScaling,
// GetSystemMetricsForDpi and AdjustWindowRectExForDpi (Windows 10 1607), GetDpiForMonitor
// (shcore, Windows 8.1). Null where missing.
struct DpiFunctions {
    UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
    HRESULT(WINAPI* dpiForMonitor)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*) = nullptr;
    BOOL(WINAPI* enableNonClientDpiScaling)(HWND) = nullptr;
    int(WINAPI* systemMetricsForDpi)(int, UINT) = nullptr;
    BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
};

// Those this Windows has, looked up once. shcore is loaded only where user32 has no
// GetDpiForWindow: everywhere else the monitor is never asked.
[[nodiscard]] DpiFunctions SystemDpiFunctions() noexcept;
// Where SystemDpiFunctions looks: user32's exports by name, and shcore's GetDpiForMonitor,
// which loads shcore. A test gives stand-ins, to walk an older Windows' lookup.
struct DpiFunctionSources {
    FARPROC (*user32Function)(const char* name) noexcept;
    decltype(DpiFunctions::dpiForMonitor) (*loadDpiForMonitor)() noexcept;
};
[[nodiscard]] DpiFunctions FindDpiFunctions(const DpiFunctionSources& sources) noexcept;
// user32's export of that name, or null.
[[nodiscard]] FARPROC User32Function(const char* name) noexcept;
// shcore's GetDpiForMonitor, with shcore loaded from the system folder only; null before 8.1.
[[nodiscard]] decltype(DpiFunctions::dpiForMonitor) LoadDpiForMonitor() noexcept;
// The functions this layer calls from now on, at first the system's; returns those it called
// until now. A test takes some away, to walk an older Windows' path in this process.
DpiFunctions UseDpiFunctions(const DpiFunctions& functions) noexcept;

// The DPI a window is drawn at: the one its top-level window was last told in WM_DPICHANGED,
// else what Windows answers for the window, else for its monitor, else the system DPI.
[[nodiscard]] UINT WindowDpi(HWND window) noexcept;
// For a top-level window's WM_DPICHANGED and WM_NCDESTROY: WindowDpi answers `dpi` for the
// window and its children until it is forgotten.
void KeepWindowDpi(HWND topLevel, UINT dpi) noexcept;
void ForgetWindowDpi(HWND topLevel) noexcept;
// For WM_NCCREATE: Windows 10 1607 scales a per-monitor window's frame only when asked there;
// later releases (per-monitor v2) do it by themselves, earlier ones cannot.
void EnableNonClientScaling(HWND window) noexcept;

// A system metric (an icon's size, ...) as Windows gives it at dpi; before 10 1607, the system
// DPI's scaled.
[[nodiscard]] int SystemMetric(int index, UINT dpi) noexcept;

// The outer size of a window whose client area is clientWidth x clientHeight at dpi; before
// 10 1607, with the frame at the system DPI, as those releases draw it.
[[nodiscard]] SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle,
                             UINT dpi) noexcept;

// Font "face" at the given point-like height (negative: character height in pixels at 96 dpi).
[[nodiscard]] OwnedFont CreateDesignFont(const wchar_t* face, int designHeight, UINT dpi) noexcept;

// The system's status-bar and tooltip font as the user has it now, at the system DPI.
[[nodiscard]] LOGFONTW SystemStatusFont() noexcept;
// Whether two descriptions make the same font.
[[nodiscard]] bool SameFont(const LOGFONTW& a, const LOGFONTW& b) noexcept;
// A font described at the system DPI, made for dpi.
[[nodiscard]] OwnedFont CreateFontAtDpi(LOGFONTW font, UINT dpi) noexcept;
// The system's status-bar and tooltip font, at dpi.
[[nodiscard]] OwnedFont CreateStatusFont(UINT dpi) noexcept;

// The metrics of this font (of the default GUI font when null), as it draws on the screen;
// zeroed when they cannot be had.
[[nodiscard]] TEXTMETRICW FontMetrics(HFONT font) noexcept;
// The height of a line of text in this font: its character cell, accents and descenders included.
[[nodiscard]] int LineHeight(HFONT font) noexcept;

} // namespace ui
