// What the window tests share: pumping messages and pressing keys as the program's loop does,
// painting into memory and reading pixels back, and a form whose Apply ends only the processes
// the test started.
#pragma once

#include "TestSupport.h"
#include "UnitFichePrincipale.h"
#include "ui/Dpi.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Lets the window handle what creating and showing it queued.
void Pump();
// Lets the window handle its messages as the program's message loop does, keyboard included.
void PumpDialog(HWND form, DWORD milliseconds = 0);
// The same until `done` holds, for at most `milliseconds`: real input reaches the window of a
// busy machine late. The caller checks what it waited for.
void PumpDialogUntil(HWND form, const std::function<bool()>& done, DWORD milliseconds = 5000);
enum class KeyStroke { Down, Up, DownAndUp };
// Real key events, as the keyboard sends them: down, then up. They go to the foreground window,
// so they are sent only while that is one of this process's: on a desktop in use, a key must
// never reach another program.
void PressKey(WORD key, KeyStroke stroke = KeyStroke::DownAndUp);
// Brings `window` to the foreground; false when Windows keeps another program in front.
bool TakeForeground(HWND window);
// Whether the real pointer is over `window`, seen by Windows: SetCursorPos can fail (a locked
// or remote desktop), and another program's window may lie on top.
[[nodiscard]] bool PointerOver(HWND window);
// Why a check that needs the foreground or the pointer skips on a desktop in use.
constexpr char ForegroundRefused[] =
    "Windows keeps another program in front: real input would go to it";
constexpr char PointerRefused[] =
    "the pointer could not be put over the window (a locked or remote desktop, or another "
    "window on top)";
// Rests the real pointer on the form's identity bar, as a hand does, and waits for its hint.
// Nothing when the pointer could not be put there (skip with PointerRefused); otherwise the
// bar's tooltip after at most 10 s, which the caller checks is there and shown.
[[nodiscard]] std::optional<HWND> HoverForHint(TFichePrincipale& form);
// Whether this Windows' status-bar text fits the identity bar's design height at the usual
// scalings, as the default text size does. Larger text (a user's text-size setting, a taller
// face) makes the bar and the window taller than their design.
[[nodiscard]] bool StatusTextAtItsDefaultSize();
constexpr char LargerStatusText[] =
    "this Windows' status-bar text is larger than the default, so the identity bar and the "
    "window are taller than their design (the checks that set a text size show that growth)";
// The font a control draws with, and its height (negative: the character height).
[[nodiscard]] HFONT FontOf(HWND control);
[[nodiscard]] LONG FontHeight(HWND control);
// A control's rectangle in its parent's client coordinates.
[[nodiscard]] RECT ClientRectIn(HWND control, HWND parent);
// The text of a status bar's panel, as a screen reader reads it.
[[nodiscard]] std::wstring PanelText(HWND bar, int panel);

// A 32-bit memory bitmap to paint a control into and read its pixels back.
class Canvas {
public:
    Canvas(int width, int height);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();
    [[nodiscard]] HDC dc() const noexcept { return dc_; }
    [[nodiscard]] RECT Bounds() const noexcept { return {0, 0, width_, height_}; }
    [[nodiscard]] COLORREF Pixel(int x, int y) const noexcept { return GetPixel(dc_, x, y); }

private:
    HDC dc_;
    ui::OwnedBitmap bitmap_;
    HGDIOBJ old_ = nullptr;
    int width_, height_;
};

// What the window shows on the screen now: its client area, children included.
void Snapshot(HWND window, const Canvas& canvas);
// How many pixels of `area` have exactly this colour.
[[nodiscard]] int CountColour(const Canvas& canvas, const RECT& area, COLORREF colour);

// The process's open handles and its GDI objects, for tests that show nothing is kept per use.
[[nodiscard]] DWORD OpenHandleCount();
[[nodiscard]] DWORD GdiObjectCount();

// The width of the window's own icon (ICON_BIG or ICON_SMALL), or 0 when it has none.
[[nodiscard]] int WindowIconSize(HWND window, WPARAM which);

// Asks the window for its size at dpi, then moves it there as Windows does.
void MoveToMonitorOf(HWND window, UINT dpi);

// The mouse pointer goes back where the user left it, on every path.
class PointerKept {
public:
    PointerKept() { GetCursorPos(&place_); }
    PointerKept(const PointerKept&) = delete;
    PointerKept& operator=(const PointerKept&) = delete;
    ~PointerKept() { SetCursorPos(place_.x, place_.y); }
    // Off where a test window opens (centred on the work area), and out of the screen's very
    // corners, where Windows 8 opens its corner menus and 7 its desktop peek.
    static void MoveAway();

private:
    POINT place_{};
};

// The DPI functions the window layer calls, replaced for one test and put back on every path.
class DpiFunctionsInUse {
public:
    explicit DpiFunctionsInUse(const ui::DpiFunctions& functions);
    DpiFunctionsInUse(const DpiFunctionsInUse&) = delete;
    DpiFunctionsInUse& operator=(const DpiFunctionsInUse&) = delete;
    ~DpiFunctionsInUse();

private:
    ui::DpiFunctions previous_;
};

// Windows 8.1 and 10 before 1607: shcore's GetDpiForMonitor, but none of the functions that
// came with 10 1607 (GetDpiForWindow, EnableNonClientDpiScaling, GetSystemMetricsForDpi,
// AdjustWindowRectExForDpi).
[[nodiscard]] ui::DpiFunctions
BeforeWindows10Anniversary(decltype(ui::DpiFunctions::dpiForMonitor) forMonitor);

// What a window under test gets from the system: the real queries, but an Apply that ends only
// the current StandIns' processes (none without a StandIns), records what it would start and
// the messages it would show. Two answers are the same on every machine, so that the checks do
// not depend on the user's: no contrast theme (the user may run one; tests of contrast set
// their own) and no domain controller (a domain PC has one, and an offline one may be slow to
// say it cannot find it).
[[nodiscard]] FormSystem SafeSystem();

// The user's text size in status bars and tooltips, changed for a test as Windows' text-size
// setting changes it (SPI_SETNONCLIENTMETRICS), and put back when the object goes, on every
// path, a console stop included. Windows tells no window: the test sends WM_SETTINGCHANGE
// itself. A test that uses it skips itself unless DesktopChangesAllowed().
class StatusFontHeight {
public:
    StatusFontHeight();
    StatusFontHeight(const StatusFontHeight&) = delete;
    StatusFontHeight& operator=(const StatusFontHeight&) = delete;
    ~StatusFontHeight();
    // The status font's character height (negative, at the system DPI); false when refused.
    [[nodiscard]] bool Set(LONG height);
    // Puts the user's own back now.
    void Restore();

private:
    NONCLIENTMETRICSW saved_{};
    bool read_ = false;
    bool changed_ = false;
    std::optional<PutBackOnStop> onStop_;
};

// The window created in this process against a scratch HKEY_CURRENT_USER.
class MainWindow : public ScratchRegistry {
protected:
    void SetUp() override;
    static void ExpectState(const TFichePrincipale& form, int itemIndex);
};

} // namespace test
