// What the window tests' stand-ins would hide: the form as the program makes it, reaching the
// system itself, or refused by it; a shell that lets itself be ended and nothing more; the DPI
// lookups of older Windows and the modules they load; and the fonts a DPI change replaces, as
// painted.
#include "WindowTestSupport.h"
#include "Utils.h"
#include "ui/Dpi.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test::Canvas;
using test::MainWindow;
using test::Pump;
using test::SafeSystem;
using test::SleeperProcess;

// --- The program's own system --------------------------------------------------------------

// Made as wWinMain makes it, the form reaches the system's own functions: a default left empty
// or pointing elsewhere would pass every test that hands the form stand-ins. The binding names
// every member of FormSystem, so a member added there stops this file from compiling until it
// is checked here too. Nothing is pressed, and no box shown: the real Apply would end the
// desktop's shell.
TEST_F(MainWindow, AsTheProgramMakesItTheFormAsksTheSystemItself) {
    SetDword(1);
    {
        const TFichePrincipale FichePrincipale(true);
        const auto& [highContrast, domainController, terminate, platform, run, messageBox] =
            FichePrincipale.System();
        EXPECT_EQ(highContrast, &ui::SystemHighContrast);
        EXPECT_EQ(domainController, &GetDomainControllerName);
        EXPECT_EQ(terminate, &TerminateProcessById);
        EXPECT_EQ(platform, Win32Platform());
        EXPECT_EQ(run, &RunCommandLine);
        EXPECT_EQ(messageBox, &MessageBoxW);

        // The harmless ones answer as the system does.
        ASSERT_NE(highContrast, nullptr);
        EXPECT_EQ(highContrast(), ui::SystemHighContrast());
        ASSERT_NE(domainController, nullptr);
        std::wstring viaForm = L"unchanged";
        std::wstring direct = L"unchanged";
        EXPECT_EQ(domainController(L"", viaForm), GetDomainControllerName(L"", direct));
        EXPECT_EQ(viaForm, direct);
        ExpectState(FichePrincipale, 1);
    }
    // A main form ends the message loop when it goes.
    MSG quit{};
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Windows may refuse to make the window (a desktop heap used up, a hook that vetoes it): the
// program then ends with an error, where its message loop would wait for ever, unseen, for a
// window that will never close.
HHOOK vetoHook = nullptr;
LRESULT CALLBACK VetoTopLevelWindows(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        if (!(create->lpcs->style & WS_CHILD))
            return 1;
    }
    return CallNextHookEx(vetoHook, code, wParam, lParam);
}

void CALLBACK QuitWaiting(HWND, UINT, UINT_PTR, DWORD) {
    PostQuitMessage(99);
}

TEST_F(MainWindow, AWindowWindowsRefusesToMakeEndsTheProgram) {
    SetDword(1);
    vetoHook = SetWindowsHookExW(WH_CBT, VetoTopLevelWindows, nullptr, GetCurrentThreadId());
    ASSERT_NE(vetoHook, nullptr);
    const TFichePrincipale form(true);
    UnhookWindowsHookEx(vetoHook);
    ASSERT_EQ(form.hwnd(), nullptr);
    form.Show(SW_SHOWNORMAL);
    // Should the loop wait after all, this ends it, with another code.
    const UINT_PTR timer = SetTimer(nullptr, 0, 2000, QuitWaiting);
    EXPECT_EQ(ui::RunMessageLoop(form.hwnd()), 1);
    KillTimer(nullptr, timer);
}

// --- Least privilege -----------------------------------------------------------------------

// Apply asks for the right to end a shell and no other: a shell whose access list grants the
// user nothing more (a service's, another session's, a hardened one's) is still ended.
TEST_F(MainWindow, ApplyEndsAShellThatGrantsOnlyTermination) {
    SetDword(0);
    const SleeperProcess shell(test::MakeTempFolder(L"locked-shell"), L"explorer.exe", L"60000",
                               L"sleeper.exe", PROCESS_TERMINATE | SYNCHRONIZE);
    ASSERT_TRUE(shell.Started());
    {
        // The lock holds: asking for any more is refused.
        const ui::OwnedHandle more(
            OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shell.Id()));
        const DWORD error = GetLastError();
        ASSERT_FALSE(more) << "the access list does not hold";
        EXPECT_EQ(error, DWORD{ERROR_ACCESS_DENIED});
    }
    const test::StandIns standIns({shell.Id()});
    TFichePrincipale form(false, SafeSystem());
    Pump();
    SendMessageW(form.RGMenu.Item(1).hwnd(), BM_CLICK, 0, 0);
    SendMessageW(form.btnAppliquer.hwnd(), BM_CLICK, 0, 0);
    Pump();
    EXPECT_NE(std::find(standIns.Attempted().begin(), standIns.Attempted().end(), shell.Id()),
              standIns.Attempted().end());
    EXPECT_EQ(shell.WaitForExit(30000), DWORD{0});
}

// --- The DPI lookups of older Windows ------------------------------------------------------

// user32 as an older Windows has it: without the functions named here.
std::vector<std::string> missingFromUser32;
FARPROC OlderUser32(const char* name) noexcept {
    const bool missing = std::find(missingFromUser32.begin(), missingFromUser32.end(), name) !=
                         missingFromUser32.end();
    return missing ? nullptr : ui::User32Function(name);
}

// shcore's loader, counted.
int shcoreLoads = 0;
decltype(ui::DpiFunctions::dpiForMonitor) CountedShcoreLoad() noexcept {
    ++shcoreLoads;
    return ui::LoadDpiForMonitor();
}

// Only where a window cannot say its DPI is the monitor asked, and only there is shcore loaded.
TEST(DpiLookup, LoadsShcoreOnlyWhereGetDpiForWindowIsMissing) {
    if (!ui::User32Function("GetDpiForWindow"))
        GTEST_SKIP() << "this Windows has no GetDpiForWindow (it came with 10 1607)";
    const bool nonClientHere = ui::User32Function("EnableNonClientDpiScaling") != nullptr;
    const struct {
        const char* name;
        std::vector<std::string> missing;
        bool window, nonClient, monitor;
    } releases[] = {
        {"10 1607 and later", {}, true, nonClientHere, false},
        {"8.1, 10 before 1607",
         {"GetDpiForWindow", "EnableNonClientDpiScaling"},
         false,
         false,
         true},
        {"no GetDpiForWindow alone", {"GetDpiForWindow"}, false, nonClientHere, true},
        {"no EnableNonClientDpiScaling alone", {"EnableNonClientDpiScaling"}, true, false, false},
    };
    for (const auto& release : releases) {
        SCOPED_TRACE(release.name);
        missingFromUser32 = release.missing;
        shcoreLoads = 0;
        const ui::DpiFunctions found = ui::FindDpiFunctions({OlderUser32, CountedShcoreLoad});
        EXPECT_EQ(found.dpiForWindow != nullptr, release.window);
        EXPECT_EQ(found.enableNonClientDpiScaling != nullptr, release.nonClient);
        EXPECT_EQ(shcoreLoads, release.monitor ? 1 : 0);
        EXPECT_EQ(found.dpiForMonitor != nullptr, release.monitor);
        if (release.monitor) {
            EXPECT_EQ(found.dpiForMonitor, ui::LoadDpiForMonitor());
            EXPECT_NE(GetModuleHandleW(L"shcore.dll"), nullptr);
        }
    }
    missingFromUser32.clear();
}

// The DPI the test's window function and monitor function answer, and how often each is asked.
int windowAsked = 0;
int monitorAsked = 0;
UINT WINAPI WindowAt120(HWND) {
    ++windowAsked;
    return 120;
}
HRESULT WINAPI MonitorAt144(HMONITOR, MONITOR_DPI_TYPE, UINT* x, UINT* y) {
    ++monitorAsked;
    *x = *y = 144;
    return S_OK;
}

// Where both are there, the window's own answer wins and the monitor is never asked.
TEST_F(MainWindow, TheMonitorIsAskedOnlyWhereTheWindowCannotSayItsDpi) {
    const struct {
        const char* name;
        bool windowKnows;
        UINT dpi;
    } releases[] = {{"GetDpiForWindow there", true, 120}, {"GetDpiForWindow missing", false, 144}};
    for (const auto& release : releases) {
        SCOPED_TRACE(release.name);
        ui::DpiFunctions functions = test::BeforeWindows10Anniversary(MonitorAt144);
        if (release.windowKnows)
            functions.dpiForWindow = WindowAt120;
        const test::DpiFunctionsInUse inUse(functions);
        windowAsked = monitorAsked = 0;
        const TFichePrincipale form(false, SafeSystem());
        EXPECT_EQ(ui::WindowDpi(form.hwnd()), release.dpi);
        EXPECT_EQ(ui::WindowDpi(form.btnAppliquer.hwnd()), release.dpi);
        EXPECT_EQ(test::FontHeight(form.btnAppliquer.hwnd()), ui::Scale(-11, release.dpi));
        EXPECT_EQ(windowAsked > 0, release.windowKnows);
        EXPECT_EQ(monitorAsked > 0, !release.windowKnows);
    }
}

// Run by CTest in a process of its own: in a shared one, an earlier test may have loaded shcore.
class FreshProcess : public MainWindow {};

TEST_F(FreshProcess, AWindowThatCanSayItsDpiLoadsNoShcore) {
    if (!ui::User32Function("GetDpiForWindow"))
        GTEST_SKIP() << "this Windows has no GetDpiForWindow (it came with 10 1607)";
    if (GetModuleHandleW(L"shcore.dll"))
        GTEST_SKIP() << "shcore was loaded before this test: it tells only in a process of its own "
                        "(--gtest_filter=FreshProcess.*)";
    SetDword(1);
    const TFichePrincipale form(false, SafeSystem());
    form.Show(SW_SHOWNOACTIVATE);
    Pump();
    test::MoveToMonitorOf(form.hwnd(), 144);
    EXPECT_EQ(ui::WindowDpi(form.hwnd()), 144u);
    EXPECT_EQ(GetModuleHandleW(L"shcore.dll"), nullptr);
}

// --- Fonts across a DPI change -------------------------------------------------------------

// Windows asks the size at another DPI whenever the window is dragged near a monitor's edge,
// many times a move: each answer measures with a font of its own, which must go with it.
TEST_F(MainWindow, AskingItsSizeAtOtherDpisKeepsNoGdiObject) {
    SetDword(1);
    const TFichePrincipale form(false, SafeSystem());
    const auto ask = [&form](int times) {
        for (int i = 0; i < times; ++i) {
            SIZE size{};
            EXPECT_TRUE(SendMessageW(form.hwnd(), WM_GETDPISCALEDSIZE, i % 2 ? 144 : 120,
                                     reinterpret_cast<LPARAM>(&size)));
        }
    };
    // The first answers make what the system keeps for the rest of the process.
    ask(8);
    const DWORD before = test::GdiObjectCount();
    ASSERT_GT(before, 0u);
    ask(200);
    // A font kept per answer would show as 200 more.
    EXPECT_LE(test::GdiObjectCount(), before + 5);
}

// A painted control, pixel by pixel, and the height of the ink of its text.
struct Painted {
    int width = 0, height = 0;
    std::vector<COLORREF> pixels;
    // The rows holding dark pixels in the right half, where only the caption's text is.
    [[nodiscard]] int InkHeight() const {
        int top = height;
        int bottom = -1;
        for (int y = 0; y < height; ++y)
            for (int x = width / 2; x < width; ++x) {
                const COLORREF c = pixels[static_cast<size_t>(y * width + x)];
                if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 0x80) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        return bottom - top + 1;
    }
};

template <typename Control> Painted Paint(const Control& control) {
    RECT bounds;
    GetClientRect(control.hwnd(), &bounds);
    const Canvas canvas(bounds.right, bounds.bottom);
    if constexpr (std::is_same_v<Control, ui::GlowButton>)
        control.Paint(canvas.dc(), canvas.Bounds(), {});
    else
        control.Paint(canvas.dc(), canvas.Bounds());
    GdiFlush();
    Painted painted{bounds.right, bounds.bottom, {}};
    for (int y = 0; y < bounds.bottom; ++y)
        for (int x = 0; x < bounds.right; ++x)
            painted.pixels.push_back(canvas.Pixel(x, y));
    return painted;
}

std::string Describe(const Painted& moved, const Painted& opened) {
    std::ostringstream text;
    text << "moved: " << moved.width << "x" << moved.height << ", text " << moved.InkHeight()
         << " px high; opened there: " << opened.width << "x" << opened.height << ", text "
         << opened.InkHeight() << " px high";
    return text.str();
}

UINT openedDpi = 96;
HRESULT WINAPI MonitorAtOpenedDpi(HMONITOR, MONITOR_DPI_TYPE, UINT* x, UINT* y) {
    *x = *y = openedDpi;
    return S_OK;
}

// Moved to another DPI, Apply and the bar paint in the fonts made for it, pixel for pixel as a
// window opened there: not with the font they were made with, nor with a deleted one (a DC
// keeps its own font when the one selected is gone).
TEST_F(MainWindow, AfterADpiChangeApplyAndTheBarPaintAsOpenedThere) {
    SetDword(1);
    const TFichePrincipale moved(false, SafeSystem());
    const Painted buttonBefore = Paint(moved.btnAppliquer);
    for (const UINT dpi : {144u, 120u}) {
        SCOPED_TRACE(dpi);
        test::MoveToMonitorOf(moved.hwnd(), dpi);
        openedDpi = dpi;
        const test::DpiFunctionsInUse functions(
            test::BeforeWindows10Anniversary(MonitorAtOpenedDpi));
        const TFichePrincipale opened(false, SafeSystem());
        ASSERT_EQ(ui::WindowDpi(opened.hwnd()), dpi);
        ASSERT_EQ(ui::WindowDpi(moved.hwnd()), dpi);

        const Painted button = Paint(moved.btnAppliquer);
        const Painted openedButton = Paint(opened.btnAppliquer);
        EXPECT_GT(button.InkHeight(), buttonBefore.InkHeight()) << Describe(button, openedButton);
        EXPECT_EQ(button.InkHeight(), openedButton.InkHeight()) << Describe(button, openedButton);
        EXPECT_TRUE(button.pixels == openedButton.pixels) << Describe(button, openedButton);

        const Painted bar = Paint(moved.StatusBar);
        const Painted openedBar = Paint(opened.StatusBar);
        EXPECT_TRUE(bar.pixels == openedBar.pixels) << Describe(bar, openedBar);
    }
}

} // namespace
