// What only a real Windows can answer: a contrast theme switched on for real, the dialog
// manager with real key events, the loader beside planted DLLs, a 64-bit process ended by
// name from a 32-bit one, and the logon process bringing the shell back after Apply. Each
// check skips itself under Wine. Two change the desktop, so they run only when asked:
//   windows_tests --system-changes     switches a contrast theme on and off (a few seconds)
//   windows_tests --restart-explorer   ends this desktop's shell through the real Brimstad.exe
//   windows_tests --on-wine            runs the checks under Wine as well, for those Wine can
//                                      answer (when changing them)
#include "WindowTestSupport.h"

#include "Utils.h"
#include "../res/resource.h"

#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string_view>

namespace {

using test::FileExists;
using test::Lower;
using test::SafeSystem;
using test::SleeperProcess;
using test::UnderWine;

struct Options {
    bool restartExplorer = false;
    bool onWine = false;
};
Options options;

// Skips the running check under Wine (unless --on-wine); the caller returns when IsSkipped().
void SkipUnderWine(const char* why) {
    if (UnderWine() && !options.onWine)
        GTEST_SKIP() << "under Wine: " << why;
}

// A program the check started; ended by the check when it is still running at the end.
class StartedProgram {
public:
    StartedProgram(const std::wstring& image, const std::wstring& arguments,
                   const std::wstring& folder) {
        std::wstring commandLine = L"\"" + image + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, &created))
            return;
        CloseHandle(created.hThread);
        process_.reset(created.hProcess);
        id_ = created.dwProcessId;
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    ~StartedProgram() {
        // Ended, and gone before its folder is cleared.
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT &&
            TerminateProcess(process_.get(), 99))
            WaitForSingleObject(process_.get(), 5000);
    }
    [[nodiscard]] bool Started() const noexcept { return static_cast<bool>(process_); }
    [[nodiscard]] DWORD Id() const noexcept { return id_; }
    // The exit code once it has ended within `milliseconds`, or nothing.
    [[nodiscard]] std::optional<DWORD> WaitForExit(DWORD milliseconds) const {
        if (!process_ || WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    // Its visible window of `windowClass`, waited for up to 30 s (a loaded machine is slow to
    // show one); null when it ends or never shows one.
    [[nodiscard]] HWND WaitForWindow(const wchar_t* windowClass) const {
        for (int tries = 0; tries < 300; ++tries) {
            for (HWND window = FindWindowExW(nullptr, nullptr, windowClass, nullptr); window;
                 window = FindWindowExW(nullptr, window, windowClass, nullptr)) {
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner == id_ && IsWindowVisible(window))
                    return window;
            }
            if (WaitForSingleObject(process_.get(), 100) != WAIT_TIMEOUT)
                return nullptr;
        }
        return nullptr;
    }
    // Closes its window as a user would, and waits for it to end.
    [[nodiscard]] bool Close(HWND window) const {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return WaitForExit(10000).has_value();
    }

private:
    ui::OwnedHandle process_;
    DWORD id_ = 0;
};

// The full paths of the modules loaded into a process.
std::vector<std::wstring> ModulesOf(DWORD processId) {
    std::vector<std::wstring> modules;
    for (int tries = 0; tries < 50 && modules.empty(); ++tries) {
        const ui::OwnedSnapshot snapshot(
            CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId));
        // A process still loading answers ERROR_BAD_LENGTH for a moment.
        if (!snapshot) {
            Sleep(20);
            continue;
        }
        MODULEENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL found = Module32FirstW(snapshot.get(), &entry); found;
             found = Module32NextW(snapshot.get(), &entry))
            modules.emplace_back(entry.szExePath);
    }
    return modules;
}

// --- Contrast theme ------------------------------------------------------------------------

// Windows applies a theme in the background: the system colours go on changing for a while
// after the switch has returned. Settled once they have held still for half a second (at most
// 15 s), with this thread's windows taking in what Windows sends meanwhile.
void WaitUntilSystemColoursSettle() {
    constexpr std::array indices{COLOR_WINDOW,   COLOR_WINDOWTEXT, COLOR_BTNFACE,
                                 COLOR_BTNTEXT,  COLOR_HIGHLIGHT,  COLOR_HIGHLIGHTTEXT,
                                 COLOR_GRAYTEXT, COLOR_3DDKSHADOW};
    const auto sample = [&indices] {
        std::array<COLORREF, indices.size()> colours{};
        std::transform(indices.begin(), indices.end(), colours.begin(),
                       [](int index) { return GetSysColor(index); });
        return colours;
    };
    auto last = sample();
    DWORD still = 0;
    for (DWORD waited = 0; waited < 15000 && still < 500; waited += 50) {
        test::Pump();
        Sleep(50);
        const auto now = sample();
        still = now == last ? still + 50 : 0;
        last = now;
    }
}

// The user's contrast settings as they were, and putting them back.
struct SavedContrast {
    HIGHCONTRASTW settings{};
    std::wstring scheme;

    [[nodiscard]] bool Apply(bool on) const {
        HIGHCONTRASTW wanted = settings;
        wanted.dwFlags = on ? settings.dwFlags | HCF_HIGHCONTRASTON
                            : settings.dwFlags & ~static_cast<DWORD>(HCF_HIGHCONTRASTON);
        std::wstring name = scheme;
        wanted.lpszDefaultScheme = name.empty() ? nullptr : name.data();
        return SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof wanted, &wanted,
                                     SPIF_SENDCHANGE) != FALSE;
    }
    [[nodiscard]] bool WasOn() const noexcept {
        return (settings.dwFlags & HCF_HIGHCONTRASTON) != 0;
    }
};

// Switches the session's contrast theme; what was set before comes back when it goes, on
// every path, a stopped run included. Not written to the user's profile: a logoff undoes it too.
class ContrastSwitch {
public:
    ContrastSwitch() {
        saved_.settings.cbSize = sizeof saved_.settings;
        readable_ =
            SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof saved_.settings, &saved_.settings, 0);
        if (!readable_)
            return;
        if (saved_.settings.lpszDefaultScheme)
            saved_.scheme = saved_.settings.lpszDefaultScheme;
        saved_.settings.lpszDefaultScheme = nullptr;
        onStop_.emplace([saved = saved_] { (void)saved.Apply(saved.WasOn()); });
    }
    ContrastSwitch(const ContrastSwitch&) = delete;
    ContrastSwitch& operator=(const ContrastSwitch&) = delete;
    ~ContrastSwitch() {
        if (!readable_)
            return;
        if (!saved_.Apply(saved_.WasOn()))
            ADD_FAILURE() << "the contrast theme could not be put back: error " << GetLastError();
        WaitUntilSystemColoursSettle();
    }
    [[nodiscard]] bool Readable() const noexcept { return readable_; }
    [[nodiscard]] bool Set(bool on) const { return saved_.Apply(on); }

private:
    SavedContrast saved_;
    bool readable_ = false;
    std::optional<test::PutBackOnStop> onStop_;
};

constexpr COLORREF DesignBackground = RGB(0xC7, 0xD8, 0xED);

class RealContrastTheme : public test::MainWindow {};

// A few points of the window as the screen shows them.
struct Looks {
    COLORREF form, button, bar;
    int designPixels;
};

Looks LooksOf(const TFichePrincipale& form) {
    const HWND window = form.hwnd();
    RECT client;
    GetClientRect(window, &client);
    const test::Canvas screen(client.right, client.bottom);
    test::Snapshot(window, screen);
    const RECT button = test::ClientRectIn(form.btnAppliquer.hwnd(), window);
    const RECT bar = test::ClientRectIn(form.StatusBar.hwnd(), window);
    return {screen.Pixel(client.right / 2, 8), screen.Pixel(button.left + 3, button.bottom - 4),
            screen.Pixel(bar.right - 5, bar.bottom - 2),
            test::CountColour(screen, client, DesignBackground)};
}

// Lets the window take in what Windows broadcast, until it agrees with `highContrast` (Windows
// applies a theme in the background: this can take seconds).
void WaitForPalette(const TFichePrincipale& form, bool highContrast) {
    for (int waited = 0; waited < 15000; waited += 100) {
        test::PumpDialog(form.hwnd(), 100);
        if (form.Colours().HighContrast() == highContrast &&
            ui::SystemHighContrast() == highContrast)
            break;
    }
    WaitUntilSystemColoursSettle();
    test::PumpDialog(form.hwnd(), 200);
}

TEST_F(RealContrastTheme, PaletteAndPixelsFollowTheSystemOnAndOff) {
    SkipUnderWine("Wine cannot switch a contrast theme on (SPI_SETHIGHCONTRAST fails there)");
    if (IsSkipped())
        return;
    if (!test::DesktopChangesAllowed())
        GTEST_SKIP() << "switches this desktop's contrast theme on for a few seconds: "
                        "run-tests.cmd --system-changes runs it";
    SetDword(1);
    ContrastSwitch contrast;
    ASSERT_TRUE(contrast.Readable());
    // Away from where the window opens, so that Apply is not hot.
    const test::PointerKept pointer;
    test::PointerKept::MoveAway();
    // The real question to the system, and Apply safe.
    FormSystem system = SafeSystem();
    system.highContrast = ui::SystemHighContrast;
    TFichePrincipale form(false, system);
    form.Show(SW_SHOW);
    // In front, so that the screen shows the window itself.
    if (!test::TakeForeground(form.hwnd()))
        GTEST_SKIP() << test::ForegroundRefused;

    for (const bool on : {false, true, false}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        ASSERT_TRUE(contrast.Set(on)) << "SPI_SETHIGHCONTRAST failed: " << GetLastError();
        WaitForPalette(form, on);
        EXPECT_EQ(ui::SystemHighContrast(), on);
        EXPECT_EQ(form.Colours().HighContrast(), on);
        const Looks looks = LooksOf(form);
        if (on) {
            EXPECT_EQ(form.Colours().Background(), GetSysColor(COLOR_WINDOW));
            EXPECT_EQ(form.Colours().Text(), GetSysColor(COLOR_WINDOWTEXT));
            EXPECT_EQ(form.Colours().ButtonText(), GetSysColor(COLOR_BTNTEXT));
            EXPECT_EQ(looks.form, GetSysColor(COLOR_WINDOW));
            EXPECT_EQ(looks.button, GetSysColor(COLOR_BTNFACE));
            EXPECT_EQ(looks.bar, GetSysColor(COLOR_BTNFACE));
            EXPECT_EQ(looks.designPixels, 0);
            // The radio buttons' text, drawn by the theme, in the theme's text colour.
            const RECT item = test::ClientRectIn(form.RGMenu.Item(0).hwnd(), form.hwnd());
            RECT client;
            GetClientRect(form.hwnd(), &client);
            const test::Canvas screen(client.right, client.bottom);
            test::Snapshot(form.hwnd(), screen);
            EXPECT_GT(test::CountColour(screen, item, GetSysColor(COLOR_WINDOWTEXT)), 10);
        } else {
            EXPECT_EQ(form.Colours().Background(), DesignBackground);
            EXPECT_EQ(looks.form, DesignBackground);
            EXPECT_NE(looks.button, GetSysColor(COLOR_BTNFACE));
            EXPECT_GT(looks.designPixels, 100);
        }
    }
}

// --- The dialog manager --------------------------------------------------------------------

class RealDialogManager : public test::MainWindow {};

TEST_F(RealDialogManager, TabSpaceAndReturnReachAndPressTheOwnerDrawnApply) {
    SkipUnderWine("this is Windows' own dialog manager; the form tests cover Wine's");
    if (IsSkipped())
        return;
    const struct {
        const char* name;
        WORD key;
        const wchar_t* folder;
    } cases[] = {{"space", VK_SPACE, L"dialog-space"}, {"return", VK_RETURN, L"dialog-return"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetDword(0);
        const SleeperProcess shell(test::MakeTempFolder(c.folder), L"explorer.exe");
        const test::StandIns standIns({shell.Id()});
        TFichePrincipale form(false, SafeSystem());
        form.Show(SW_SHOW);
        if (!test::TakeForeground(form.hwnd()))
            GTEST_SKIP() << "the test window could not take the foreground, and real key events "
                            "would go to another program";
        const HWND button = form.btnAppliquer.hwnd();
        SetFocus(form.RGMenu.Item(0).hwnd());
        test::PumpDialog(form.hwnd());

        const HWND item = form.RGMenu.Item(1).hwnd();
        test::PressKey(VK_DOWN);
        test::PumpDialogUntil(form.hwnd(), [item] { return GetFocus() == item; });
        ASSERT_EQ(GetFocus(), item);
        EXPECT_EQ(form.RGMenu.ItemIndex(), 1);
        test::PressKey(VK_TAB);
        test::PumpDialogUntil(form.hwnd(), [button] { return GetFocus() == button; });
        ASSERT_EQ(GetFocus(), button);
        // Moving with the keyboard shows the focus cues, so the owner-drawn face shows focus.
        EXPECT_FALSE(SendMessageW(button, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);

        if (c.key == VK_SPACE) {
            // Held down, Space pushes the button in; it acts on release.
            test::PressKey(VK_SPACE, test::KeyStroke::Down);
            const auto pushed = [button] {
                return (SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
            };
            test::PumpDialogUntil(form.hwnd(), pushed);
            EXPECT_TRUE(pushed());
            EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{0, 0, 0, 0}));
            test::PressKey(VK_SPACE, test::KeyStroke::Up);
        } else {
            test::PressKey(VK_RETURN);
        }
        const auto stored = std::pair(DWORD{REG_DWORD}, std::vector<BYTE>{1, 0, 0, 0});
        test::PumpDialogUntil(form.hwnd(), [&] { return StoredValue() == stored; });
        EXPECT_EQ(StoredValue(), stored);
        EXPECT_EQ(shell.WaitForExit(5000), DWORD{0});
        EXPECT_TRUE(IsWindow(form.hwnd()));

        // Tab goes round, back into the group at its checked item.
        test::PressKey(VK_TAB);
        test::PumpDialogUntil(form.hwnd(), [item] { return GetFocus() == item; });
        EXPECT_EQ(GetFocus(), item);
    }
}

// --- Loading -------------------------------------------------------------------------------

// What Brimstad loads by name, directly or through the system DLLs it uses, the DLLs that
// programs most often have planted beside them, and CryptoAPI's provider with what it loads
// (a stack guard seeded through CryptoAPI, as GCC's libssp seeds its own, would load them
// before the program's first line, while the exe's folder still comes first).
constexpr std::array<const wchar_t*, 24> PlantedNames{
    L"secur32.dll",  L"netapi32.dll", L"comctl32.dll",         L"sspicli.dll",  L"uxtheme.dll",
    L"dwmapi.dll",   L"version.dll",  L"cryptbase.dll",        L"cryptsp.dll",  L"profapi.dll",
    L"userenv.dll",  L"winmm.dll",    L"msimg32.dll",          L"propsys.dll",  L"textshaping.dll",
    L"netutils.dll", L"srvcli.dll",   L"wkscli.dll",           L"logoncli.dll", L"samcli.dll",
    L"rsaenh.dll",   L"bcrypt.dll",   L"bcryptprimitives.dll", L"crypt32.dll"};

TEST(RealLoader, PlantedDllsStayOutAndCommonControls6ComeFromWinSxS) {
    SkipUnderWine("Wine's loader prefers its own built-in DLLs; this is Windows' loader");
    if (testing::Test::IsSkipped())
        return;
    const std::wstring kit = test::ExecutableFolder();
    ASSERT_TRUE(FileExists(kit + L"Brimstad.exe"));
    ASSERT_TRUE(FileExists(kit + L"planted.dll"));
    // A copy of Brimstad in a folder of its own, as in a Downloads folder, which is also the
    // current folder it starts in.
    const std::wstring folder = test::MakeTempFolder(L"planted");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(
        CopyFileW((kit + L"Brimstad.exe").c_str(), (folder + L"Brimstad.exe").c_str(), FALSE));
    for (const wchar_t* name : PlantedNames)
        ASSERT_TRUE(CopyFileW((kit + L"planted.dll").c_str(), (folder + name).c_str(), FALSE));

    const StartedProgram brimstad(folder + L"Brimstad.exe", L"", folder);
    ASSERT_TRUE(brimstad.Started());
    const HWND window = brimstad.WaitForWindow(L"TFichePrincipale");
    ASSERT_NE(window, nullptr) << "Brimstad showed no window beside the planted DLLs";

    const std::vector<std::wstring> modules = ModulesOf(brimstad.Id());
    ASSERT_FALSE(modules.empty());
    const std::wstring planted = Lower(folder);
    const std::wstring exe = planted + L"brimstad.exe";
    bool comctl32 = false;
    for (const std::wstring& module : modules) {
        const std::wstring path = Lower(module);
        SCOPED_TRACE(testing::PrintToString(module));
        if (path != exe) {
            EXPECT_FALSE(path.starts_with(planted)) << "a planted DLL was loaded";
        }
        if (path.ends_with(L"\\comctl32.dll")) {
            comctl32 = true;
            EXPECT_NE(path.find(L"\\winsxs\\"), std::wstring::npos);
            EXPECT_NE(path.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
                      std::wstring::npos);
        }
    }
    EXPECT_TRUE(comctl32) << "the common controls were not loaded";
    EXPECT_TRUE(brimstad.Close(window));
    // A planted DLL leaves a marker even when it was loaded and let go again.
    std::vector<std::wstring> markers;
    for (const wchar_t* name : PlantedNames)
        if (FileExists(folder + name + L".loaded"))
            markers.push_back(std::wstring(name) + L".loaded");
    EXPECT_EQ(markers, std::vector<std::wstring>{});
}

// --- 32-bit on 64-bit Windows -------------------------------------------------------------

bool IsWow64(HANDLE process) {
    BOOL wow64 = FALSE;
    return IsWow64Process(process, &wow64) && wow64;
}

TEST(RealWow64, EndsA64BitProcessByNameWithExitCodeZero) {
    SkipUnderWine("this is Windows' own WoW64");
    if (testing::Test::IsSkipped())
        return;
    if (!IsWow64(GetCurrentProcess()))
        GTEST_SKIP() << (sizeof(void*) == 8 ? "a 64-bit test program: the x86 kit runs this check"
                                            : "a 32-bit Windows runs no 64-bit process");
    const std::wstring sleeper64 = test::ExecutableFolder() + L"sleeper64.exe";
    ASSERT_TRUE(FileExists(sleeper64)) << "the x86 kit carries sleeper64.exe";
    constexpr wchar_t image[] = L"brimstad-wide-shell.exe";
    const SleeperProcess wide(test::MakeTempFolder(L"wow64"), image, L"60000", L"sleeper64.exe");
    ASSERT_TRUE(wide.Started());
    EXPECT_FALSE(IsWow64(wide.Handle())) << "the stand-in is no 64-bit process";

    const test::StandIns standIns({wide.Id()});
    EXPECT_EQ(TerminateProcessesByName(image, test::StandIns::Terminate), 1);
    EXPECT_EQ(standIns.Attempted(), std::vector<DWORD>{wide.Id()});
    EXPECT_EQ(wide.WaitForExit(5000), DWORD{0});
}

// --- The shell comes back ------------------------------------------------------------------

constexpr wchar_t ShellWindowClass[] = L"Shell_TrayWnd";
// As long as the window waits: a loaded machine is slow to end a shell and to start one.
constexpr DWORD ShellWait = 30000;

DWORD ShellProcess() {
    DWORD owner = 0;
    if (const HWND tray = FindWindowW(ShellWindowClass, nullptr))
        GetWindowThreadProcessId(tray, &owner);
    return owner;
}

// The user's real EnableStartMenu, put back exactly as it was (or deleted again when there was
// none) on every path.
class SavedStartMenuSetting {
public:
    SavedStartMenuSetting() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, test::AdvancedKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                          &key) != ERROR_SUCCESS)
            return;
        key_.reset(key);
        DWORD size = 0;
        if (RegQueryValueExW(key, test::StartMenuValue, nullptr, &type_, nullptr, &size) !=
            ERROR_SUCCESS)
            return;
        data_.resize(size);
        had_ = RegQueryValueExW(key, test::StartMenuValue, nullptr, &type_, data_.data(), &size) ==
               ERROR_SUCCESS;
        data_.resize(size);
    }
    SavedStartMenuSetting(const SavedStartMenuSetting&) = delete;
    SavedStartMenuSetting& operator=(const SavedStartMenuSetting&) = delete;
    ~SavedStartMenuSetting() {
        if (!key_)
            return;
        if (had_)
            RegSetValueExW(key_.get(), test::StartMenuValue, 0, type_, data_.data(),
                           static_cast<DWORD>(data_.size()));
        else
            RegDeleteValueW(key_.get(), test::StartMenuValue);
    }
    [[nodiscard]] bool KeyOpened() const noexcept { return static_cast<bool>(key_); }
    // Brimstad opens unavailable without the value: it is there for the check's length.
    void EnsureValue() const {
        if (had_)
            return;
        const DWORD menu = 1;
        RegSetValueExW(key_.get(), test::StartMenuValue, 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&menu), sizeof menu);
    }

private:
    ui::OwnedKey key_;
    DWORD type_ = REG_NONE;
    std::vector<BYTE> data_;
    bool had_ = false;
};

// Should the shell not come back, the desktop gets one again rather than being left bare. It
// is started without a single handle of this process: an inherited one (a CI runner's output
// pipe) would keep whoever waits for this program's output waiting for as long as the shell
// runs.
class ShellKeeper {
public:
    ShellKeeper() = default;
    ShellKeeper(const ShellKeeper&) = delete;
    ShellKeeper& operator=(const ShellKeeper&) = delete;
    ~ShellKeeper() {
        if (ShellProcess() != 0)
            return;
        ADD_FAILURE() << "no shell came back: started explorer.exe again";
        const std::wstring explorer = WindowsDirectoryFile(L"explorer.exe");
        std::wstring commandLine = L"\"" + explorer + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        if (!CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &created)) {
            ADD_FAILURE() << "explorer.exe could not be started: error " << GetLastError();
            return;
        }
        CloseHandle(created.hThread);
        CloseHandle(created.hProcess);
    }
};

// AutoRestartShell, from the 64-bit registry on 64-bit Windows (a 32-bit program would read
// its own copy under Wow6432Node): missing means the default, 1.
bool LogonRestartsTheShell() {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
        return true;
    const ui::OwnedKey key(opened);
    DWORD value = 1;
    DWORD size = sizeof value;
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key.get(), L"AutoRestartShell", nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return true;
    return value != 0;
}

TEST(RealShell, ComesBackAfterApplyEndsIt) {
    SkipUnderWine("Wine's desktop is no shell that a logon process brings back");
    if (testing::Test::IsSkipped())
        return;
    if (!options.restartExplorer)
        GTEST_SKIP() << "ends this desktop's shell (the taskbar goes for a few seconds): "
                        "run-tests.cmd --restart-explorer runs it";
    const DWORD before = ShellProcess();
    if (before == 0)
        GTEST_SKIP() << "no shell runs in this session (no Shell_TrayWnd window)";
    if (!LogonRestartsTheShell())
        GTEST_SKIP() << "AutoRestartShell is 0 here: Windows would not bring the shell back";
    const std::wstring brimstadExe = test::ExecutableFolder() + L"Brimstad.exe";
    ASSERT_TRUE(FileExists(brimstadExe));
    const SavedStartMenuSetting saved;
    ASSERT_TRUE(saved.KeyOpened());
    saved.EnsureValue();

    const ui::OwnedHandle oldShell(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, before));
    ASSERT_TRUE(oldShell);
    const StartedProgram brimstad(brimstadExe, L"", test::ExecutableFolder());
    ASSERT_TRUE(brimstad.Started());
    const HWND window = brimstad.WaitForWindow(L"TFichePrincipale");
    ASSERT_NE(window, nullptr);
    const HWND apply = GetDlgItem(window, IDC_BTN_APPLIQUER);
    ASSERT_TRUE(IsWindowEnabled(apply)) << "Brimstad opened unavailable";

    const ShellKeeper keeper;
    // What the button tells its window when pressed.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_BTN_APPLIQUER, BN_CLICKED),
                 reinterpret_cast<LPARAM>(apply));
    ASSERT_EQ(WaitForSingleObject(oldShell.get(), ShellWait), WAIT_OBJECT_0)
        << "the shell was not ended";
    DWORD code = 1;
    GetExitCodeProcess(oldShell.get(), &code);
    // Any code but 1 lets the logon process start the shell again.
    EXPECT_EQ(code, DWORD{0});

    DWORD after = 0;
    for (DWORD waited = 0; waited < ShellWait; waited += 100) {
        after = ShellProcess();
        if (after != 0 && after != before)
            break;
        Sleep(100);
    }
    EXPECT_NE(after, DWORD{0}) << "no new taskbar window within " << ShellWait / 1000 << " s";
    EXPECT_NE(after, before);
    EXPECT_EQ(Lower(test::ImageNameOf(after)), L"explorer.exe");
    EXPECT_TRUE(brimstad.Close(window));
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view option = argv[i];
        if (option == L"--system-changes")
            test::AllowDesktopChanges();
        else if (option == L"--restart-explorer")
            options.restartExplorer = true;
        else if (option == L"--on-wine")
            options.onWine = true;
        else {
            std::fwprintf(stderr, L"windows_tests: unknown option %ls\n", argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
