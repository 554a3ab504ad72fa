// The window across DPIs and text sizes, also on the paths of Windows releases older than this
// one: the DPI Windows last told the window, the monitor's DPI where GetDpiForWindow is missing,
// the frame's scaling asked for at WM_NCCREATE, fonts that stay alive while controls hold them,
// and an identity bar that grows with the user's text.
#include "WindowTestSupport.h"
#include "ui/Dpi.h"

#include <versionhelpers.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using test::BeforeWindows10Anniversary;
using test::ClientRectIn;
using test::DpiFunctionsInUse;
using test::FontHeight;
using test::FontOf;
using test::MainWindow;
using test::MoveToMonitorOf;
using test::Pump;
using test::SafeSystem;
using test::StatusFontHeight;

bool SameRect(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

// The layout the window has at dpi with the default text size.
void ExpectLaidOutAt(const TFichePrincipale& form, UINT dpi) {
    const auto px = [dpi](int design) { return ui::Scale(design, dpi); };
    const HWND window = form.hwnd();
    // The outer size the layout asks for there. (Windows draws the frame at the monitor's real
    // DPI, not at one a test's message tells: the client area is whatever that frame leaves.)
    const SIZE outer =
        ui::OuterSize(px(476), px(119), static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                      static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
    RECT bounds;
    GetWindowRect(window, &bounds);
    EXPECT_EQ(bounds.right - bounds.left, outer.cx);
    EXPECT_EQ(bounds.bottom - bounds.top, outer.cy);
    const RECT group = ClientRectIn(form.RGMenu.Group().hwnd(), window);
    const RECT button = ClientRectIn(form.btnAppliquer.hwnd(), window);
    const RECT bar = ClientRectIn(form.StatusBar.hwnd(), window);
    EXPECT_EQ(group.right, px(476));
    EXPECT_EQ(button.bottom - button.top, px(26));
    EXPECT_EQ(bar.bottom - bar.top, px(19));
    EXPECT_EQ(bar.bottom, px(119));
    EXPECT_EQ(FontHeight(form.btnAppliquer.hwnd()), px(-11));
    EXPECT_EQ(FontHeight(form.RGMenu.Item(0).hwnd()), px(-11));
    EXPECT_EQ(form.ImageStatus.ImageSize(), dpi == 120 ? 20 : px(16));
    EXPECT_EQ(form.StatusBar.PanelWidth(3), px(1042));
    // The button paints at the window's DPI, as its children all do.
    EXPECT_EQ(ui::WindowDpi(form.btnAppliquer.hwnd()), dpi);
    EXPECT_EQ(ui::WindowDpi(form.StatusBar.hwnd()), dpi);
}

TEST(WindowDpi, ShcoreComesFromTheSystemFolderOnly) {
    const auto forMonitor = ui::LoadDpiForMonitor();
    if (!forMonitor && !IsWindows8Point1OrGreater())
        GTEST_SKIP() << "GetDpiForMonitor came with Windows 8.1";
    ASSERT_NE(forMonitor, nullptr);
    const HMODULE shcore = GetModuleHandleW(L"shcore.dll");
    ASSERT_NE(shcore, nullptr);
    wchar_t path[MAX_PATH]{};
    ASSERT_GT(GetModuleFileNameW(shcore, path, MAX_PATH), 0u);
    // The system folder, as this process sees it: a 32-bit process on 64-bit Windows loads
    // its system DLLs from SysWOW64 (Wine names them after system32 there too).
    std::vector<std::wstring> folders;
    wchar_t folder[MAX_PATH]{};
    ASSERT_GT(GetSystemDirectoryW(folder, MAX_PATH), 0u);
    folders.emplace_back(folder);
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
        ASSERT_GT(GetSystemWow64DirectoryW(folder, MAX_PATH), 0u);
        folders.emplace_back(folder);
    }
    const std::wstring loaded = test::Lower(path);
    EXPECT_TRUE(std::any_of(folders.begin(), folders.end(), [&loaded](const std::wstring& f) {
        return loaded == test::Lower(f) + L"\\shcore.dll";
    })) << testing::PrintToString(loaded);
    UINT x = 0;
    UINT y = 0;
    EXPECT_EQ(
        forMonitor(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &x, &y),
        S_OK);
    EXPECT_GE(y, 96u);
}

// A DPI change arrives (the window was dragged to another monitor), then a text-size change,
// which lays the controls out again: at the DPI Windows told, not the system's or a monitor's.
TEST_F(MainWindow, KeepsTheDpiWindowsToldItAcrossATextSizeChange) {
    if (!test::StatusTextAtItsDefaultSize())
        GTEST_SKIP() << test::LargerStatusText;
    if (!test::DesktopChangesAllowed())
        GTEST_SKIP() << test::DesktopChangesRefused;
    SetDword(1);
    const struct {
        const char* name;
        ui::DpiFunctions functions;
    } releases[] = {{"this Windows", ui::SystemDpiFunctions()},
                    {"no GetDpiForWindow (8.1, 10 before 1607)",
                     BeforeWindows10Anniversary(ui::LoadDpiForMonitor())},
                    {"no GetDpiForMonitor either", {}}};
    StatusFontHeight textSize;
    for (const auto& release : releases) {
        SCOPED_TRACE(release.name);
        const DpiFunctionsInUse functions(release.functions);
        const TFichePrincipale form(false, SafeSystem());
        for (const UINT dpi : {144u, 120u}) {
            SCOPED_TRACE(dpi);
            MoveToMonitorOf(form.hwnd(), dpi);
            // Smaller than any default, a new size each time, and never more than the bar holds.
            ASSERT_TRUE(textSize.Set(ui::Scale(dpi == 144 ? -10 : -9, ui::WindowDpi(nullptr))));
            SendMessageW(form.hwnd(), WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
            EXPECT_EQ(ui::WindowDpi(form.hwnd()), dpi);
            ExpectLaidOutAt(form, dpi);
            ExpectState(form, 1);
        }
    }
}

// The monitor the window opens on, and the DPI GetDpiForMonitor answers for it.
HMONITOR askedMonitor = nullptr;
UINT monitorDpi = 96;
HRESULT WINAPI MonitorAt(HMONITOR monitor, MONITOR_DPI_TYPE type, UINT* x, UINT* y) {
    askedMonitor = monitor;
    if (type != MDT_EFFECTIVE_DPI)
        return E_INVALIDARG;
    *x = *y = monitorDpi;
    return S_OK;
}

// On 8.1, a per-monitor window opened on a monitor whose DPI is not the system's gets no
// WM_DPICHANGED: only the monitor knows.
TEST_F(MainWindow, OpensAtTheMonitorsDpiWhereGetDpiForWindowIsMissing) {
    if (!test::StatusTextAtItsDefaultSize())
        GTEST_SKIP() << test::LargerStatusText;
    SetDword(0);
    const DpiFunctionsInUse functions(BeforeWindows10Anniversary(MonitorAt));
    for (const UINT dpi : {144u, 120u, 96u}) {
        SCOPED_TRACE(dpi);
        monitorDpi = dpi;
        askedMonitor = nullptr;
        const TFichePrincipale form(false, SafeSystem());
        EXPECT_EQ(askedMonitor, MonitorFromWindow(form.hwnd(), MONITOR_DEFAULTTONEAREST));
        EXPECT_EQ(ui::WindowDpi(form.hwnd()), dpi);
        ExpectLaidOutAt(form, dpi);
        // Sized for that DPI, centred on the work area. These releases draw the frame at the
        // system DPI, so the outer size is the client area at the monitor's around that frame.
        RECT outer{0, 0, ui::Scale(476, dpi), ui::Scale(119, dpi)};
        AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(form.hwnd(), GWL_STYLE)),
                           FALSE, static_cast<DWORD>(GetWindowLongPtrW(form.hwnd(), GWL_EXSTYLE)));
        RECT bounds;
        GetWindowRect(form.hwnd(), &bounds);
        EXPECT_EQ(bounds.right - bounds.left, outer.right - outer.left);
        EXPECT_EQ(bounds.bottom - bounds.top, outer.bottom - outer.top);
        // Nor do they have an icon size for another DPI: the system's, scaled.
        if (dpi != ui::WindowDpi(nullptr)) {
            const auto scaled = [dpi](int metric) {
                return MulDiv(GetSystemMetrics(metric), static_cast<int>(dpi),
                              static_cast<int>(ui::WindowDpi(nullptr)));
            };
            EXPECT_EQ(test::WindowIconSize(form.hwnd(), ICON_BIG), scaled(SM_CXICON));
            EXPECT_EQ(test::WindowIconSize(form.hwnd(), ICON_SMALL), scaled(SM_CXSMICON));
        }
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
        EXPECT_NEAR(bounds.left - monitor.rcWork.left, monitor.rcWork.right - bounds.right, 1);
        EXPECT_NEAR(bounds.top - monitor.rcWork.top, monitor.rcWork.bottom - bounds.bottom, 1);
        ExpectState(form, 0);
    }
}

// What a window of the form's class received, in order, with EnableNonClientDpiScaling's calls
// among them.
constexpr UINT ScalingEnabled = 0xFFFFFFFF;
std::vector<UINT> received;
HWND scaledWindow = nullptr;

BOOL WINAPI RecordScaling(HWND window) {
    received.push_back(ScalingEnabled);
    scaledWindow = window;
    return TRUE;
}

LRESULT CALLBACK RecordMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        wchar_t name[32]{};
        GetClassNameW(message->hwnd, name, static_cast<int>(std::size(name)));
        if (std::wstring(name) == L"TFichePrincipale")
            received.push_back(message->message);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

class MessageHook {
public:
    MessageHook()
        : hook_(SetWindowsHookExW(WH_CALLWNDPROC, RecordMessage, nullptr, GetCurrentThreadId())) {}
    MessageHook(const MessageHook&) = delete;
    MessageHook& operator=(const MessageHook&) = delete;
    ~MessageHook() {
        if (hook_)
            UnhookWindowsHookEx(hook_);
    }
    [[nodiscard]] bool Hooked() const noexcept { return hook_ != nullptr; }

private:
    HHOOK hook_;
};

// Windows 10 1607 scales the frame of a per-monitor (v1) window only when the window asks
// while it handles WM_NCCREATE: before the frame is measured (WM_NCCALCSIZE).
TEST_F(MainWindow, AsksWindowsToScaleItsFrameWhileItIsCreated) {
    ui::DpiFunctions anniversary = ui::SystemDpiFunctions();
    anniversary.enableNonClientDpiScaling = RecordScaling;
    const DpiFunctionsInUse functions(anniversary);
    received.clear();
    scaledWindow = nullptr;
    std::vector<UINT> messages;
    HWND window = nullptr;
    {
        const MessageHook hook;
        ASSERT_TRUE(hook.Hooked());
        const TFichePrincipale form(false, SafeSystem());
        window = form.hwnd();
        messages = received;
    }
    EXPECT_EQ(scaledWindow, window);
    const auto at = [&messages](UINT message) {
        return std::find(messages.begin(), messages.end(), message) - messages.begin();
    };
    ASSERT_EQ(std::count(messages.begin(), messages.end(), ScalingEnabled), 1);
    ASSERT_LT(at(WM_NCCREATE), static_cast<std::ptrdiff_t>(messages.size()));
    ASSERT_LT(at(WM_CREATE), static_cast<std::ptrdiff_t>(messages.size()));
    EXPECT_LT(at(WM_NCCREATE), at(ScalingEnabled));
    EXPECT_LT(at(ScalingEnabled), at(WM_NCCALCSIZE));
    EXPECT_LT(at(ScalingEnabled), at(WM_CREATE));
}

// Every control under watch, and each message at which one held a font that was no longer one.
struct FontWatch {
    std::vector<std::string> deadFonts;
    int messages = 0;
    int fontChanges = 0;
};

LRESULT CALLBACK CheckFont(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR data) {
    auto* watch = reinterpret_cast<FontWatch*>(data);
    if (message != WM_GETFONT && message != WM_NCDESTROY) {
        ++watch->messages;
        watch->fontChanges += message == WM_SETFONT ? 1 : 0;
        if (const HFONT font = FontOf(control); font && GetObjectType(font) != OBJ_FONT) {
            char where[48];
            std::snprintf(where, sizeof where, "control %d at message 0x%04X",
                          GetDlgCtrlID(control), message);
            watch->deadFonts.emplace_back(where);
        }
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

// A DPI change and a text-size change replace the fonts: no control, tooltip included, holds
// a deleted one at any message it gets on the way.
TEST_F(MainWindow, ControlsNeverHoldADeletedFont) {
    if (!test::DesktopChangesAllowed())
        GTEST_SKIP() << test::DesktopChangesRefused;
    SetDword(1);
    StatusFontHeight textSize;
    const TFichePrincipale form(false, SafeSystem());
    const HWND window = form.hwnd();
    // The hint's tooltip, made when the pointer first comes over the bar, shares its font.
    SendMessageW(form.StatusBar.hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    ASSERT_NE(form.StatusBar.Tooltip(), nullptr);
    std::vector<HWND> watched{form.StatusBar.Tooltip()};
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        watched.push_back(child);
    ASSERT_EQ(watched.size(), 6u); // tooltip, group box, two items, button, bar

    FontWatch watch;
    for (const HWND control : watched)
        ASSERT_TRUE(SetWindowSubclass(control, CheckFont, 7, reinterpret_cast<DWORD_PTR>(&watch)));
    const struct {
        const char* name;
        void (*change)(HWND, StatusFontHeight&);
    } steps[] = {
        {"to 144 dpi", [](HWND form, StatusFontHeight&) { MoveToMonitorOf(form, 144); }},
        {"to 120 dpi", [](HWND form, StatusFontHeight&) { MoveToMonitorOf(form, 120); }},
        {"larger text",
         [](HWND form, StatusFontHeight& size) {
             ASSERT_TRUE(size.Set(ui::Scale(-20, ui::WindowDpi(nullptr))));
             SendMessageW(form, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
         }},
        {"to 96 dpi", [](HWND form, StatusFontHeight&) { MoveToMonitorOf(form, 96); }},
        {"the user's text size",
         [](HWND form, StatusFontHeight& size) {
             size.Restore();
             SendMessageW(form, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        watch = {};
        const HFONT before = FontOf(form.StatusBar.hwnd());
        step.change(window, textSize);
        Pump();
        EXPECT_EQ(watch.deadFonts, std::vector<std::string>{});
        // The watch saw the change: the bar was handed a new font.
        EXPECT_GE(watch.fontChanges, 1);
        EXPECT_NE(FontOf(form.StatusBar.hwnd()), before);
        for (const HWND control : watched)
            EXPECT_EQ(GetObjectType(FontOf(control)), static_cast<DWORD>(OBJ_FONT));
    }
    for (const HWND control : watched)
        RemoveWindowSubclass(control, CheckFont, 7);
}

// With text larger than the bar was designed for, the bar grows to hold it, the window with it,
// and nothing else moves; back at the user's size, the layout is the design's again.
TEST_F(MainWindow, IdentityBarGrowsWithTheUsersTextSize) {
    if (!test::StatusTextAtItsDefaultSize())
        GTEST_SKIP() << test::LargerStatusText;
    if (!test::DesktopChangesAllowed())
        GTEST_SKIP() << test::DesktopChangesRefused;
    SetDword(1);
    StatusFontHeight textSize;
    const TFichePrincipale form(false, SafeSystem());
    const HWND window = form.hwnd();
    const UINT dpi = ui::WindowDpi(window);
    const auto px = [dpi](int design) { return ui::Scale(design, dpi); };
    const auto rectOf = [window](HWND control) { return ClientRectIn(control, window); };
    RECT designClient;
    GetClientRect(window, &designClient);
    RECT designOuter;
    GetWindowRect(window, &designOuter);
    const RECT designGroup = rectOf(form.RGMenu.Group().hwnd());
    const RECT designButton = rectOf(form.btnAppliquer.hwnd());
    const RECT designBar = rectOf(form.StatusBar.hwnd());
    ASSERT_EQ(designBar.bottom - designBar.top, px(19));

    // From a size the design holds (9 pt Segoe UI, Windows' own) to one far beyond it, as
    // character heights at 96 dpi.
    const struct {
        LONG height;
        bool grows;
    } sizes[] = {{-12, false}, {-15, true}, {-18, true}, {-24, true}, {-32, true}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.height);
        ASSERT_TRUE(textSize.Set(ui::Scale(size.height, ui::WindowDpi(nullptr))));
        SendMessageW(window, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
        const int line = ui::LineHeight(FontOf(form.StatusBar.hwnd()));
        const RECT bar = rectOf(form.StatusBar.hwnd());
        const int barHeight = bar.bottom - bar.top;
        // Tall enough for a line below its two top lines, and no taller than that needs.
        EXPECT_GE(barHeight, line + 3);
        EXPECT_TRUE(barHeight == px(19) || barHeight == line + 3) << barHeight;
        const int growth = barHeight - px(19);
        EXPECT_EQ(growth > 0, size.grows);
        RECT client;
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, designClient.right);
        EXPECT_EQ(client.bottom, designClient.bottom + growth);
        EXPECT_EQ(bar.bottom, client.bottom);
        EXPECT_EQ(bar.top, designBar.top);
        EXPECT_TRUE(SameRect(rectOf(form.RGMenu.Group().hwnd()), designGroup));
        EXPECT_TRUE(SameRect(rectOf(form.btnAppliquer.hwnd()), designButton));
        RECT outer;
        GetWindowRect(window, &outer);
        EXPECT_EQ(outer.left, designOuter.left);
        EXPECT_EQ(outer.top, designOuter.top);
    }

    textSize.Restore();
    SendMessageW(window, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
    RECT client;
    GetClientRect(window, &client);
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_TRUE(SameRect(client, designClient));
    EXPECT_TRUE(SameRect(outer, designOuter));
    EXPECT_TRUE(SameRect(rectOf(form.StatusBar.hwnd()), designBar));
}

// Opened with larger text, and moved to other DPIs with it: the bar holds its text everywhere.
TEST_F(MainWindow, IdentityBarHoldsLargerTextFromTheStartAndAtEveryDpi) {
    if (!test::DesktopChangesAllowed())
        GTEST_SKIP() << test::DesktopChangesRefused;
    SetDword(1);
    StatusFontHeight textSize;
    // The system's metrics are at the system DPI.
    ASSERT_TRUE(textSize.Set(ui::Scale(-24, ui::WindowDpi(nullptr))));
    const TFichePrincipale form(false, SafeSystem());
    const HWND window = form.hwnd();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    {
        // As opened: grown at the start, centred on the work area with it.
        const UINT dpi = ui::WindowDpi(window);
        const RECT bar = ClientRectIn(form.StatusBar.hwnd(), window);
        const int line = ui::LineHeight(FontOf(form.StatusBar.hwnd()));
        EXPECT_EQ(bar.bottom - bar.top, line + 3);
        RECT client;
        GetClientRect(window, &client);
        EXPECT_EQ(client.bottom, ui::Scale(119, dpi) + line + 3 - ui::Scale(19, dpi));
        EXPECT_EQ(bar.bottom, client.bottom);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
        RECT outer;
        GetWindowRect(window, &outer);
        EXPECT_NEAR(outer.top - monitor.rcWork.top, monitor.rcWork.bottom - outer.bottom, 1);
    }
    for (const UINT dpi : {144u, 120u, 96u}) {
        SCOPED_TRACE(dpi);
        const auto px = [dpi](int design) { return ui::Scale(design, dpi); };
        // Asked first, the window names the outer size with its grown bar there.
        const ui::OwnedFont statusFont = ui::CreateStatusFont(dpi);
        const int line = ui::LineHeight(statusFont.get());
        const int growth = line + 3 - px(19);
        ASSERT_GT(growth, 0);
        const SIZE expected = ui::OuterSize(px(476), px(119) + growth, style, exStyle, dpi);
        SIZE asked{};
        EXPECT_TRUE(
            SendMessageW(window, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&asked)));
        EXPECT_EQ(asked.cx, expected.cx);
        EXPECT_EQ(asked.cy, expected.cy);
        MoveToMonitorOf(window, dpi);

        const RECT bar = ClientRectIn(form.StatusBar.hwnd(), window);
        const RECT button = ClientRectIn(form.btnAppliquer.hwnd(), window);
        EXPECT_EQ(ui::LineHeight(FontOf(form.StatusBar.hwnd())), line);
        EXPECT_EQ(bar.bottom - bar.top, line + 3);
        EXPECT_EQ(bar.bottom, px(119) + growth);
        EXPECT_EQ(button.bottom, bar.top);
        EXPECT_EQ(button.bottom - button.top, px(26));
        // The size it named. (The client area is what the frame leaves: Windows draws the frame
        // at the monitor's real DPI, not at the one this message tells.)
        RECT outer;
        GetWindowRect(window, &outer);
        EXPECT_EQ(outer.right - outer.left, expected.cx);
        EXPECT_EQ(outer.bottom - outer.top, expected.cy);
    }
}

// Windows before 10 1703 sends no WM_GETDPISCALEDSIZE: its suggestion is the old outer size
// scaled in proportion, or less. The window keeps the suggested position and takes the size
// of its layout at the new DPI.
TEST_F(MainWindow, TakesThePositionButNotTheSizeWindowsSuggestsWithoutAsking) {
    if (!test::StatusTextAtItsDefaultSize())
        GTEST_SKIP() << test::LargerStatusText;
    SetDword(1);
    const struct {
        const char* name;
        ui::DpiFunctions functions;
    } releases[] = {{"10 1607", ui::SystemDpiFunctions()},
                    {"8.1 to 10 1511", BeforeWindows10Anniversary(ui::LoadDpiForMonitor())}};
    const struct {
        const char* name;
        bool proportional;
    } suggestions[] = {{"the old size in proportion", true}, {"the old size", false}};
    for (const auto& release : releases) {
        SCOPED_TRACE(release.name);
        const DpiFunctionsInUse functions(release.functions);
        for (const auto& suggestion : suggestions) {
            SCOPED_TRACE(suggestion.name);
            const TFichePrincipale form(false, SafeSystem());
            const HWND window = form.hwnd();
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
            const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
            for (const UINT dpi : {144u, 120u, 96u}) {
                SCOPED_TRACE(dpi);
                const UINT before = ui::WindowDpi(window);
                RECT old;
                GetWindowRect(window, &old);
                const auto scaled = [&](LONG length) {
                    return suggestion.proportional
                               ? MulDiv(length, static_cast<int>(dpi), static_cast<int>(before))
                               : length;
                };
                RECT suggested{60, 50, 60 + scaled(old.right - old.left),
                               50 + scaled(old.bottom - old.top)};
                SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                             reinterpret_cast<LPARAM>(&suggested));
                const SIZE expected =
                    ui::OuterSize(ui::Scale(476, dpi), ui::Scale(119, dpi), style, exStyle, dpi);
                RECT outer;
                GetWindowRect(window, &outer);
                EXPECT_EQ(outer.left, suggested.left);
                EXPECT_EQ(outer.top, suggested.top);
                EXPECT_EQ(outer.right - outer.left, expected.cx);
                EXPECT_EQ(outer.bottom - outer.top, expected.cy);
                ExpectLaidOutAt(form, dpi);
                ExpectState(form, 1);
            }
        }
    }
}

// Which setting a text-size change names is not documented: the bar follows a change of the
// system's status font whatever the message names, and makes no new font when it did not change.
TEST_F(MainWindow, StatusFontFollowsTheSystemsWhateverTheSettingChangeNames) {
    if (!test::DesktopChangesAllowed())
        GTEST_SKIP() << test::DesktopChangesRefused;
    SetDword(1);
    StatusFontHeight textSize;
    const TFichePrincipale form(false, SafeSystem());
    const HWND window = form.hwnd();
    const HWND bar = form.StatusBar.hwnd();
    const UINT systemDpi = ui::WindowDpi(nullptr);
    const UINT dpi = ui::WindowDpi(window);
    const struct {
        const char* name;
        WPARAM setting;
        LONG height; // at 96 dpi
    } changes[] = {{"no setting named", 0, -15},
                   {"SPI_SETNONCLIENTMETRICS", SPI_SETNONCLIENTMETRICS, -18},
                   {"SPI_SETICONTITLELOGFONT", SPI_SETICONTITLELOGFONT, -13},
                   {"SPI_SETWORKAREA", SPI_SETWORKAREA, -24}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        const LONG height = ui::Scale(change.height, systemDpi);
        ASSERT_TRUE(textSize.Set(height));
        SendMessageW(window, WM_SETTINGCHANGE, change.setting, 0);
        EXPECT_EQ(FontHeight(bar),
                  MulDiv(height, static_cast<int>(dpi), static_cast<int>(systemDpi)));
        // The bar holds its line.
        const RECT bounds = ClientRectIn(bar, window);
        EXPECT_GE(bounds.bottom - bounds.top, ui::LineHeight(FontOf(bar)) + 3);

        // Told again, or told of something else, with the font as it is: the same font stays.
        const HFONT font = FontOf(bar);
        for (const WPARAM other : {change.setting, WPARAM{SPI_SETHIGHCONTRAST}, WPARAM{0}}) {
            SendMessageW(window, WM_SETTINGCHANGE, other, 0);
            EXPECT_EQ(FontOf(bar), font) << "setting " << other;
        }
    }
}

} // namespace
