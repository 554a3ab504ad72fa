// The thin Win32 routines against the real system under Wine: the registry setting, ending
// and starting processes, and the identity and locale queries.
#include "TestSupport.h"
#include "UnitFichePrincipale.h"
#include "Utils.h"

#include <lmerr.h>

#include <algorithm>
#include <cstdlib>

namespace {

using test::ScratchRegistry;
using test::SleeperProcess;

std::vector<BYTE> Bytes(std::initializer_list<int> values) {
    std::vector<BYTE> bytes;
    for (const int value : values)
        bytes.push_back(static_cast<BYTE>(value));
    return bytes;
}

using SettingStore = ScratchRegistry;

TEST_F(SettingStore, MissingKeyReadsAsUnavailableAndIsNeverCreated) {
    EXPECT_EQ(ReadStartMenuMode(), -1);
    WriteStartMenuMode(1);
    EXPECT_FALSE(AdvancedKeyExists());
    EXPECT_EQ(ReadStartMenuMode(), -1);
}

TEST_F(SettingStore, MissingValueReadsAsUnavailable) {
    CreateAdvancedKey();
    EXPECT_EQ(ReadStartMenuMode(), -1);
}

TEST_F(SettingStore, ReadsBitZeroOfADwordAndNothingElse) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        StartMenuMode expected;
    };
    const Case cases[] = {
        {"dword 0", REG_DWORD, Bytes({0, 0, 0, 0}), 0},
        {"dword 1", REG_DWORD, Bytes({1, 0, 0, 0}), 1},
        {"dword 2", REG_DWORD, Bytes({2, 0, 0, 0}), 0},
        {"dword 3", REG_DWORD, Bytes({3, 0, 0, 0}), 1},
        {"dword 0xFFFFFFFF", REG_DWORD, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 1},
        {"dword of two bytes, 1", REG_DWORD, Bytes({1, 0}), 1},
        {"dword of two bytes, 0x0100", REG_DWORD, Bytes({0, 1}), 0},
        {"dword of one byte, 0xFF", REG_DWORD, Bytes({0xFF}), 1},
        {"dword of no bytes", REG_DWORD, {}, 0},
        {"dword of eight bytes", REG_DWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0}), -1},
        {"text 1", REG_SZ, Bytes({'1', 0, 0, 0}), -1},
        {"binary", REG_BINARY, Bytes({1, 0, 0, 0}), -1},
        {"qword 1", REG_QWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0}), -1},
        {"multi-string", REG_MULTI_SZ, Bytes({'1', 0, 0, 0, 0, 0}), -1},
        {"big-endian dword", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 0, 1}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetValue(c.type, c.data);
        EXPECT_EQ(ReadStartMenuMode(), c.expected);
        // Reading never changes what is stored.
        EXPECT_EQ(StoredValue(), std::pair(c.type, c.data));
    }
}

TEST_F(SettingStore, WriteStoresAFourByteDwordOverWhateverWasThere) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> before;
        std::int32_t mode;
    };
    const Case cases[] = {
        {"0 over 3", REG_DWORD, Bytes({3, 0, 0, 0}), 0},
        {"1 over 0", REG_DWORD, Bytes({0, 0, 0, 0}), 1},
        {"1 over text", REG_SZ, Bytes({'0', 0, 0, 0}), 1},
        {"0 over a qword", REG_QWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetValue(c.type, c.before);
        WriteStartMenuMode(c.mode);
        EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, Bytes({c.mode, 0, 0, 0})));
        EXPECT_EQ(ReadStartMenuMode(), c.mode);
    }
}

TEST_F(SettingStore, WriteIntoAKeyWithoutTheValueCreatesIt) {
    CreateAdvancedKey();
    WriteStartMenuMode(1);
    EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, Bytes({1, 0, 0, 0})));
}

class ProcessTermination : public testing::Test {
protected:
    const std::wstring folder = test::MakeTempFolder(L"terminate");
};

TEST_F(ProcessTermination, EndsEveryMatchingProcessWithExitCodeZero) {
    // An image name of the test's own, so that Wine's desktop (its explorer.exe) lives on for
    // the processes the later tests start; Apply's tests end real explorer.exe stand-ins.
    std::vector<SleeperProcess> targets;
    for (const wchar_t* name :
         {L"brimstad-shell.exe", L"BRIMSTAD-SHELL.EXE", L"Brimstad-Shell.exe"})
        targets.emplace_back(test::MakeTempFolder(name), name);
    const SleeperProcess backup(folder, L"brimstad-shell.exe.bak");
    const SleeperProcess other(folder, L"notbrimstad-shell.exe");

    EXPECT_EQ(TerminateProcessesByName(L"brimstad-shell.exe"), 1);

    for (const SleeperProcess& target : targets)
        EXPECT_EQ(target.WaitForExit(5000), DWORD{0});
    EXPECT_EQ(backup.WaitForExit(0), std::nullopt);
    EXPECT_EQ(other.WaitForExit(0), std::nullopt);
}

TEST_F(ProcessTermination, NothingMatchingGivesZero) {
    const SleeperProcess other(folder, L"bystander.exe");
    EXPECT_EQ(TerminateProcessesByName(L"no-such-image.exe"), 0);
    EXPECT_EQ(other.WaitForExit(0), std::nullopt);
}

TEST_F(ProcessTermination, AProcessThatCannotBeOpenedIsSkipped) {
    // No process has this identifier (identifiers are multiples of four).
    EXPECT_FALSE(TerminateProcessById(0xFFFFFFF1));
}

// Stands in for the real termination, to see the order and decide each outcome.
std::vector<DWORD> attempted;
std::vector<BOOL> outcomes;
BOOL FakeTerminate(DWORD processId) {
    attempted.push_back(processId);
    return outcomes.at(attempted.size() - 1);
}

TEST_F(ProcessTermination, OnlyTheLastAttemptDecidesTheResult) {
    const SleeperProcess first(folder, L"brimstad-target.exe");
    const SleeperProcess second(test::MakeTempFolder(L"second"), L"brimstad-target.exe");

    struct Case {
        const char* name;
        std::vector<BOOL> outcomes;
        int expected;
    };
    const Case cases[] = {{"last fails", {TRUE, FALSE}, 0},
                          {"first fails", {FALSE, TRUE}, 1},
                          {"both succeed", {TRUE, TRUE}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attempted.clear();
        outcomes = c.outcomes;
        EXPECT_EQ(TerminateProcessesByName(L"brimstad-target.exe", FakeTerminate), c.expected);
        EXPECT_EQ(attempted.size(), 2u);
        EXPECT_NE(std::find(attempted.begin(), attempted.end(), first.Id()), attempted.end());
        EXPECT_NE(std::find(attempted.begin(), attempted.end(), second.Id()), attempted.end());
    }
}

class CommandLines : public testing::Test {
protected:
    const std::wstring folder = test::MakeTempFolder(L"run");
    const std::wstring sleeper = test::ExecutableFolder() + L"sleeper.exe";

    [[nodiscard]] static bool Exists(const std::wstring& path) {
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
};

TEST_F(CommandLines, WaitingReturnsOnlyOnceTheProcessHasEnded) {
    const std::wstring marker = folder + L"waited.txt";
    EXPECT_TRUE(RunCommandLine(sleeper, L"sleeper.exe 300 \"" + marker + L"\"", true));
    // The sleeper writes its marker as its last act.
    EXPECT_TRUE(Exists(marker));
}

TEST_F(CommandLines, NotWaitingReturnsWhileTheProcessRuns) {
    const std::wstring image = folder + L"runner.exe";
    ASSERT_TRUE(CopyFileW(sleeper.c_str(), image.c_str(), FALSE));
    const std::wstring marker = folder + L"not-waited.txt";
    EXPECT_TRUE(RunCommandLine(image, L"runner.exe 60000 \"" + marker + L"\"", false));
    EXPECT_FALSE(Exists(marker));
    const auto started = test::ChildProcesses(GetCurrentProcessId(), L"runner.exe");
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(TerminateProcessesByName(L"runner.exe"), 1);
}

TEST_F(CommandLines, TheApplicationNameDecidesWhatStarts) {
    // A command line naming explorer.exe starts the given program, not whatever
    // explorer.exe the search path would find first.
    const std::wstring marker = folder + L"which.txt";
    EXPECT_TRUE(RunCommandLine(sleeper, L"explorer.exe 0 \"" + marker + L"\"", true));
    EXPECT_TRUE(Exists(marker));
}

TEST_F(CommandLines, AProgramThatCannotStartGivesFalse) {
    EXPECT_FALSE(RunCommandLine(folder + L"missing.exe", L"missing.exe", false));
    EXPECT_FALSE(RunCommandLine(L"", L"", true));
}

TEST(WindowsDirectory, HoldsTheShell) {
    const std::wstring explorer = WindowsDirectoryFile(L"explorer.exe");
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(explorer, std::wstring(windows) + L"\\explorer.exe");
    EXPECT_NE(GetFileAttributesW(explorer.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Wine names the computer after the host, upper-case, and the user after the Unix user.
std::wstring Environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? value : L"";
}

TEST(IdentityQueries, ComputerNameIsTheHostsNetBiosName) {
    const std::wstring expected = Environment(L"EXPECTED_COMPUTER_NAME");
    if (expected.empty())
        GTEST_SKIP() << "no expected computer name: EXPECTED_COMPUTER_NAME is not set";
    EXPECT_EQ(GetLocalComputerName(), expected);
}

TEST(IdentityQueries, UserNameIsSamCompatible) {
    const std::wstring expectedUser = Environment(L"EXPECTED_USER_NAME");
    if (expectedUser.empty() || Environment(L"EXPECTED_COMPUTER_NAME").empty())
        GTEST_SKIP() << "no expected user name: EXPECTED_USER_NAME or EXPECTED_COMPUTER_NAME is "
                        "not set";
    std::wstring name = L"unchanged";
    EXPECT_EQ(GetLogonUserName(NameSamCompatible, name), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(name, Environment(L"EXPECTED_COMPUTER_NAME") + L"\\" + expectedUser);
}

TEST(IdentityQueries, AFailedUserNameQueryReportsTheErrorAndLeavesTheText) {
    // A workgroup user has no user principal name.
    std::wstring name = L"unchanged";
    EXPECT_NE(GetLogonUserName(NameUserPrincipal, name), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(name, L"unchanged");
}

TEST(IdentityQueries, NoDomainControllerReportsTheLookupsStatusAndLeavesTheText) {
    // A workgroup machine has no domain controller; the lookup itself exists, so the status is
    // its answer and not a missing library or entry point.
    std::wstring dc = L"unchanged";
    EXPECT_EQ(GetDomainControllerName(L"", dc), DWORD{NERR_DCNotFound});
    EXPECT_EQ(dc, L"unchanged");
}

TEST(LocaleQuery, ReadsTheUsersLocale) {
    const std::wstring expected = Environment(L"EXPECTED_LANGUAGE_NAME");
    if (expected.empty())
        GTEST_SKIP() << "no expected language: EXPECTED_LANGUAGE_NAME is not set";
    EXPECT_EQ(GetLocaleText(LOCALE_SABBREVLANGNAME), expected);
}

TEST(LocaleQuery, AnUnknownItemIsEmpty) {
    EXPECT_EQ(GetLocaleText(0x7FFF), L"");
}

// The test programs carry the program's own resources.
std::wstring VersionString(const std::vector<BYTE>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040C04E4\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0)
        return {};
    return static_cast<const wchar_t*>(value);
}

TEST(Resources, VersionInformationInFrench) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::vector<BYTE> block(GetFileVersionInfoSizeW(path, nullptr));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x040C);
    EXPECT_EQ(static_cast<const WORD*>(value)[1], 1252);
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);

    EXPECT_EQ(VersionString(block, L"FileVersion"), L"1.0.0.0");
    EXPECT_EQ(VersionString(block, L"ProductVersion"), L"1.0.0.0");
    EXPECT_EQ(VersionString(block, L"ProductName"), L"Velnor Brimstad");
    EXPECT_EQ(VersionString(block, L"InternalName"), L"Brimstad");
    EXPECT_EQ(VersionString(block, L"OriginalFilename"), L"Brimstad.exe");
    EXPECT_FALSE(VersionString(block, L"CompanyName").empty());
    EXPECT_FALSE(VersionString(block, L"FileDescription").empty());
}

struct IconImage {
    int size;
    WORD id;
};

// The application icon's group: three WORDs, then 14-byte entries whose first byte is the
// width (0: 256) and whose last WORD is the identifier of the image's own resource.
std::vector<IconImage> ApplicationIconImages() {
    const HMODULE self = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    if (!found)
        return {};
    const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(self, found)));
    std::vector<IconImage> images;
    const WORD count = *reinterpret_cast<const WORD*>(group + 4);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* entry = group + 6 + 14 * i;
        images.push_back(
            {entry[0] == 0 ? 256 : entry[0], *reinterpret_cast<const WORD*>(entry + 12)});
    }
    return images;
}

TEST(Resources, ApplicationIconHasTenSizesFrom16To256) {
    const std::vector<IconImage> images = ApplicationIconImages();
    ASSERT_EQ(images.size(), 10u);
    std::vector<int> sizes;
    for (const IconImage& image : images)
        sizes.push_back(image.size);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 96, 128, 256}));
}

void DeleteMemoryDC(HDC dc) noexcept {
    DeleteDC(dc);
}
using OwnedMemoryDC = ui::Owned<HDC, DeleteMemoryDC>;

// The icon drawn at its own size on a plain background, as top-down 0x00RRGGBB pixels.
std::vector<DWORD> DrawnOn(HICON icon, int size, COLORREF background) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const ui::OwnedBitmap bitmap(
        CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    const OwnedMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!bitmap || !dc)
        return {};
    const ui::SelectGuard selected(dc.get(), bitmap.get());
    const ui::OwnedBrush brush(CreateSolidBrush(background));
    const RECT all{0, 0, size, size};
    FillRect(dc.get(), &all, brush.get());
    DrawIconEx(dc.get(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    std::vector<DWORD> drawn(pixels, pixels + size * size);
    for (DWORD& pixel : drawn)
        pixel &= 0x00FFFFFF;
    return drawn;
}

// Each image reads at its own size, the PNG ones too (the system decodes them itself), and
// keeps its alpha: drawn on white and on black, its rounded corners let the background through
// and its body shows the same colours on both.
TEST(Resources, EveryApplicationIconImageLoadsWithItsTransparency) {
    const HMODULE self = GetModuleHandleW(nullptr);
    const std::vector<IconImage> images = ApplicationIconImages();
    ASSERT_FALSE(images.empty());
    for (const IconImage& image : images) {
        SCOPED_TRACE(image.size);
        const HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(image.id), RT_ICON);
        ASSERT_NE(found, nullptr);
        auto* bits = static_cast<BYTE*>(LockResource(LoadResource(self, found)));
        const ui::OwnedIcon icon(CreateIconFromResourceEx(bits, SizeofResource(self, found), TRUE,
                                                          0x00030000, image.size, image.size,
                                                          LR_DEFAULTCOLOR));
        ASSERT_TRUE(icon);
        ICONINFO parts{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &parts));
        const ui::OwnedBitmap color(parts.hbmColor);
        const ui::OwnedBitmap mask(parts.hbmMask);
        BITMAP bitmap{};
        ASSERT_TRUE(GetObjectW(color.get(), sizeof bitmap, &bitmap));
        EXPECT_EQ(bitmap.bmWidth, image.size);
        EXPECT_EQ(bitmap.bmHeight, image.size);

        const std::vector<DWORD> onWhite = DrawnOn(icon.get(), image.size, RGB(255, 255, 255));
        const std::vector<DWORD> onBlack = DrawnOn(icon.get(), image.size, RGB(0, 0, 0));
        ASSERT_EQ(onWhite.size(), onBlack.size());
        ASSERT_FALSE(onWhite.empty());
        int seeThrough = 0;
        for (size_t i = 0; i < onWhite.size(); ++i)
            seeThrough += onWhite[i] != onBlack[i] ? 1 : 0;
        EXPECT_GT(seeThrough, 0);
        EXPECT_LT(seeThrough, image.size * image.size / 2);
    }
}

} // namespace
