// The main window, created in this process under Xvfb against a scratch HKEY_CURRENT_USER:
// its states, texts, layout, identity bar, keyboard interface and Apply.
#include "ContrastSchemes.h"
#include "WindowTestSupport.h"
#include "Utils.h"
#include "Variables.h"
#include "ui/Dpi.h"

#include "../res/resource.h"

#include <lmerr.h>
#include <sddl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

using test::Canvas;
using test::ClientRectIn;
using test::CountColour;
using test::GdiObjectCount;
using test::HighContrastBlack;
using test::HighContrastWhite;
using test::MainWindow;
using test::OpenHandleCount;
using test::PanelText;
using test::PressKey;
using test::Pump;
using test::PumpDialog;
using test::PumpDialogUntil;
using test::SafeSystem;
using test::SleeperProcess;
using test::Snapshot;
using test::SystemColours;

bool ExpectFrench() {
    const char* language = std::getenv("EXPECTED_INTERFACE");
    return language && std::string(language) == "fr";
}

struct Texts {
    std::wstring caption, item0, item1, button;
};
const Texts French{L" Type de menu ", L"Ecran d'accueil", L"Menu d\u00E9marrer",
                   L"Appliquer (L'explorer Windows sera relanc\u00E9)"};
const Texts English{L" Menu type ", L"Start screen", L"Start menu",
                    L"Apply (Windows Explorer will restart)"};

// The test's answer to "is a contrast theme on?": Wine can switch none on.
bool contrastOn = false;
bool TestContrast() noexcept {
    return contrastOn;
}

// With visual styles on, Windows draws a themed control's text in its theme's colour, whatever
// WM_CTLCOLORSTATIC says: only a real contrast theme, which switches the theme too, changes it.
// Nothing when no visual style draws the control, or its theme names no text colour (the
// colour the control was handed is used then).
std::optional<COLORREF> ThemeTextColour(HWND control, int part, int state) {
    const HTHEME theme = GetWindowTheme(control);
    COLORREF colour = 0;
    if (!theme || FAILED(GetThemeColor(theme, part, state, TMT_TEXTCOLOR, &colour)))
        return std::nullopt;
    return colour;
}

std::wstring TooltipText(HWND tooltip, HWND owner, HWND tool) {
    wchar_t buffer[512]{};
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = buffer;
    SendMessageW(tooltip, TTM_GETTEXTW, std::size(buffer), reinterpret_cast<LPARAM>(&info));
    return buffer;
}

TEST_F(MainWindow, ShowsTheStoredSettingOrTheUnavailableState) {
    struct Case {
        const char* name;
        DWORD type; // REG_NONE: the key is missing
        std::vector<BYTE> data;
        int itemIndex;
    };
    const Case cases[] = {
        {"no key", REG_NONE, {}, -1},
        {"start screen", REG_DWORD, {0, 0, 0, 0}, 0},
        {"start menu", REG_DWORD, {1, 0, 0, 0}, 1},
        {"dword 2", REG_DWORD, {2, 0, 0, 0}, 0},
        {"dword 3", REG_DWORD, {3, 0, 0, 0}, 1},
        {"dword 0xFFFFFFFF", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {"short dword", REG_DWORD, {1, 0}, 1},
        {"text", REG_SZ, {'1', 0, 0, 0}, -1},
        {"binary", REG_BINARY, {1, 0, 0, 0}, -1},
        {"qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"qword of four bytes", REG_QWORD, {1, 0, 0, 0}, -1},
        {"multi-string", REG_MULTI_SZ, {'1', 0, 0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.type != REG_NONE)
            SetValue(c.type, c.data);
        {
            const TFichePrincipale form(false, SafeSystem());
            Pump();
            ASSERT_EQ(form.RGMenu.ItemCount(), 2);
            ExpectState(form, c.itemIndex);
        }
        // Opening the window writes nothing.
        if (c.type == REG_NONE)
            EXPECT_FALSE(AdvancedKeyExists());
        else
            EXPECT_EQ(StoredValue(), std::pair(c.type, c.data));
    }
}

TEST_F(MainWindow, SpeaksTheUsersLanguage) {
    if (!std::getenv("EXPECTED_INTERFACE"))
        GTEST_SKIP() << "no expected language: EXPECTED_INTERFACE (en or fr) is not set";
    SetDword(1);
    const TFichePrincipale form(false, SafeSystem());
    const Texts& expected = ExpectFrench() ? French : English;
    EXPECT_EQ(FrenchInterface, ExpectFrench());
    EXPECT_EQ(form.RGMenu.Caption(), expected.caption);
    ASSERT_EQ(form.RGMenu.ItemCount(), 2);
    EXPECT_EQ(form.RGMenu.Item(0).Text(), expected.item0);
    EXPECT_EQ(form.RGMenu.Item(1).Text(), expected.item1);
    EXPECT_EQ(form.btnAppliquer.Caption(), expected.button);
    // The selection survives the switch of language.
    ExpectState(form, 1);
}

TEST_F(MainWindow, EnglishTextsReplaceTheFrenchOnesInPlace) {
    SetDword(0);
    TFichePrincipale form(false, SafeSystem());
    form.LangueEN();
    EXPECT_EQ(form.RGMenu.Caption(), English.caption);
    ASSERT_EQ(form.RGMenu.ItemCount(), 2);
    EXPECT_EQ(form.RGMenu.Item(0).Text(), English.item0);
    EXPECT_EQ(form.RGMenu.Item(1).Text(), English.item1);
    EXPECT_EQ(form.btnAppliquer.Caption(), English.button);
    // Glyph, gap and caption fit the button, in either language.
    RECT button;
    GetClientRect(form.btnAppliquer.hwnd(), &button);
    for (const std::wstring& caption : {French.button, English.button}) {
        const ui::WindowDC dc(form.btnAppliquer.hwnd());
        const ui::SelectGuard font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(
                                                 form.btnAppliquer.hwnd(), WM_GETFONT, 0, 0)));
        SIZE text{};
        GetTextExtentPoint32W(dc.get(), caption.c_str(), static_cast<int>(caption.size()), &text);
        EXPECT_LT(text.cx + ui::Scale(16 + 6 + 8, ui::WindowDpi(form.hwnd())), button.right);
        EXPECT_LT(text.cy, button.bottom);
    }
    // The new items keep their place in the tab order: group box, items, then the button.
    HWND next = GetWindow(form.RGMenu.Group().hwnd(), GW_HWNDNEXT);
    EXPECT_EQ(next, form.RGMenu.Item(0).hwnd());
    next = GetWindow(next, GW_HWNDNEXT);
    EXPECT_EQ(next, form.RGMenu.Item(1).hwnd());
    EXPECT_EQ(GetWindow(next, GW_HWNDNEXT), form.btnAppliquer.hwnd());
}

TEST_F(MainWindow, RadioItemsAreClearedAndAddedAnewInAnyNumber) {
    SetDword(1);
    TFichePrincipale form(false, SafeSystem());
    const HWND window = form.hwnd();
    // The radio buttons a user would see, in the order of the window list.
    const auto visibleItems = [window] {
        std::vector<HWND> items;
        for (HWND child = GetWindow(window, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
            if ((style & WS_VISIBLE) && (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                items.push_back(child);
        }
        return items;
    };
    const struct {
        const char* name;
        bool batched;
        std::vector<std::wstring> texts;
    } cases[] = {{"fewer", false, {L"only"}},
                 {"more", false, {L"a", L"b", L"c"}},
                 {"fewer, batched", true, {L"x"}},
                 {"more, batched", true, {L"p", L"q", L"r", L"s"}},
                 {"as many, batched", true, {L"one", L"two"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.batched)
            form.RGMenu.BeginUpdate();
        form.RGMenu.ClearItems();
        EXPECT_EQ(form.RGMenu.ItemIndex(), -1);
        for (const std::wstring& text : c.texts)
            form.RGMenu.AddItem(text);
        if (c.batched)
            form.RGMenu.EndUpdate();

        const std::vector<HWND> visible = visibleItems();
        ASSERT_EQ(form.RGMenu.ItemCount(), static_cast<int>(c.texts.size()));
        ASSERT_EQ(visible.size(), c.texts.size());
        const RECT group = ClientRectIn(form.RGMenu.Group().hwnd(), window);
        for (int i = 0; i < form.RGMenu.ItemCount(); ++i) {
            const HWND item = form.RGMenu.Item(i).hwnd();
            EXPECT_EQ(item, visible[static_cast<size_t>(i)]) << "item " << i;
            EXPECT_EQ(form.RGMenu.Item(i).Text(), c.texts[static_cast<size_t>(i)]);
            EXPECT_EQ(GetDlgCtrlID(item), IDC_RAD_MENU_FIRST + i);
            EXPECT_EQ((GetWindowLongPtrW(item, GWL_STYLE) & WS_GROUP) != 0, i == 0);
            EXPECT_EQ(SendMessageW(item, BM_GETCHECK, 0, 0), BST_UNCHECKED);
            // One under the other, inside the group box.
            const RECT bounds = ClientRectIn(item, window);
            EXPECT_GT(bounds.top, group.top);
            EXPECT_LT(bounds.bottom, group.bottom);
            if (i > 0) {
                EXPECT_LE(ClientRectIn(form.RGMenu.Item(i - 1).hwnd(), window).bottom, bounds.top);
            }
        }
        // And the button still comes after the last item in the tab order.
        EXPECT_EQ(GetNextDlgTabItem(window, form.RGMenu.Item(0).hwnd(), FALSE),
                  form.btnAppliquer.hwnd());
    }
}

TEST_F(MainWindow, CaptionNamesTheRunningRelease) {
    const TFichePrincipale form(false, SafeSystem());
    const std::wstring caption = form.View().Text();
    EXPECT_EQ(caption, L":: Velnor Brimstad :: [" + GetWindowsVersionText() + L"]");
    EXPECT_TRUE(caption.starts_with(L":: Velnor Brimstad :: [Windows "))
        << testing::PrintToString(caption);
    // The kernel's own answer, which no manifest or compatibility shim changes: a query that
    // lost the manifest's view (8.1 and 10 seen as 8) or its record shows another number.
    using GetVersionFunction = LONG WINAPI(RTL_OSVERSIONINFOW*);
    const auto rtlGetVersion = reinterpret_cast<GetVersionFunction*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(rtlGetVersion, nullptr);
    RTL_OSVERSIONINFOW kernel{};
    kernel.dwOSVersionInfoSize = sizeof kernel;
    ASSERT_EQ(rtlGetVersion(&kernel), 0);
    const std::wstring numbers = L" / V" + std::to_wstring(kernel.dwMajorVersion) + L"." +
                                 std::to_wstring(kernel.dwMinorVersion) + L" Build " +
                                 std::to_wstring(kernel.dwBuildNumber) + L"]";
    EXPECT_TRUE(caption.ends_with(numbers)) << testing::PrintToString(caption);
}

TEST_F(MainWindow, IsAFixedDialogLaidOutAtItsDesignSize) {
    if (!test::StatusTextAtItsDefaultSize())
        GTEST_SKIP() << test::LargerStatusText;
    const TFichePrincipale form(false, SafeSystem());
    const HWND window = form.hwnd();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    const UINT dpi = ui::WindowDpi(window);
    const auto px = [dpi](int design) { return ui::Scale(design, dpi); };
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, px(476));
    EXPECT_EQ(client.bottom, px(119));

    const RECT group = ClientRectIn(form.RGMenu.Group().hwnd(), window);
    const RECT button = ClientRectIn(form.btnAppliquer.hwnd(), window);
    const RECT bar = ClientRectIn(form.StatusBar.hwnd(), window);
    EXPECT_EQ(group.left, 0);
    EXPECT_EQ(group.top, 0);
    EXPECT_EQ(group.right, px(476));
    EXPECT_EQ(group.bottom, px(74));
    EXPECT_EQ(button.top, px(74));
    EXPECT_EQ(button.bottom, px(100));
    EXPECT_EQ(button.right - button.left, px(476));
    EXPECT_EQ(bar.top, px(100));
    EXPECT_EQ(bar.bottom, px(119));
    EXPECT_EQ(bar.right - bar.left, px(476));
    // Both items inside the group box, one above the other.
    const RECT item0 = ClientRectIn(form.RGMenu.Item(0).hwnd(), window);
    const RECT item1 = ClientRectIn(form.RGMenu.Item(1).hwnd(), window);
    EXPECT_GT(item0.top, group.top);
    EXPECT_LE(item0.bottom, item1.top);
    EXPECT_LT(item1.bottom, group.bottom);

    // Centred on the primary screen's work area.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_NEAR(outer.left - monitor.rcWork.left, monitor.rcWork.right - outer.right, 1);
    EXPECT_NEAR(outer.top - monitor.rcWork.top, monitor.rcWork.bottom - outer.bottom, 1);

    // The form's own colour, #C7D8ED.
    const Canvas canvas(20, 20);
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc()), 0);
    EXPECT_EQ(canvas.Pixel(10, 10), RGB(0xC7, 0xD8, 0xED));
}

// Counts each move and resize of the window into the int at `counter`. A function of its own, not a
// lambda: a 32-bit SUBCLASSPROC is stdcall, which a lambda's pointer is not.
LRESULT CALLBACK CountMoves(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR counter) {
    if (message == WM_WINDOWPOSCHANGED) {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if ((position->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
            ++*reinterpret_cast<int*>(counter);
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

TEST_F(MainWindow, MovesToMonitorsOfOtherDpisInOneStep) {
    if (!test::StatusTextAtItsDefaultSize())
        GTEST_SKIP() << test::LargerStatusText;
    // Looked up, so that the test program still starts on Windows before 10 (1607).
    using AdjustForDpi = BOOL WINAPI(RECT*, DWORD, BOOL, DWORD, UINT);
    const auto adjustWindowRectExForDpi = reinterpret_cast<AdjustForDpi*>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (!adjustWindowRectExForDpi)
        GTEST_SKIP() << "no per-monitor DPI moves before Windows 10 (1607)";
    SetDword(1);
    const TFichePrincipale form(false, SafeSystem());
    const HWND window = form.hwnd();
    // Every move and resize of the form while Windows moves it to the other monitor.
    int moves = 0;
    ASSERT_TRUE(SetWindowSubclass(window, CountMoves, 1, reinterpret_cast<DWORD_PTR>(&moves)));

    // 150 %, 125 % and back to 100 %, as a window dragged across three monitors.
    for (const UINT dpi : {144u, 120u, 96u}) {
        SCOPED_TRACE(dpi);
        const auto px = [dpi](int design) { return ui::Scale(design, dpi); };
        // Asked first, the form names its exact outer size there.
        RECT expected{0, 0, px(476), px(119)};
        adjustWindowRectExForDpi(&expected,
                                 static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                                 static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
        SIZE asked{};
        EXPECT_TRUE(
            SendMessageW(window, WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&asked)));
        EXPECT_EQ(asked.cx, expected.right - expected.left);
        EXPECT_EQ(asked.cy, expected.bottom - expected.top);

        // Windows then suggests a rectangle of that size on the new monitor.
        RECT suggested{300 - static_cast<LONG>(dpi), 40, 300 - static_cast<LONG>(dpi) + asked.cx,
                       40 + asked.cy};
        moves = 0;
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(moves, 1);
        RECT outer;
        GetWindowRect(window, &outer);
        EXPECT_EQ(outer.left, suggested.left);
        EXPECT_EQ(outer.top, suggested.top);
        EXPECT_EQ(outer.right, suggested.right);
        EXPECT_EQ(outer.bottom, suggested.bottom);

        // The layout inside scales. (Windows draws the frame at the monitor's real DPI, not at
        // the one this message tells, so the client area is whatever that frame leaves; the
        // controls fill the design's.)
        const RECT design{0, 0, px(476), px(119)};
        const RECT group = ClientRectIn(form.RGMenu.Group().hwnd(), window);
        const RECT button = ClientRectIn(form.btnAppliquer.hwnd(), window);
        const RECT bar = ClientRectIn(form.StatusBar.hwnd(), window);
        EXPECT_EQ(group.right, px(476));
        EXPECT_EQ(bar.right, px(476));
        EXPECT_EQ(bar.bottom, px(119));
        EXPECT_EQ(bar.bottom - bar.top, px(19));
        EXPECT_EQ(button.bottom, bar.top);
        EXPECT_EQ(button.bottom - button.top, px(26));
        EXPECT_EQ(group.bottom, button.top);
        EXPECT_NEAR(group.bottom, px(74), 1);
        for (const HWND control :
             {form.RGMenu.Group().hwnd(), form.RGMenu.Item(0).hwnd(), form.RGMenu.Item(1).hwnd(),
              form.btnAppliquer.hwnd(), form.StatusBar.hwnd()}) {
            const RECT bounds = ClientRectIn(control, window);
            EXPECT_TRUE(bounds.left >= 0 && bounds.right <= design.right && bounds.top >= 0 &&
                        bounds.bottom <= design.bottom);
        }
        EXPECT_EQ(test::FontHeight(form.btnAppliquer.hwnd()), px(-11)); // Tahoma 8 pt
        EXPECT_EQ(test::FontHeight(form.RGMenu.Item(1).hwnd()), px(-11));
        EXPECT_EQ(form.ImageStatus.ImageSize(), dpi == 120 ? 20 : px(16));
        EXPECT_EQ(form.ImageStatus.Count(), 7);
        EXPECT_EQ(form.StatusBar.PanelWidth(2), px(20)); // the empty panel keeps its width
        EXPECT_EQ(form.StatusBar.PanelWidth(3), px(1042));
        // The caption's and the taskbar's icons, drawn for this DPI.
        EXPECT_EQ(test::WindowIconSize(window, ICON_BIG), px(32));
        EXPECT_EQ(test::WindowIconSize(window, ICON_SMALL), px(16));
        // The state and the texts are what they were.
        ExpectState(form, 1);
    }
    RemoveWindowSubclass(window, CountMoves, 1);
}

TEST_F(MainWindow, IdentityBarFollowsTheUsersTextSize) {
    if (!test::DesktopChangesAllowed())
        GTEST_SKIP() << test::DesktopChangesRefused;
    const TFichePrincipale form(false, SafeSystem());
    const HWND bar = form.StatusBar.hwnd();
    test::StatusFontHeight textSize;
    // Measured anew by the bar each time it lays itself out.
    const auto userWidth = [&form] { return form.StatusBar.PanelWidth(0); };
    const int widthBefore = userWidth();

    // The user makes text bigger; Windows tells every top-level window. The system's
    // metrics are at the system DPI, the bar's font at the window's.
    const UINT systemDpi = ui::WindowDpi(nullptr);
    ASSERT_TRUE(textSize.Set(ui::Scale(-24, systemDpi)));
    SendMessageW(form.hwnd(), WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
    const LONG biggerHeight = test::FontHeight(bar);
    const int biggerWidth = userWidth();
    const int biggerComputer = form.StatusBar.PanelWidth(1);

    textSize.Restore();
    SendMessageW(form.hwnd(), WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
    EXPECT_EQ(biggerHeight,
              MulDiv(ui::Scale(-24, systemDpi), static_cast<int>(ui::WindowDpi(form.hwnd())),
                     static_cast<int>(systemDpi)));
    EXPECT_GT(biggerWidth, widthBefore);
    EXPECT_GT(biggerComputer, ui::Scale(20, ui::WindowDpi(form.hwnd())));
    // And back.
    EXPECT_EQ(userWidth(), widthBefore);
}

TEST_F(MainWindow, DrawsInWindowsOwnTahoma) {
    const TFichePrincipale form(false, SafeSystem());
    for (const HWND control : {form.RGMenu.Group().hwnd(), form.RGMenu.Item(0).hwnd(),
                               form.RGMenu.Item(1).hwnd(), form.btnAppliquer.hwnd()}) {
        const ui::WindowDC dc(control);
        const ui::SelectGuard font(
            dc.get(), reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        wchar_t face[LF_FACESIZE]{};
        GetTextFaceW(dc.get(), LF_FACESIZE, face);
        // The face the system actually chose, not the one asked for: a fallback shows here.
        EXPECT_STREQ(face, L"Tahoma") << "control " << GetDlgCtrlID(control);
    }
}

TEST_F(MainWindow, CommonControlsAreVersion6FromTheFirstWindowOn) {
    const TFichePrincipale form(false, SafeSystem());
    // Loaded on first use, through the manifest's activation context: the side-by-side
    // version 6, not the system folder's version 5.
    const HMODULE comctl32 = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(comctl32, nullptr);
    wchar_t path[MAX_PATH]{};
    GetModuleFileNameW(comctl32, path, MAX_PATH);
    std::wstring lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(), towlower);
    EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos) << testing::PrintToString(lower);
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
              std::wstring::npos);
    // Only version 6 buttons know their ideal size.
    SIZE ideal{};
    EXPECT_TRUE(SendMessageW(form.RGMenu.Item(0).hwnd(), BCM_GETIDEALSIZE, 0,
                             reinterpret_cast<LPARAM>(&ideal)));
    EXPECT_GT(ideal.cx, 0);
}

TEST_F(MainWindow, IdentityBarShowsUserComputerAndDomainController) {
    const TFichePrincipale form(false, SafeSystem());
    const HWND bar = form.StatusBar.hwnd();
    int edges[8]{};
    ASSERT_EQ(SendMessageW(bar, SB_GETPARTS, std::size(edges), reinterpret_cast<LPARAM>(edges)), 4);

    // The texts screen readers get from the real status bar.
    EXPECT_FALSE(UserName.empty());
    EXPECT_EQ(PanelText(bar, 0), UserName);
    EXPECT_EQ(PanelText(bar, 1), ComputerName);
    EXPECT_EQ(PanelText(bar, 2), DCName);
    EXPECT_EQ(PanelText(bar, 3), L"");
    // Under Wine the user is a local account of a workgroup computer, named after it. Windows
    // names a domain or Entra ID account after its domain, and shows the domain user's picture.
    const bool local = UserName.starts_with(ComputerName + L"\\");
    if (test::UnderWine()) {
        EXPECT_TRUE(local) << testing::PrintToString(UserName);
    }
    if (local || UserName.find(ComputerName) == std::wstring::npos) {
        EXPECT_EQ(form.StatusBar.Panel(0).image, local ? 1 : 0);
    }
    EXPECT_EQ(form.StatusBar.Panel(1).image, 2);
    EXPECT_EQ(form.StatusBar.Panel(2).image, 3);
    EXPECT_EQ(form.StatusBar.Panel(3).image, -1);
    // The test's lookup finds none, as in a workgroup.
    EXPECT_EQ(DCName, L"");

    // Panels with text fit it; the empty one keeps its width; the last is fixed.
    const UINT dpi = ui::WindowDpi(form.hwnd());
    EXPECT_GT(form.StatusBar.PanelWidth(0), ui::Scale(16 + 12, dpi));
    EXPECT_GT(form.StatusBar.PanelWidth(1), ui::Scale(16 + 12, dpi));
    EXPECT_EQ(form.StatusBar.PanelWidth(2), ui::Scale(20, dpi));
    EXPECT_EQ(form.StatusBar.PanelWidth(3), ui::Scale(1042, dpi));
    EXPECT_EQ(edges[0], form.StatusBar.PanelWidth(0));
    EXPECT_EQ(edges[3], edges[2] + form.StatusBar.PanelWidth(3));

    // The hint, on a workgroup computer, ends with " : ".
    const std::wstring hint = UserName + L" : " + ComputerName + L" : ";
    EXPECT_EQ(form.StatusBar.Hint(), hint);
}

TEST_F(MainWindow, HoveringOverTheIdentityBarShowsTheHint) {
    const test::PointerKept pointer;
    TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOW);
    if (!test::TakeForeground(form.hwnd()))
        GTEST_SKIP() << test::ForegroundRefused;
    PumpDialog(form.hwnd());
    const HWND bar = form.StatusBar.hwnd();
    const std::optional<HWND> hint = test::HoverForHint(form);
    if (!hint)
        GTEST_SKIP() << test::PointerRefused;
    const HWND tooltip = *hint;
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(IsWindowVisible(tooltip));
    EXPECT_EQ(TooltipText(tooltip, form.hwnd(), bar), UserName + L" : " + ComputerName + L" : ");
    test::PointerKept::MoveAway();
}

TEST_F(MainWindow, IdentityBarPaintsItsLunaBorderAndSeparators) {
    const TFichePrincipale form(false, SafeSystem());
    RECT bounds;
    GetClientRect(form.StatusBar.hwnd(), &bounds);
    const Canvas canvas(bounds.right, bounds.bottom);
    form.StatusBar.Paint(canvas.dc(), canvas.Bounds());
    constexpr COLORREF border = RGB(0x56, 0x7D, 0xB0);
    EXPECT_EQ(canvas.Pixel(5, 0), border);
    const int middle = bounds.bottom / 2;
    const int second = form.StatusBar.PanelWidth(0);
    const int third = second + form.StatusBar.PanelWidth(1);
    EXPECT_EQ(canvas.Pixel(second - 1, middle), border);
    EXPECT_EQ(canvas.Pixel(third - 1, middle), border);
    // No separator before the first panel.
    EXPECT_NE(canvas.Pixel(0, middle), border);
    // The user's image sits at the start of the first panel. The background gradient is
    // vertical, so a bare stretch of bar has the colours of the empty end of the last panel.
    int imagePixels = 0;
    for (int x = 2; x < ui::Scale(20, ui::WindowDpi(form.hwnd())); ++x)
        for (int y = 2; y < bounds.bottom - 1; ++y)
            imagePixels += canvas.Pixel(x, y) != canvas.Pixel(bounds.right - 5, y) ? 1 : 0;
    EXPECT_GT(imagePixels, 40);
}

TEST_F(MainWindow, GlowButtonLooksDifferentInEachState) {
    SetDword(0);
    const TFichePrincipale form(false, SafeSystem());
    RECT bounds;
    GetClientRect(form.btnAppliquer.hwnd(), &bounds);
    const ui::GlowButtonState states[] = {{}, {.hot = true}, {.pressed = true}, {.disabled = true}};
    std::vector<COLORREF> faces;
    for (const ui::GlowButtonState& state : states) {
        const Canvas canvas(bounds.right, bounds.bottom);
        form.btnAppliquer.Paint(canvas.dc(), canvas.Bounds(), state);
        faces.push_back(canvas.Pixel(bounds.right / 8, bounds.bottom - 4));
        // The rounded corner shows the form's colour.
        EXPECT_EQ(canvas.Pixel(0, 0), RGB(0xC7, 0xD8, 0xED));
    }
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = i + 1; j < faces.size(); ++j)
            EXPECT_NE(faces[i], faces[j]) << "states " << i << " and " << j;
}

TEST_F(MainWindow, KeyboardMovesBetweenItemsAndTheButtonAndEscCloses) {
    SetDword(0);
    TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOW);
    if (!test::TakeForeground(form.hwnd()))
        GTEST_SKIP() << test::ForegroundRefused;
    Pump();
    const auto press = [&form](WPARAM key) {
        MSG message{GetFocus(), WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_TRUE(IsDialogMessageW(form.hwnd(), &message));
        Pump();
    };
    SetFocus(form.RGMenu.Item(0).hwnd());
    press(VK_DOWN);
    EXPECT_EQ(GetFocus(), form.RGMenu.Item(1).hwnd());
    EXPECT_EQ(form.RGMenu.ItemIndex(), 1);
    press(VK_TAB);
    EXPECT_EQ(GetFocus(), form.btnAppliquer.hwnd());
    // Back into the group at the checked item.
    press(VK_TAB);
    EXPECT_EQ(GetFocus(), form.RGMenu.Item(1).hwnd());
    press(VK_ESCAPE);
    EXPECT_FALSE(IsWindow(form.hwnd()));
}

class ContrastTheme : public MainWindow {
protected:
    // SetSysColors repaints every window of the desktop in the scheme's colours.
    void SetUp() override {
        MainWindow::SetUp();
        if (!test::DesktopChangesAllowed())
            GTEST_SKIP() << test::DesktopChangesRefused;
        // Away from where the window opens, so that Apply is not hot.
        pointer_.emplace();
        test::PointerKept::MoveAway();
    }
    void TearDown() override {
        contrastOn = false;
        pointer_.reset();
        MainWindow::TearDown();
    }

private:
    std::optional<test::PointerKept> pointer_;
};

TEST_F(ContrastTheme, EveryColourComesFromTheSystem) {
    SetDword(1);
    for (const test::ContrastScheme& scheme : {HighContrastBlack, HighContrastWhite}) {
        SCOPED_TRACE(scheme.name);
        const SystemColours colours(scheme);
        const test::PutBackOnStop onStop([&colours] { colours.PutBack(); });
        contrastOn = true;
        FormSystem system = SafeSystem();
        system.highContrast = TestContrast;
        TFichePrincipale form(false, system);
        form.Show(SW_SHOWNOACTIVATE);
        const HWND window = form.hwnd();
        RECT client;
        GetClientRect(window, &client);
        const Canvas screen(client.right, client.bottom);
        Snapshot(window, screen);

        // The form, and what the group box and the radio buttons draw their text with.
        const RECT item = ClientRectIn(form.RGMenu.Item(0).hwnd(), window);
        EXPECT_EQ(screen.Pixel(client.right / 2, item.top - 2), scheme.window);
        const Canvas probe(4, 4);
        EXPECT_EQ(SendMessageW(window, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(probe.dc()),
                               reinterpret_cast<LPARAM>(form.RGMenu.Item(0).hwnd())),
                  reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
        EXPECT_EQ(GetTextColor(probe.dc()), scheme.windowText);
        // The unchecked item's text: in the scheme's colour as the window hands it, unless a
        // visual style draws it in its own (Windows under a pretended contrast theme).
        const COLORREF itemText =
            ThemeTextColour(form.RGMenu.Item(0).hwnd(), BP_RADIOBUTTON, RBS_UNCHECKEDNORMAL)
                .value_or(scheme.windowText);
        EXPECT_GT(CountColour(screen, item, itemText), 10);
        EXPECT_EQ(CountColour(screen, item, RGB(0xC7, 0xD8, 0xED)), 0);

        // The button: a plain face in the button colours, its caption in the button text.
        const RECT button = ClientRectIn(form.btnAppliquer.hwnd(), window);
        EXPECT_EQ(screen.Pixel(button.left + 3, button.bottom - 4), scheme.face);
        EXPECT_EQ(screen.Pixel(button.right - 3, button.top + 3), scheme.face);
        EXPECT_GT(CountColour(screen, button, scheme.faceText), 20);

        // The bar: flat, its text and lines in the button text colour.
        const RECT bar = ClientRectIn(form.StatusBar.hwnd(), window);
        EXPECT_EQ(screen.Pixel(bar.right - 5, bar.top + 2), scheme.face);
        EXPECT_EQ(screen.Pixel(bar.right - 5, bar.bottom - 2), scheme.face);
        EXPECT_EQ(screen.Pixel(bar.right - 5, bar.top), scheme.faceText);
        const int separator = form.StatusBar.PanelWidth(0) - 1;
        EXPECT_EQ(screen.Pixel(separator, (bar.top + bar.bottom) / 2), scheme.faceText);
        EXPECT_GT(
            CountColour(screen, {bar.left, bar.top + 1, separator, bar.bottom}, scheme.faceText),
            10);

        // Hot and pressed in the highlight colours; disabled in the grey text colour.
        RECT bounds;
        GetClientRect(form.btnAppliquer.hwnd(), &bounds);
        const struct {
            const char* name;
            ui::GlowButtonState state;
            COLORREF face, text;
        } states[] = {{"hot", {.hot = true}, scheme.highlight, scheme.highlightText},
                      {"pressed", {.pressed = true}, scheme.highlight, scheme.highlightText},
                      {"disabled", {.disabled = true}, scheme.face, scheme.grayText}};
        for (const auto& state : states) {
            SCOPED_TRACE(state.name);
            const Canvas canvas(bounds.right, bounds.bottom);
            form.btnAppliquer.Paint(canvas.dc(), canvas.Bounds(), state.state);
            EXPECT_EQ(canvas.Pixel(3, bounds.bottom - 4), state.face);
            EXPECT_GT(CountColour(canvas, canvas.Bounds(), state.text), 20);
        }
    }
}

TEST_F(ContrastTheme, SwitchesWhileTheWindowIsOpen) {
    SetDword(1);
    const SystemColours colours(HighContrastBlack);
    const test::PutBackOnStop onStop([&colours] { colours.PutBack(); });
    FormSystem system = SafeSystem();
    system.highContrast = TestContrast;
    TFichePrincipale form(false, system);
    form.Show(SW_SHOWNOACTIVATE);
    const HWND window = form.hwnd();
    RECT client;
    GetClientRect(window, &client);
    const RECT button = ClientRectIn(form.btnAppliquer.hwnd(), window);
    const RECT bar = ClientRectIn(form.StatusBar.hwnd(), window);
    const auto colours3 = [&] {
        const Canvas screen(client.right, client.bottom);
        Snapshot(window, screen);
        return std::array{screen.Pixel(client.right / 2, 8),
                          screen.Pixel(button.left + 3, button.bottom - 4),
                          screen.Pixel(bar.right - 5, bar.bottom - 2)};
    };
    const auto designed = colours3();
    EXPECT_EQ(designed[0], RGB(0xC7, 0xD8, 0xED));
    EXPECT_NE(designed[1], HighContrastBlack.face);

    // Any of the three ways Windows tells a running program.
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
    } notices[] = {{"setting", WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST},
                   {"colours", WM_SYSCOLORCHANGE, 0},
                   {"theme", WM_THEMECHANGED, 0}};
    for (const auto& notice : notices) {
        SCOPED_TRACE(notice.name);
        contrastOn = true;
        SendMessageW(window, notice.message, notice.wParam, 0);
        EXPECT_EQ(colours3(), (std::array{HighContrastBlack.window, HighContrastBlack.face,
                                          HighContrastBlack.face}));
        contrastOn = false;
        SendMessageW(window, notice.message, notice.wParam, 0);
        EXPECT_EQ(colours3(), designed);
    }
}

TEST_F(MainWindow, ReturnOrSpaceOnTheFocusedApplyPressesIt) {
    for (const WORD key : {VK_RETURN, VK_SPACE}) {
        SCOPED_TRACE(key == VK_RETURN ? "return" : "space");
        SetDword(0);
        TFichePrincipale form(false, SafeSystem());
        form.Show(SW_SHOW);
        if (!test::TakeForeground(form.hwnd()))
            GTEST_SKIP() << test::ForegroundRefused;
        SetFocus(form.RGMenu.Item(0).hwnd());
        PumpDialog(form.hwnd());
        PressKey(VK_DOWN); // picks the Start menu
        const HWND item = form.RGMenu.Item(1).hwnd();
        PumpDialogUntil(form.hwnd(), [item] { return GetFocus() == item; });
        ASSERT_EQ(GetFocus(), item);
        // Elsewhere the key does nothing: there is no default button.
        if (key == VK_RETURN) {
            PressKey(key);
            PumpDialog(form.hwnd(), 100);
            EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{0, 0, 0, 0}));
        }
        PressKey(VK_TAB);
        const HWND button = form.btnAppliquer.hwnd();
        PumpDialogUntil(form.hwnd(), [button] { return GetFocus() == button; });
        ASSERT_EQ(GetFocus(), button);
        PressKey(key);
        const auto stored = std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{1, 0, 0, 0});
        PumpDialogUntil(form.hwnd(), [&] { return StoredValue() == stored; });
        EXPECT_EQ(StoredValue(), stored);
        EXPECT_TRUE(IsWindow(form.hwnd()));
    }
}

LRESULT CALLBACK CountApplyClicks(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR counter) {
    if (message == WM_COMMAND && wParam == MAKEWPARAM(IDC_BTN_APPLIQUER, BN_CLICKED))
        ++*reinterpret_cast<int*>(counter);
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

TEST_F(MainWindow, KeysPressNothingInTheUnavailableState) {
    TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOW);
    if (!test::TakeForeground(form.hwnd()))
        GTEST_SKIP() << test::ForegroundRefused;
    PumpDialog(form.hwnd());
    ExpectState(form, -1);
    // Every press of Apply the form hears of, whether or not it would then act on it.
    int clicks = 0;
    ASSERT_TRUE(
        SetWindowSubclass(form.hwnd(), CountApplyClicks, 1, reinterpret_cast<DWORD_PTR>(&clicks)));
    for (const WORD key : {VK_TAB, VK_RETURN, VK_SPACE, VK_TAB, VK_RETURN, VK_SPACE}) {
        PressKey(key);
        PumpDialog(form.hwnd(), 50);
        EXPECT_NE(GetFocus(), form.btnAppliquer.hwnd());
    }
    // Even told directly, the disabled button does not act on Return, which it handles itself.
    SendMessageW(form.btnAppliquer.hwnd(), WM_KEYDOWN, VK_RETURN, 1);
    PumpDialog(form.hwnd());
    EXPECT_EQ(clicks, 0);
    RemoveWindowSubclass(form.hwnd(), CountApplyClicks, 1);
    EXPECT_FALSE(AdvancedKeyExists());
    EXPECT_TRUE(IsWindow(form.hwnd()));
}

class Apply : public MainWindow {
protected:
    static void Click(HWND control) {
        SendMessageW(control, BM_CLICK, 0, 0);
        Pump();
    }
};

TEST_F(Apply, WritesTheChoiceAndEndsEveryExplorer) {
    SetDword(0);
    std::vector<SleeperProcess> shells;
    shells.emplace_back(test::MakeTempFolder(L"shell1"), L"explorer.exe");
    shells.emplace_back(test::MakeTempFolder(L"shell2"), L"EXPLORER.EXE");
    const SleeperProcess bystander(test::MakeTempFolder(L"shell3"), L"explorer.exe.bak");
    const test::StandIns standIns({shells[0].Id(), shells[1].Id()});

    TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOW);
    Pump();
    Click(form.RGMenu.Item(1).hwnd());
    ASSERT_EQ(form.RGMenu.ItemIndex(), 1);
    Click(form.btnAppliquer.hwnd());

    EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{1, 0, 0, 0}));
    for (const SleeperProcess& shell : shells)
        EXPECT_EQ(shell.WaitForExit(5000), DWORD{0});
    EXPECT_EQ(bystander.WaitForExit(0), std::nullopt);
    // Both were asked for; any other explorer.exe (Wine's desktop, a real shell) was refused.
    for (const SleeperProcess& shell : shells)
        EXPECT_NE(std::find(standIns.Attempted().begin(), standIns.Attempted().end(), shell.Id()),
                  standIns.Attempted().end());
    // Windows NT restarts its shell itself: nothing is started here.
    ASSERT_EQ(Win32Platform(), DWORD{VER_PLATFORM_WIN32_NT});
    EXPECT_TRUE(standIns.Started().empty());
    EXPECT_TRUE(standIns.Messages().empty());
    // The window stays as it was, ready for another Apply.
    ExpectState(form, 1);
}

TEST_F(Apply, DoesNothingWithoutAChoice) {
    const SleeperProcess shell(test::MakeTempFolder(L"idle"), L"explorer.exe");
    const test::StandIns standIns({shell.Id()});
    // Without the key a write would fail anyway; a value of the wrong type is where a click that
    // got through would store a choice no one made and end the shell.
    for (const bool withKey : {false, true}) {
        SCOPED_TRACE(withKey ? "a text value" : "no key");
        const std::vector<BYTE> text{'1', 0, 0, 0};
        if (withKey)
            SetValue(REG_SZ, text);
        TFichePrincipale form(false, SafeSystem());
        ExpectState(form, -1);
        form.btnAppliquerClick();
        if (withKey)
            EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_SZ}, text));
        else
            EXPECT_FALSE(AdvancedKeyExists());
        EXPECT_TRUE(standIns.Attempted().empty());
        EXPECT_TRUE(standIns.Messages().empty());
    }
    EXPECT_EQ(shell.WaitForExit(200), std::nullopt);
}

// What was stored when Apply ended its first shell, and how many it ended.
std::optional<DWORD> storedAtFirstEnd;
int endsSeen = 0;
BOOL RecordStoredThenTerminate(DWORD processId) noexcept {
    if (endsSeen++ == 0) {
        DWORD value = 0;
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, test::AdvancedKey, test::StartMenuValue,
                         RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
            storedAtFirstEnd = value;
    }
    return test::StandIns::Terminate(processId);
}

TEST_F(Apply, StoresTheChoiceBeforeTheFirstShellEnds) {
    // On NT, Windows brings the shell back at once: a shell that came back before the choice
    // was stored would read the old one, and the switch would silently not happen.
    SetDword(0);
    const SleeperProcess shell(test::MakeTempFolder(L"first-shell"), L"explorer.exe");
    const test::StandIns standIns({shell.Id()});
    storedAtFirstEnd.reset();
    endsSeen = 0;
    FormSystem system = SafeSystem();
    system.terminate = RecordStoredThenTerminate;
    TFichePrincipale form(false, system);
    form.Show(SW_SHOWNOACTIVATE);
    Pump();
    Click(form.RGMenu.Item(1).hwnd());
    Click(form.btnAppliquer.hwnd());
    EXPECT_GE(endsSeen, 1);
    EXPECT_EQ(storedAtFirstEnd, DWORD{1});
    EXPECT_EQ(shell.WaitForExit(5000), DWORD{0});
}

TEST_F(MainWindow, AHeldReturnPressesApplyOnce) {
    // A held key repeats: each repeat is a WM_KEYDOWN with bit 30 of lParam set (the key was
    // already down). Another press would end the shell that is coming back.
    SetDword(0);
    TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOWNOACTIVATE);
    Pump();
    SendMessageW(form.RGMenu.Item(1).hwnd(), BM_CLICK, 0, 0);
    SetFocus(form.btnAppliquer.hwnd());
    PumpDialog(form.hwnd());
    ASSERT_EQ(GetFocus(), form.btnAppliquer.hwnd());
    // The keyboard's messages, posted to the focused button (never to another program) and
    // handled through the dialog loop as the program handles them.
    const LPARAM scanCode = static_cast<LPARAM>(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC)) << 16;
    constexpr LPARAM wasDown = 1 << 30;
    constexpr LPARAM released = LPARAM{1} << 31;
    const auto key = [&](UINT message, LPARAM flags) {
        PostMessageW(form.btnAppliquer.hwnd(), message, VK_RETURN, 1 | scanCode | flags);
        PumpDialog(form.hwnd());
    };
    const std::pair stored1{DWORD{REG_DWORD}, std::vector<BYTE>{1, 0, 0, 0}};
    const std::pair stored0{DWORD{REG_DWORD}, std::vector<BYTE>{0, 0, 0, 0}};

    key(WM_KEYDOWN, 0);
    EXPECT_EQ(StoredValue(), stored1);
    // Put back, so that another press would show.
    SetDword(0);
    for (int repeat = 0; repeat < 5; ++repeat)
        key(WM_KEYDOWN, wasDown);
    key(WM_KEYUP, wasDown | released);
    EXPECT_EQ(StoredValue(), stored0);
    // Released and pressed again, it is a new press.
    key(WM_KEYDOWN, 0);
    key(WM_KEYUP, wasDown | released);
    EXPECT_EQ(StoredValue(), stored1);
}

// Outcomes of the terminations Apply asks for, in order, as the test chooses them: the stand-in
// ends nothing. And what Apply starts.
std::vector<BOOL> chosenOutcomes;
size_t terminations = 0;
BOOL ChosenOutcome(DWORD) noexcept {
    const size_t call = terminations++;
    return call < chosenOutcomes.size() ? chosenOutcomes[call] : FALSE;
}
struct Started {
    std::wstring application, commandLine;
    bool wait;
};
std::vector<Started> started;
bool RecordStart(const std::wstring& application, const std::wstring& commandLine, bool wait) {
    started.push_back({application, commandLine, wait});
    return true;
}

// A safe system on `platform` whose terminations answer `outcomes` in order and whose starts
// are recorded, both counted from now.
FormSystem ScriptedSystem(DWORD platform, const std::vector<BOOL>& outcomes) {
    chosenOutcomes = outcomes;
    terminations = 0;
    started.clear();
    FormSystem system = SafeSystem();
    system.terminate = ChosenOutcome;
    system.run = RecordStart;
    system.platform = platform;
    return system;
}

TEST_F(Apply, OutsideNtStartsTheShellFromTheWindowsDirectoryOnlyAfterALastEndThatSucceeded) {
    SetDword(0);
    // At least two processes for Apply to end (and Wine's desktop or the real shell besides):
    // the terminator only answers, so none of them ends.
    const SleeperProcess one(test::MakeTempFolder(L"shell-one"), L"explorer.exe");
    const SleeperProcess two(test::MakeTempFolder(L"shell-two"), L"explorer.exe");
    wchar_t windows[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    std::wstring shell(windows, length);
    if (!shell.ends_with(L'\\'))
        shell += L'\\';
    shell += L"explorer.exe";

    const auto press = [](DWORD platform, const std::vector<BOOL>& outcomes) {
        TFichePrincipale form(false, ScriptedSystem(platform, outcomes));
        form.Show(SW_SHOWNOACTIVATE);
        Pump();
        Click(form.RGMenu.Item(1).hwnd());
        Click(form.btnAppliquer.hwnd());
    };
    // How many terminations one press asks for: every one failing, nothing starts. On a real
    // desktop the user's own explorer.exe processes count too, and one may come or go between
    // two presses: a press that asked for another number is made again, counted afresh.
    const auto countTerminations = [&press] {
        press(VER_PLATFORM_WIN32_WINDOWS, {});
        EXPECT_TRUE(started.empty());
        return terminations;
    };
    size_t count = countTerminations();
    ASSERT_GE(count, 2u);

    const struct {
        const char* name;
        DWORD platform;
        BOOL earlier, last;
        bool starts;
    } cases[] = {
        {"9x, every end succeeds", VER_PLATFORM_WIN32_WINDOWS, TRUE, TRUE, true},
        {"9x, only the last succeeds", VER_PLATFORM_WIN32_WINDOWS, FALSE, TRUE, true},
        {"9x, the last fails", VER_PLATFORM_WIN32_WINDOWS, TRUE, FALSE, false},
        {"9x, every end fails", VER_PLATFORM_WIN32_WINDOWS, FALSE, FALSE, false},
        {"NT, every end succeeds", VER_PLATFORM_WIN32_NT, TRUE, TRUE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0)
                count = countTerminations();
            std::vector<BOOL> outcomes(count, c.earlier);
            outcomes.back() = c.last;
            press(c.platform, outcomes);
            if (terminations == count)
                break;
        }
        ASSERT_EQ(terminations, count) << "the shells came and went at every press";
        if (!c.starts) {
            EXPECT_TRUE(started.empty());
            continue;
        }
        // Once, by its full path: never what the search path would find first.
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].application, shell);
        EXPECT_EQ(started[0].commandLine, L"explorer.exe");
        EXPECT_FALSE(started[0].wait);
    }
    started.clear();
}

// The domain controller the test's lookup names; none: the lookup fails, as in a workgroup.
std::optional<std::wstring> domainController;
DWORD LookUpTestDomainController(const std::wstring&, std::wstring& text) {
    if (!domainController)
        return NERR_DCNotFound;
    text = *domainController;
    return ERROR_SUCCESS;
}

TEST_F(MainWindow, IdentityBarShowsTheDomainControllerWithoutItsBackslashes) {
    // Wine has no domain: the lookup is the test's.
    const struct {
        const char* name;
        std::optional<std::wstring> answer;
        std::wstring shown;
    } cases[] = {
        {"a server name", L"\\\\DC1", L"DC1"},
        {"two characters", L"\\\\", L"\\\\"},
        {"no domain controller, after one was found", std::nullopt, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        domainController = c.answer;
        FormSystem system = SafeSystem();
        system.domainController = LookUpTestDomainController;
        const TFichePrincipale form(false, system);
        EXPECT_EQ(PanelText(form.StatusBar.hwnd(), 2), c.shown);
        EXPECT_EQ(form.StatusBar.Hint(), UserName + L" : " + ComputerName + L" : " + c.shown);
        EXPECT_EQ(DCName, c.shown);
    }
    domainController.reset();
}

// A key's security descriptor, its access list only; empty when it cannot be read.
std::vector<BYTE> KeySecurity(HKEY key) {
    DWORD size = 0;
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> security(size);
    if (size == 0 ||
        RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, security.data(), &size) != ERROR_SUCCESS)
        return {};
    return security;
}

// A key's access list as SDDL text.
std::wstring KeyDacl(HKEY key) {
    std::vector<BYTE> security = KeySecurity(key);
    LPWSTR text = nullptr;
    if (security.empty() ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(
            security.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return L"(unreadable)";
    const ui::OwnedLocal owned(text);
    return text;
}

// The Advanced key with its access narrowed for everyone, as a locked-down profile has it. Its
// own security comes back when this goes, on every path, before the scratch key is deleted.
class LockedDownKey {
public:
    explicit LockedDownKey(const wchar_t* dacl) {
        // Opened before the lock: the handle keeps the right to put the security back.
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, test::AdvancedKey, 0, READ_CONTROL | WRITE_DAC,
                          &opened) != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot open the key's security";
            return;
        }
        key_.reset(opened);
        original_ = KeySecurity(key_.get());
        PSECURITY_DESCRIPTOR narrowed = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl, SDDL_REVISION_1, &narrowed,
                                                                  nullptr)) {
            ADD_FAILURE() << "bad SDDL";
            return;
        }
        const ui::OwnedLocal owned(narrowed);
        EXPECT_EQ(RegSetKeySecurity(key_.get(), DACL_SECURITY_INFORMATION, narrowed),
                  ERROR_SUCCESS);
    }
    LockedDownKey(const LockedDownKey&) = delete;
    LockedDownKey& operator=(const LockedDownKey&) = delete;
    ~LockedDownKey() {
        if (key_ && !original_.empty())
            RegSetKeySecurity(key_.get(), DACL_SECURITY_INFORMATION, original_.data());
    }
    [[nodiscard]] HKEY Key() const noexcept { return key_.get(); }

private:
    ui::OwnedKey key_;
    std::vector<BYTE> original_;
};

// Access lists that let everyone read the key and nobody write to it.
const struct {
    const char* name;
    const wchar_t* dacl;
} ReadOnlyLocks[] = {
    {"KEY_READ", L"D:P(A;;KR;;;WD)"},
    {"KEY_QUERY_VALUE", L"D:P(A;;0x1;;;WD)"},
};

TEST_F(MainWindow, ShowsTheSettingOfAKeyItMayOnlyReadAndChangesNothing) {
    for (const auto& lock : ReadOnlyLocks) {
        SCOPED_TRACE(lock.name);
        SetDword(1);
        const LockedDownKey locked(lock.dacl);
        const std::wstring dacl = KeyDacl(locked.Key());
        // The lock holds: an open for writing is refused.
        HKEY opened = nullptr;
        const LONG writable =
            RegOpenKeyExW(HKEY_CURRENT_USER, test::AdvancedKey, 0, KEY_SET_VALUE, &opened);
        const ui::OwnedKey owned(writable == ERROR_SUCCESS ? opened : nullptr);
        ASSERT_EQ(writable, ERROR_ACCESS_DENIED);
        {
            const TFichePrincipale form(false, SafeSystem());
            Pump();
            ExpectState(form, 1);
        }
        EXPECT_EQ(KeyDacl(locked.Key()), dacl);
        EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{1, 0, 0, 0}));
    }
}

// Return on whatever has the focus, handled as the program's loop handles it.
void PressReturnOnTheFocus(HWND form) {
    const LPARAM scanCode = static_cast<LPARAM>(MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 1 | scanCode);
    PostMessageW(GetFocus(), WM_KEYUP, VK_RETURN, 1 | scanCode | LPARAM{1} << 30 | LPARAM{1} << 31);
    PumpDialog(form);
}

TEST_F(Apply, AChoiceThatCannotBeStoredEndsNothingAndSaysWhy) {
    // A failed write used to end the shell anyway: the user lost their folder windows and
    // taskbar, the setting stayed, and the restart looked like success.
    const std::wstring sentence =
        ExpectFrench() ? L"Le choix n'a pas pu \u00EAtre enregistr\u00E9 ; Explorer n'a pas "
                         L"\u00E9t\u00E9 red\u00E9marr\u00E9."
                       : L"The choice could not be saved, so Explorer was not restarted.";
    const std::wstring windowsText = SystemErrorText(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(windowsText.empty());
    const std::wstring folder = test::MakeTempFolder(L"refused");
    for (const auto& lock : ReadOnlyLocks) {
        SCOPED_TRACE(lock.name);
        SetDword(0);
        const SleeperProcess shell(folder, L"explorer.exe");
        test::StandIns standIns({shell.Id()});
        TFichePrincipale form(false, SafeSystem());
        form.Show(SW_SHOWNOACTIVATE);
        Pump();
        Click(form.RGMenu.Item(1).hwnd());
        SetFocus(form.RGMenu.Item(1).hwnd());
        {
            const LockedDownKey locked(lock.dacl);
            // Pressed once while the focus is elsewhere (a real box takes it away), then again
            // with Return where the focus went back.
            ASSERT_EQ(GetFocus(), form.RGMenu.Item(1).hwnd());
            form.btnAppliquerClick();
            EXPECT_EQ(GetFocus(), form.btnAppliquer.hwnd());
            PressReturnOnTheFocus(form.hwnd());
            EXPECT_EQ(GetFocus(), form.btnAppliquer.hwnd());

            EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{0, 0, 0, 0}));
            // No shell was even asked to end, and nothing started.
            EXPECT_TRUE(standIns.Attempted().empty());
            EXPECT_EQ(shell.WaitForExit(200), std::nullopt);
            EXPECT_TRUE(standIns.Started().empty());
            EXPECT_EQ(standIns.Messages().size(), 2u);
            for (const test::ShownMessage& message : standIns.Messages()) {
                EXPECT_EQ(message.owner, form.hwnd());
                EXPECT_EQ(message.caption, L"Velnor Brimstad");
                EXPECT_EQ(message.type, UINT{MB_OK | MB_ICONWARNING});
                EXPECT_EQ(message.text, sentence + L"\n\n" + windowsText);
            }
            // The window is as it was: the choice still picked, Apply ready.
            ExpectState(form, 1);
        }
        // Once the key may be written, the same press stores the choice and ends the shell.
        PressReturnOnTheFocus(form.hwnd());
        EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{1, 0, 0, 0}));
        EXPECT_EQ(shell.WaitForExit(5000), DWORD{0});
        EXPECT_EQ(standIns.Messages().size(), 2u);
    }
}

TEST_F(Apply, OutsideNtARefusedWriteStartsNothing) {
    // Every end answers success, so a press that went on would start the shell again.
    SetDword(0);
    const SleeperProcess shell(test::MakeTempFolder(L"refused-9x"), L"explorer.exe");
    const test::StandIns standIns;
    TFichePrincipale form(false,
                          ScriptedSystem(VER_PLATFORM_WIN32_WINDOWS, std::vector<BOOL>(64, TRUE)));
    form.Show(SW_SHOWNOACTIVATE);
    Pump();
    Click(form.RGMenu.Item(1).hwnd());
    {
        const LockedDownKey locked(ReadOnlyLocks[0].dacl);
        Click(form.btnAppliquer.hwnd());
        EXPECT_EQ(terminations, 0u);
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(standIns.Messages().size(), 1u);
    }
    // Once the key may be written, the shell is ended and started again as before.
    Click(form.btnAppliquer.hwnd());
    EXPECT_GE(terminations, 1u);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(standIns.Messages().size(), 1u);
    started.clear();
}

TEST_F(Apply, StoresIntoAKeyThatGrantsOnlyQueryingAndSettingValues) {
    SetDword(0);
    const LockedDownKey locked(L"D:P(A;;0x3;;;WD)"); // KEY_QUERY_VALUE | KEY_SET_VALUE
    // Narrower than full control: an open for all access is refused.
    HKEY opened = nullptr;
    const LONG full =
        RegOpenKeyExW(HKEY_CURRENT_USER, test::AdvancedKey, 0, KEY_ALL_ACCESS, &opened);
    const ui::OwnedKey owned(full == ERROR_SUCCESS ? opened : nullptr);
    ASSERT_EQ(full, ERROR_ACCESS_DENIED);

    const SleeperProcess shell(test::MakeTempFolder(L"set-value"), L"explorer.exe");
    const test::StandIns standIns({shell.Id()});
    TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOWNOACTIVATE);
    Pump();
    Click(form.RGMenu.Item(1).hwnd());
    Click(form.btnAppliquer.hwnd());
    EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(shell.WaitForExit(5000), DWORD{0});
    EXPECT_TRUE(standIns.Messages().empty());
}

TEST_F(Apply, EndingShellsLeavesTheHandleCountFlat) {
    SetDword(0);
    test::StandIns standIns;
    TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOWNOACTIVATE);
    Pump();
    Click(form.RGMenu.Item(1).hwnd());
    // Each press ends a real stand-in through the real termination. Each is a copy of its own:
    // a file just ended may still be held for a moment (by the system, or an antivirus), and a
    // copy over it then fails.
    const auto press = [&] {
        const SleeperProcess shell(test::MakeTempFolder(L"handles"), L"explorer.exe");
        standIns.Allow(shell.Id());
        Click(form.btnAppliquer.hwnd());
        EXPECT_EQ(shell.WaitForExit(30000), DWORD{0});
    };
    // The first press makes what the system keeps for the rest of the process.
    press();
    const DWORD before = OpenHandleCount();
    ASSERT_GT(before, 0u);
    for (int i = 0; i < 50; ++i)
        press();
    // A handle kept per ended shell would show as 50 more. The few allowed are the system's
    // own: on Windows, its thread pool may open a handle or two while the test runs.
    EXPECT_LE(OpenHandleCount(), before + 5);
}

TEST_F(MainWindow, PaintingLeavesTheGdiObjectCountFlat) {
    SetDword(1);
    const TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOWNOACTIVATE);
    Pump();
    RECT button;
    GetClientRect(form.btnAppliquer.hwnd(), &button);
    RECT bar;
    GetClientRect(form.StatusBar.hwnd(), &bar);
    const Canvas buttonCanvas(button.right, button.bottom);
    const Canvas barCanvas(bar.right, bar.bottom);
    const ui::GlowButtonState states[] = {{}, {.hot = true}, {.pressed = true}, {.disabled = true}};
    // On the screen, through the button's WM_DRAWITEM and the bar's WM_PAINT, and in memory in
    // each of the button's looks.
    const auto paint = [&](int i) {
        for (const HWND control : {form.btnAppliquer.hwnd(), form.StatusBar.hwnd()})
            RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        form.btnAppliquer.Paint(buttonCanvas.dc(), buttonCanvas.Bounds(), states[i % 4]);
        form.StatusBar.Paint(barCanvas.dc(), barCanvas.Bounds());
    };
    // The first paints make what the system keeps for the rest of the process.
    for (int i = 0; i < 8; ++i)
        paint(i);
    const DWORD before = GdiObjectCount();
    ASSERT_GT(before, 0u);
    for (int i = 0; i < 200; ++i)
        paint(i);
    // An object kept per paint would show as 200 more; the system may cache a few of its own.
    EXPECT_LE(GdiObjectCount(), before + 5);
}

} // namespace
