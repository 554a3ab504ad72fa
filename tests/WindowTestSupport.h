// What the window tests share: pumping messages and pressing keys as the program's loop does,
// painting into memory and reading pixels back, and a form whose Apply ends only the processes
// the test started.
#pragma once

#include "TestSupport.h"
#include "UnitFichePrincipale.h"

#include <string>
#include <vector>

namespace test {

// Lets the window handle what creating and showing it queued.
void Pump();
// Lets the window handle its messages as the program's message loop does, keyboard included.
void PumpDialog(HWND form, DWORD milliseconds = 0);
enum class KeyStroke { Down, Up, DownAndUp };
// Real key events, as the keyboard sends them: down, then up. They go to the foreground window,
// so they are sent only while that is one of this process's: on a desktop in use, a key must
// never reach another program.
void PressKey(WORD key, KeyStroke stroke = KeyStroke::DownAndUp);
// Brings `window` to the foreground; false when Windows keeps another program in front.
bool TakeForeground(HWND window);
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

// The processes a window under test may end: those its test started and named here. Apply
// under test ends them as the program would, and refuses (and records) any other, so that no
// test ends a shell or any process it did not start. One at a time.
class StandIns {
public:
    explicit StandIns(std::vector<DWORD> allowed = {});
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;
    ~StandIns();
    void Allow(DWORD processId);
    // Every process Apply tried to end, in order, and those it was refused.
    [[nodiscard]] const std::vector<DWORD>& Attempted() const noexcept;
    [[nodiscard]] const std::vector<DWORD>& Refused() const noexcept;
    // The applications Apply started (it starts nothing for real under test).
    [[nodiscard]] const std::vector<std::wstring>& Started() const noexcept;
    // The form's terminator while this object lives.
    static BOOL Terminate(DWORD processId) noexcept;
};

// What a window under test gets from the system: the real queries, but an Apply that ends only
// the current StandIns' processes (none without a StandIns) and records what it would start.
[[nodiscard]] FormSystem SafeSystem();

// The user's text size in status bars and tooltips, changed for a test as Windows' text-size
// setting changes it (SPI_SETNONCLIENTMETRICS), and put back when the object goes, on every
// path. Windows tells no window: the test sends WM_SETTINGCHANGE itself.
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
};

// The window created in this process against a scratch HKEY_CURRENT_USER.
class MainWindow : public ScratchRegistry {
protected:
    void SetUp() override;
    static void ExpectState(const TFichePrincipale& form, int itemIndex);
};

} // namespace test
