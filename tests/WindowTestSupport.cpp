/*
 * Implements the window tests' helpers. Message pumps dispatch as the program's loop does, and
 * real key and pointer input goes out only while this process is in front. Snapshot copies the
 * window's pixels into a top-down 32-bit memory bitmap that CountColour reads back, and the handle
 * and GDI counters fall back to probing where Wine answers 0. Scoped objects swap the DPI
 * functions, the status font or the pointer position and put them back in their destructors.
 * SafeSystem wires in the StandIns statics as terminator, runner and message box.
 */
#include "WindowTestSupport.h"

#include <lmerr.h>

#include <algorithm>
#include <array>

namespace test {

// Dispatches every queued message without waiting, including those posted while dispatching, and
// returns once the queue is empty; unlike PumpDialog it does not route messages through the form.
void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Drains the queue through ui::DispatchMessageFor, then sleeps 10 ms and repeats until the time is
// up. With 0 ms the do-while drains exactly once and never sleeps. The unsigned subtraction of
// tick counts stays correct when the counter wraps.
void PumpDialog(HWND form, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ui::DispatchMessageFor(form, message);
        if (milliseconds)
            Sleep(10);
    } while (GetTickCount() - start < milliseconds);
}

// done is checked before each 10 ms round, so a condition already true pumps nothing. On timeout
// it returns without failing.
void PumpDialogUntil(HWND form, const std::function<bool()>& done, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < milliseconds)
        PumpDialog(form, 10);
}

namespace {

// Compares the process that owns the foreground window with this process.
bool ForegroundIsOurs() {
    DWORD owner = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &owner);
    return owner == GetCurrentProcessId();
}

} // namespace

void PressKey(WORD key, KeyStroke stroke) {
    // A key going up types nothing anywhere: it always goes, so that no key stays held down.
    if (stroke != KeyStroke::Up && !ForegroundIsOurs()) {
        ADD_FAILURE() << "another program is in front: key " << key << " not sent";
        return;
    }
    // The first record is the press, or the release alone for Up. The second, a release, is sent
    // only for DownAndUp, where SendInput is given a count of 2.
    INPUT input[2]{};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = key;
    input[0].ki.dwFlags = stroke == KeyStroke::Up ? KEYEVENTF_KEYUP : 0;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(stroke == KeyStroke::DownAndUp ? 2 : 1, input, sizeof(INPUT));
}

bool TakeForeground(HWND window) {
    SetForegroundWindow(window);
    // Windows lets a program take the foreground only in some cases; sharing the input state
    // of the thread in front is the documented way for a window that the user is waiting for.
    if (const HWND front = GetForegroundWindow(); front != window) {
        const DWORD own = GetCurrentThreadId();
        const DWORD other = GetWindowThreadProcessId(front, nullptr);
        // Attaching is skipped when the front thread is unknown or is this thread. The input
        // states are detached right after, so that this thread does not stay tied to another
        // program's.
        if (other && other != own && AttachThreadInput(own, other, TRUE)) {
            SetForegroundWindow(window);
            BringWindowToTop(window);
            AttachThreadInput(own, other, FALSE);
        }
    }
    // Lets the activation messages be handled before the foreground is checked.
    Pump();
    return GetForegroundWindow() == window;
}

bool PointerOver(HWND window) {
    POINT pointer{};
    return GetCursorPos(&pointer) && WindowFromPoint(pointer) == window;
}

std::optional<HWND> HoverForHint(TFichePrincipale& form) {
    const HWND bar = form.StatusBar.hwnd();
    RECT bounds;
    GetWindowRect(bar, &bounds);
    // Over the bar, then a little within it: the hint shows after the pointer rests.
    SetCursorPos(bounds.left + 60, (bounds.top + bounds.bottom) / 2);
    PumpDialog(form.hwnd(), 50);
    SetCursorPos(bounds.left + 62, (bounds.top + bounds.bottom) / 2);
    if (!PointerOver(bar))
        return std::nullopt;
    // Polls every 50 ms for at most 10 s and stops once the tooltip exists and is visible. Either
    // way it returns the tooltip handle, which may be null.
    for (int waited = 0; waited < 10000; waited += 50) {
        PumpDialog(form.hwnd(), 50);
        if (form.StatusBar.Tooltip() && IsWindowVisible(form.StatusBar.Tooltip()))
            break;
    }
    return form.StatusBar.Tooltip();
}

RECT ClientRectIn(HWND control, HWND parent) {
    RECT bounds;
    GetWindowRect(control, &bounds);
    // The RECT is read as two POINTs, top-left and bottom-right, mapped from screen to the
    // parent's client coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

std::wstring PanelText(HWND bar, int panel) {
    // The low word of the answer is the text length in characters; the high word carries other
    // information and is dropped.
    const auto length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, panel, 0));
    std::wstring text(length, L'\0');
    SendMessageW(bar, SB_GETTEXTW, panel, reinterpret_cast<LPARAM>(text.data()));
    return text;
}

Canvas::Canvas(int width, int height)
    : dc_(CreateCompatibleDC(nullptr)), width_(width), height_(height) {
    BITMAPINFO info{};
    // A negative height makes the DIB top-down, so row 0 is the top row, as in window coordinates.
    info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_.reset(CreateDIBSection(dc_, &info, DIB_RGB_COLORS, nullptr, nullptr, 0));
    // The bitmap selected before is kept so that the destructor can select it back before deleting
    // the DC. The DIB itself is freed by bitmap_ only after the destructor body has run.
    old_ = SelectObject(dc_, bitmap_.get());
}

Canvas::~Canvas() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
}

// Repaints the window and all its children at once so that the screen is current, then copies the
// canvas's width and height from the top-left corner of the window's DC.
void Snapshot(HWND window, const Canvas& canvas) {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    const ui::WindowDC screen(window);
    const RECT bounds = canvas.Bounds();
    BitBlt(canvas.dc(), 0, 0, bounds.right, bounds.bottom, screen.get(), 0, 0, SRCCOPY);
}

// Right and bottom edges are excluded, as RECTs are. GetPixel gives CLR_INVALID for points outside
// the bitmap.
int CountColour(const Canvas& canvas, const RECT& area, COLORREF colour) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            count += canvas.Pixel(x, y) == colour ? 1 : 0;
    return count;
}

// Wine answers GetProcessHandleCount with 0; there the handle values in use are counted instead
// (multiples of four, all below 64 K in a test program).
DWORD OpenHandleCount() {
    DWORD count = 0;
    // A count of 0 is taken as Wine's answer and falls through to probing handle values.
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0)
        return count;
    DWORD flags = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4)
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    return count;
}

// Wine does not implement GetGuiResources (it answers 0); it does take a GDI handle's table
// index alone for the object, so there the live objects are counted by index.
DWORD GdiObjectCount() {
    // A result of 0 falls through to probing every table index below 64 K.
    if (const DWORD count = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS))
        return count;
    DWORD count = 0;
    for (ULONG_PTR index = 1; index < 0x10000; ++index)
        count += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) ? 1 : 0;
    return count;
}

void MoveToMonitorOf(HWND window, UINT dpi) {
    SIZE size{};
    // If the window leaves this message unanswered, size stays 0 × 0 and the suggested rectangle
    // is empty.
    SendMessageW(window, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&size));
    RECT suggested{40, 30, 40 + size.cx, 30 + size.cy};
    // Both axes get the same dpi, and the suggested rectangle is placed at (40, 30) on the screen.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

int WindowIconSize(HWND window, WPARAM which) {
    ICONINFO info{};
    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
    // GetIconInfo hands over its own bitmaps, which are deleted below; a monochrome icon has no
    // colour bitmap, so its width is read from the mask.
    if (!icon || !GetIconInfo(icon, &info))
        return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return static_cast<int>(bitmap.bmWidth);
}

// Keeps the functions UseDpiFunctions returns, which the destructor installs again.
DpiFunctionsInUse::DpiFunctionsInUse(const ui::DpiFunctions& functions)
    : previous_(ui::UseDpiFunctions(functions)) {}

DpiFunctionsInUse::~DpiFunctionsInUse() {
    ui::UseDpiFunctions(previous_);
}

// Sets only dpiForMonitor; every other member keeps the value a default-constructed
// ui::DpiFunctions has.
ui::DpiFunctions BeforeWindows10Anniversary(decltype(ui::DpiFunctions::dpiForMonitor) forMonitor) {
    ui::DpiFunctions functions;
    functions.dpiForMonitor = forMonitor;
    return functions;
}

FormSystem SafeSystem() {
    FormSystem system;
    system.terminate = StandIns::Terminate;
    system.run = StandIns::Run;
    system.messageBox = StandIns::ShowMessage;
    system.highContrast = []() noexcept { return false; };
    // Leaves the output name untouched and reports that no domain controller was found.
    system.domainController = [](const std::wstring&, std::wstring&) -> DWORD {
        return NERR_DCNotFound;
    };
    return system;
}

StatusFontHeight::StatusFontHeight() {
    saved_.cbSize = sizeof saved_;
    // When the metrics cannot be read, Set refuses and Restore has nothing to do.
    read_ = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof saved_, &saved_, 0) != FALSE;
    if (!read_)
        ADD_FAILURE() << "the non-client metrics cannot be read: error " << GetLastError();
}

StatusFontHeight::~StatusFontHeight() {
    Restore();
}

bool StatusFontHeight::Set(LONG height) {
    if (!read_)
        return false;
    // The console-stop guard is armed on the first Set only. It captures a copy of the user's
    // metrics, so it puts back the user's values, never a value a test set.
    if (!onStop_)
        onStop_.emplace([saved = saved_]() mutable {
            SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof saved, &saved, 0);
        });
    // Only the status font's height changes; every other metric is written back as it was read.
    NONCLIENTMETRICSW metrics = saved_;
    metrics.lfStatusFont.lfHeight = height;
    // Marked first: a call that fails half-way is undone too.
    changed_ = true;
    return SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != FALSE;
}

void StatusFontHeight::Restore() {
    if (!changed_)
        return;
    if (!SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof saved_, &saved_, 0))
        ADD_FAILURE() << "the user's text size could not be put back: error " << GetLastError();
    // Cleared whatever the outcome, so a later Restore or the destructor does not try again.
    changed_ = false;
}

void PointerKept::MoveAway() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // Puts the pointer 12 px in from the top-left corner of the work area.
    SetCursorPos(area.left + 12, area.top + 12);
}

bool StatusTextAtItsDefaultSize() {
    // Builds the status font at each of four scalings and checks that the bar's height from its
    // line height equals the 19 px design; a single scaling that is larger makes the answer false.
    return std::ranges::all_of(std::array{96u, 120u, 144u, 192u}, [](UINT dpi) {
        const ui::OwnedFont font = ui::CreateStatusFont(dpi);
        return IdentityBarHeight(ui::LineHeight(font.get()), dpi) == ui::Scale(19, dpi);
    });
}

HFONT FontOf(HWND control) {
    return reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
}

LONG FontHeight(HWND control) {
    LOGFONTW font{};
    // When the control draws with the system font, WM_GETFONT gives null, GetObjectW fails and the
    // zeroed LOGFONTW yields 0.
    GetObjectW(FontOf(control), sizeof font, &font);
    return font.lfHeight;
}

void MainWindow::SetUp() {
    // The scratch registry is set up first, so that it is in place before any window exists.
    ScratchRegistry::SetUp();
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}

// An itemIndex below 0 means the choice is unavailable: no item is checked, and every item, the
// group and the Apply button are disabled. Otherwise exactly that item is checked and everything
// is enabled.
void MainWindow::ExpectState(const TFichePrincipale& form, int itemIndex) {
    const bool available = itemIndex >= 0;
    EXPECT_EQ(form.RGMenu.ItemIndex(), itemIndex);
    for (int i = 0; i < form.RGMenu.ItemCount(); ++i) {
        EXPECT_EQ(SendMessageW(form.RGMenu.Item(i).hwnd(), BM_GETCHECK, 0, 0),
                  i == itemIndex ? BST_CHECKED : BST_UNCHECKED)
            << "item " << i;
        EXPECT_EQ(form.RGMenu.Item(i).Enabled(), available) << "item " << i;
    }
    EXPECT_EQ(form.RGMenu.Group().Enabled(), available);
    EXPECT_EQ(form.btnAppliquer.Enabled(), available);
}

} // namespace test
