// The thin Win32 routines against the real system under Wine: the registry setting, ending
// and starting processes, and the identity and locale queries.
#include "TestSupport.h"
#include "UnitFichePrincipale.h"
#include "Utils.h"

#include <lmerr.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

namespace {

using test::Lower;
using test::ScratchRegistry;
using test::SleeperProcess;
using test::UnderWine;

std::vector<BYTE> Bytes(std::initializer_list<int> values) {
    std::vector<BYTE> bytes;
    for (const int value : values)
        bytes.push_back(static_cast<BYTE>(value));
    return bytes;
}

using SettingStore = ScratchRegistry;

TEST_F(SettingStore, MissingKeyReadsAsUnavailableAndIsNeverCreated) {
    EXPECT_EQ(ReadStartMenuMode(), -1);
    EXPECT_EQ(WriteStartMenuMode(1), DWORD{ERROR_FILE_NOT_FOUND});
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
        {"qword of four bytes, 1", REG_QWORD, Bytes({1, 0, 0, 0}), -1},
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
        EXPECT_EQ(WriteStartMenuMode(c.mode), DWORD{ERROR_SUCCESS});
        EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, Bytes({c.mode, 0, 0, 0})));
        EXPECT_EQ(ReadStartMenuMode(), c.mode);
    }
}

TEST_F(SettingStore, WriteIntoAKeyWithoutTheValueCreatesIt) {
    CreateAdvancedKey();
    EXPECT_EQ(WriteStartMenuMode(1), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(StoredValue(), std::pair(DWORD{REG_DWORD}, Bytes({1, 0, 0, 0})));
}

// The terminations end only processes the test started (test::StandIns), so that a desktop
// that runs a process of the same image name keeps it.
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
    // The bystanders may be ended too: a wrong match then shows.
    test::StandIns own({backup.Id(), other.Id()});
    for (const SleeperProcess& target : targets)
        own.Allow(target.Id());

    EXPECT_EQ(TerminateProcessesByName(L"brimstad-shell.exe", test::StandIns::Terminate), 1);

    for (const SleeperProcess& target : targets)
        EXPECT_EQ(target.WaitForExit(5000), DWORD{0});
    EXPECT_EQ(backup.WaitForExit(0), std::nullopt);
    EXPECT_EQ(other.WaitForExit(0), std::nullopt);
}

TEST_F(ProcessTermination, NothingMatchingGivesZero) {
    const SleeperProcess other(folder, L"bystander.exe");
    const test::StandIns own({other.Id()});
    EXPECT_EQ(TerminateProcessesByName(L"no-such-image.exe", test::StandIns::Terminate), 0);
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
};

TEST_F(CommandLines, WaitingReturnsOnlyOnceTheProcessHasEnded) {
    const std::wstring marker = folder + L"waited.txt";
    EXPECT_TRUE(RunCommandLine(sleeper, L"sleeper.exe 300 \"" + marker + L"\"", true));
    // The sleeper writes its marker as its last act.
    EXPECT_TRUE(test::FileExists(marker));
}

TEST_F(CommandLines, NotWaitingReturnsWhileTheProcessRuns) {
    const std::wstring image = folder + L"runner.exe";
    ASSERT_TRUE(CopyFileW(sleeper.c_str(), image.c_str(), FALSE));
    const std::wstring marker = folder + L"not-waited.txt";
    EXPECT_TRUE(RunCommandLine(image, L"runner.exe 60000 \"" + marker + L"\"", false));
    EXPECT_FALSE(test::FileExists(marker));
    const auto started = test::ChildProcesses(GetCurrentProcessId(), L"runner.exe");
    EXPECT_EQ(started.size(), 1u);
    const test::StandIns own(started);
    EXPECT_EQ(TerminateProcessesByName(L"runner.exe", test::StandIns::Terminate), 1);
}

TEST_F(CommandLines, TheApplicationNameDecidesWhatStarts) {
    // A command line naming explorer.exe starts the given program, not whatever
    // explorer.exe the search path would find first.
    const std::wstring marker = folder + L"which.txt";
    EXPECT_TRUE(RunCommandLine(sleeper, L"explorer.exe 0 \"" + marker + L"\"", true));
    EXPECT_TRUE(test::FileExists(marker));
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

// A domain or Microsoft Entra ID account: Windows sets USERDOMAIN to the domain (or AzureAD),
// not to the computer's name. Such a user is DOMAIN\user and has a user principal name.
bool DomainAccount() {
    const std::wstring domain = Environment(L"USERDOMAIN");
    return !domain.empty() &&
           CompareStringOrdinal(domain.c_str(), -1, GetLocalComputerName().c_str(), -1, TRUE) !=
               CSTR_EQUAL;
}

// A computer in a domain knows its domain's DNS name, and has a domain controller to find.
bool InADomain() {
    wchar_t name[256]{};
    DWORD size = static_cast<DWORD>(std::size(name));
    return GetComputerNameExW(ComputerNameDnsDomain, name, &size) && size > 0;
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
                        "not set (run-tests.cmd sets it for a local account only: Windows "
                        "names a domain or Entra ID account DOMAIN\\user or AzureAD\\user)";
    std::wstring name = L"unchanged";
    EXPECT_EQ(GetLogonUserName(NameSamCompatible, name), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(name, Environment(L"EXPECTED_COMPUTER_NAME") + L"\\" + expectedUser);
}

TEST(IdentityQueries, AFailedUserNameQueryReportsTheErrorAndLeavesTheText) {
    if (DomainAccount())
        GTEST_SKIP() << "a domain or Entra ID account has a user principal name";
    // A workgroup user has no user principal name.
    std::wstring name = L"unchanged";
    EXPECT_NE(GetLogonUserName(NameUserPrincipal, name), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(name, L"unchanged");
}

TEST(IdentityQueries, NoDomainControllerReportsTheLookupsStatusAndLeavesTheText) {
    if (InADomain())
        GTEST_SKIP() << "this computer is in a domain, whose controller may answer";
    // A workgroup machine has no domain controller; the lookup itself exists, so the status is
    // its answer and not a missing library or entry point.
    std::wstring dc = L"unchanged";
    EXPECT_EQ(GetDomainControllerName(L"", dc), DWORD{NERR_DCNotFound});
    EXPECT_EQ(dc, L"unchanged");
}

// --- The identity queries with the system's functions given ---------------------------------

// GetUserNameExW as Windows answers it: the name when the buffer holds it and its terminator,
// otherwise the size needed and ERROR_MORE_DATA. The capacity it was told is kept.
std::wstring nameToGive;
ULONG capacityGiven = 0;
BOOLEAN SEC_ENTRY GiveUserName(EXTENDED_NAME_FORMAT, LPWSTR buffer, PULONG size) {
    capacityGiven = *size;
    if (*size < nameToGive.size() + 1) {
        *size = static_cast<ULONG>(nameToGive.size() + 1);
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    std::copy(nameToGive.begin(), nameToGive.end(), buffer);
    buffer[nameToGive.size()] = L'\0';
    *size = static_cast<ULONG>(nameToGive.size());
    return TRUE;
}

// Its buffer holds 1026 characters, told in characters: told in bytes, Windows would write a
// long name past its end.
TEST(IdentityQueries, TheUserNameBufferHolds1025CharactersAndSaysSoInCharacters) {
    const struct {
        const char* name;
        size_t length;
        bool fits;
    } cases[] = {{"a short name", 12, true},
                 {"the longest that fits", 1025, true},
                 {"one more", 1026, false},
                 {"far more", 4000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nameToGive = L"DOMAIN\\" + std::wstring(c.length - 7, L'u');
        std::wstring text = L"unchanged";
        const DWORD status = QueryLogonUserName(GiveUserName, NameSamCompatible, text);
        EXPECT_EQ(capacityGiven, 1026u);
        if (c.fits) {
            EXPECT_EQ(status, DWORD{ERROR_SUCCESS});
            EXPECT_EQ(text, nameToGive);
        } else {
            EXPECT_EQ(status, DWORD{ERROR_MORE_DATA});
            EXPECT_EQ(text, L"unchanged");
        }
    }
}

// NetGetDCName as Windows answers it, from a buffer of its own; and NetApiBufferFree, which
// scribbles over the buffer as a freed one may read. What each was asked is kept.
struct DcLookupCall {
    bool serverGiven = false;
    std::optional<std::wstring> domain;
    int frees = 0;
};
DcLookupCall dcCall;
NET_API_STATUS dcStatus = NERR_Success;
bool dcBufferGiven = true;
std::vector<wchar_t> dcBuffer;

NET_API_STATUS NET_API_FUNCTION GiveDcName(LPCWSTR server, LPCWSTR domain, LPBYTE* buffer) {
    dcCall.serverGiven = server != nullptr;
    dcCall.domain = domain ? std::optional<std::wstring>(domain) : std::nullopt;
    const std::wstring name = L"\\\\DC1.corp.example";
    dcBuffer.assign(name.begin(), name.end());
    dcBuffer.push_back(L'\0');
    *buffer = dcBufferGiven ? reinterpret_cast<LPBYTE>(dcBuffer.data()) : nullptr;
    return dcStatus;
}

NET_API_STATUS NET_API_FUNCTION ScribbleAndFree(LPVOID buffer) {
    if (buffer == dcBuffer.data()) {
        std::fill(dcBuffer.begin(), dcBuffer.end() - 1, L'#');
        ++dcCall.frees;
    }
    return NERR_Success;
}

TEST(IdentityQueries, TheDomainControllerIsCopiedBeforeItsBufferIsFreed) {
    const struct {
        const char* name;
        std::wstring domain;
        NET_API_STATUS status;
        bool bufferGiven;
        const wchar_t* text;
    } cases[] = {
        {"found, the computer's domain", L"", NERR_Success, true, L"\\\\DC1.corp.example"},
        {"found, a named domain", L"CORP", NERR_Success, true, L"\\\\DC1.corp.example"},
        {"none, no buffer", L"", NERR_DCNotFound, false, L"unchanged"},
        {"none, a buffer all the same", L"", NERR_DCNotFound, true, L"unchanged"},
        {"success without a buffer", L"", NERR_Success, false, L"unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dcCall = {};
        dcStatus = c.status;
        dcBufferGiven = c.bufferGiven;
        std::wstring text = L"unchanged";
        EXPECT_EQ(QueryDomainControllerName(GiveDcName, ScribbleAndFree, c.domain, text),
                  DWORD{c.status});
        EXPECT_EQ(text, c.text);
        // The local computer asks; no domain named is none at all, not an empty one.
        EXPECT_FALSE(dcCall.serverGiven);
        EXPECT_EQ(dcCall.domain, c.domain.empty() ? std::nullopt : std::optional(c.domain));
        // Every buffer given is freed, once.
        EXPECT_EQ(dcCall.frees, c.bufferGiven ? 1 : 0);
    }
}

TEST(LocaleQuery, ReadsTheUsersLocale) {
    const std::wstring expected = Environment(L"EXPECTED_LANGUAGE_NAME");
    if (expected.empty())
        GTEST_SKIP() << "no expected language: EXPECTED_LANGUAGE_NAME is not set";
    EXPECT_EQ(GetLocaleText(LOCALE_SABBREVLANGNAME), expected);
    // Where the test sets the system's locale apart, it is another indeed: the one read above
    // is the user's.
    if (const std::wstring system = Environment(L"EXPECTED_SYSTEM_LANGUAGE_NAME");
        !system.empty()) {
        wchar_t name[16]{};
        ASSERT_GT(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SABBREVLANGNAME, name, 16), 0);
        EXPECT_EQ(std::wstring(name), system);
        EXPECT_NE(system, expected);
    }
}

TEST(LocaleQuery, AnUnknownItemIsEmpty) {
    EXPECT_EQ(GetLocaleText(0x7FFF), L"");
}

TEST(ErrorText, IsWindowsOwnWithoutTheLineBreakOrEmpty) {
    for (const DWORD error :
         {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_KEY_DELETED}}) {
        SCOPED_TRACE(error);
        const std::wstring text = SystemErrorText(error);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find_last_of(L"\r\n"), std::wstring::npos) << text;
        EXPECT_NE(text.back(), L' ');
    }
    // Texts differ from error to error.
    EXPECT_NE(SystemErrorText(ERROR_ACCESS_DENIED), SystemErrorText(ERROR_FILE_NOT_FOUND));
    // A customer code (bit 29) is none of Windows' own.
    EXPECT_EQ(SystemErrorText(0xE0001234), L"");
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

TEST(TempFolders, EachIsNewAndEmpty) {
    // What an earlier run of the same process id, or an earlier test, left behind must not be
    // seen by the next one.
    const std::wstring first = test::MakeTempFolder(L"same-name");
    ASSERT_FALSE(first.empty());
    using OwnedFile = ui::Owned<HANDLE, ui::CloseKernelHandle, -1>;
    const OwnedFile leftover(CreateFileW((first + L"left-over.txt").c_str(), GENERIC_WRITE, 0,
                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(leftover);

    const std::wstring second = test::MakeTempFolder(L"same-name");
    EXPECT_NE(second, first);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((second + L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do
        names.emplace_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L".", L".."}));
}

std::wstring FolderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Wine prefers its own built-in DLLs where Windows takes a DLL found in the program's folder.
// Its per-program setting makes it search as Windows does, for one DLL of one program (the
// WINEDLLOVERRIDES variable would not do: Wine reads it from the environment it was started
// with, not from the one a Windows parent passes). Windows needs no such setting: nothing is
// written there.
class WineSearchesLikeWindows {
public:
    WineSearchesLikeWindows(const std::wstring& program, const wchar_t* dll)
        : key_(L"Software\\Wine\\AppDefaults\\" + program) {
        if (!UnderWine())
            return;
        const std::wstring overrides = key_ + L"\\DllOverrides";
        constexpr wchar_t order[] = L"native,builtin";
        EXPECT_EQ(
            RegSetKeyValueW(HKEY_CURRENT_USER, overrides.c_str(), dll, REG_SZ, order, sizeof order),
            ERROR_SUCCESS);
    }
    WineSearchesLikeWindows(const WineSearchesLikeWindows&) = delete;
    WineSearchesLikeWindows& operator=(const WineSearchesLikeWindows&) = delete;
    ~WineSearchesLikeWindows() {
        if (UnderWine())
            RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    }

private:
    std::wstring key_;
};

// What `image` printed, once it has ended (it gets a minute).
std::wstring OutputOf(const std::wstring& image, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0))
        return L"(no pipe)";
    const ui::OwnedHandle reader(read);
    ui::OwnedHandle writer(write);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = write;
    std::wstring commandLine = L"\"" + image + L"\" " + arguments;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &created))
        return L"(not started)";
    const ui::OwnedHandle process(created.hProcess);
    const ui::OwnedHandle thread(created.hThread);
    writer.reset(); // the child's copy is the last: reading ends when the child does
    std::string output;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    WaitForSingleObject(process.get(), 60000);
    std::wstring text(output.size(), L'\0');
    text.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_UTF8, 0, output.data(), static_cast<int>(output.size()), text.data(),
                            static_cast<int>(text.size()))));
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return text;
}

// netapi32.dll is no known DLL: loaded by plain name it is looked for in the program's folder
// first. The program restricts the search for the whole process first thing, which hides how
// the lookup itself loads it (Vista and an unpatched 7 have no such restriction), so the lookup
// runs here in a process that restricts nothing, beside a planted copy.
TEST(SafeLoading, TheDomainControllerLookupTakesNetapi32FromTheSystemFolderOnly) {
    const std::wstring folder = test::MakeTempFolder(L"planted");
    ASSERT_FALSE(folder.empty());
    const std::wstring lookup = folder + L"dc_lookup.exe";
    // Taken from a neutral name: beside the test programs, a netapi32.dll could be loaded by
    // them.
    const std::wstring planted = folder + L"netapi32.dll";
    ASSERT_TRUE(
        CopyFileW((test::ExecutableFolder() + L"dc_lookup.exe").c_str(), lookup.c_str(), FALSE));
    ASSERT_TRUE(
        CopyFileW((test::ExecutableFolder() + L"planted.dll").c_str(), planted.c_str(), FALSE));
    const WineSearchesLikeWindows nativeFirst(L"dc_lookup.exe", L"netapi32");
    const std::wstring marker = planted + L".loaded";

    // First, that this setup catches a careless load: by plain name, the planted copy comes.
    // Its marker is the proof that its code ran; the path alone is not, as Wine gives its own
    // built-in DLL the name of the file it found.
    EXPECT_EQ(Lower(OutputOf(lookup, L"plain")), Lower(planted));
    EXPECT_NE(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(marker.c_str());

    // The lookup takes the system's, and the planted copy never runs.
    const std::wstring loaded = Lower(OutputOf(lookup, L"lookup"));
    std::set<std::wstring> systemFolders;
    wchar_t directory[MAX_PATH];
    if (const UINT length = GetSystemDirectoryW(directory, MAX_PATH); length && length < MAX_PATH)
        systemFolders.insert(Lower(std::wstring(directory, length) + L"\\"));
    // A 32-bit process on 64-bit Windows may see its system DLLs under their real folder.
    if (const UINT length = GetSystemWow64DirectoryW(directory, MAX_PATH);
        length && length < MAX_PATH)
        systemFolders.insert(Lower(std::wstring(directory, length) + L"\\"));
    EXPECT_TRUE(loaded.ends_with(L"\\netapi32.dll") && systemFolders.contains(FolderOf(loaded)))
        << testing::PrintToString(loaded);
    EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES);
}

// What the entry asked of the two calls, in order: a flag set, or a DLL folder (null: none).
std::vector<std::wstring> searchCalls;
BOOL WINAPI RecordSearchFlags(DWORD flags) {
    searchCalls.push_back(L"default folders " + std::to_wstring(flags));
    return TRUE;
}
BOOL WINAPI RecordDllFolder(LPCWSTR folder) {
    searchCalls.push_back(folder ? L"DLL folder \"" + std::wstring(folder) + L"\""
                                 : L"no DLL folder");
    return TRUE;
}

// With SetDefaultDllDirectories, the search is the system folder's alone: not the default
// folders, which include the executable's. Without it (Vista, 7 before KB2533623), the DLL folder
// is an empty one, which takes the current folder out of the search; none would put the default
// order back, current folder included.
TEST(SafeLoading, TheEntryRestrictsTheSearchWithWhatThisWindowsHas) {
    const struct {
        const char* name;
        DllSearchFunctions functions;
        std::vector<std::wstring> calls;
    } releases[] = {
        {"SetDefaultDllDirectories there",
         {RecordSearchFlags, RecordDllFolder},
         {L"default folders " + std::to_wstring(LOAD_LIBRARY_SEARCH_SYSTEM32)}},
        {"SetDefaultDllDirectories missing", {nullptr, RecordDllFolder}, {L"DLL folder \"\""}},
    };
    for (const auto& release : releases) {
        SCOPED_TRACE(release.name);
        searchCalls.clear();
        RestrictDllSearch(release.functions);
        EXPECT_EQ(searchCalls, release.calls);
    }
    // The entry's are this Windows' own.
    const DllSearchFunctions system = SystemDllSearchFunctions();
    EXPECT_EQ(reinterpret_cast<void*>(system.setDefaultDllDirectories),
              reinterpret_cast<void*>(
                  GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    EXPECT_EQ(system.setDllDirectory, &SetDllDirectoryW);
}

// The process's current folder and DLL folder, put back when this goes, on every path. The DLL
// folder was none before, as in any process that never set one.
class SearchState {
public:
    explicit SearchState(const std::wstring& current) {
        wchar_t saved[MAX_PATH]{};
        const DWORD length = GetCurrentDirectoryW(MAX_PATH, saved);
        saved_.assign(saved, length < MAX_PATH ? length : 0);
        EXPECT_TRUE(SetCurrentDirectoryW(current.c_str()));
    }
    SearchState(const SearchState&) = delete;
    SearchState& operator=(const SearchState&) = delete;
    ~SearchState() {
        SetDllDirectoryW(nullptr);
        SetCurrentDirectoryW(saved_.c_str());
    }

private:
    std::wstring saved_;
};

// The same on the system itself, where SetDefaultDllDirectories is pretended missing: a DLL
// planted in the current folder is not loaded by plain name.
TEST(SafeLoading, WithoutSetDefaultDllDirectoriesTheCurrentFolderIsNotSearched) {
    if (UnderWine())
        GTEST_SKIP() << "Wine takes an empty DLL folder for none and searches the current folder "
                        "all the same";
    const std::wstring folder = test::MakeTempFolder(L"current");
    ASSERT_FALSE(folder.empty());
    // A name that nothing else has: only the current folder could supply it.
    constexpr wchar_t name[] = L"brimstad-planted-here.dll";
    const std::wstring planted = folder + name;
    const std::wstring marker = planted + L".loaded";
    ASSERT_TRUE(
        CopyFileW((test::ExecutableFolder() + L"planted.dll").c_str(), planted.c_str(), FALSE));
    const SearchState state(folder);

    // First, that this setup catches a search that still takes the current folder.
    if (const ui::OwnedModule careless(LoadLibraryW(name)); careless) {
        EXPECT_TRUE(test::FileExists(marker));
    } else {
        FAIL() << "the planted DLL cannot be loaded even before the search is restricted: error "
               << GetLastError();
    }
    DeleteFileW(marker.c_str());

    DllSearchFunctions older = SystemDllSearchFunctions();
    older.setDefaultDllDirectories = nullptr;
    RestrictDllSearch(older);
    const ui::OwnedModule restricted(LoadLibraryW(name));
    EXPECT_FALSE(restricted);
    EXPECT_FALSE(test::FileExists(marker));
}

// LoadLibraryExW as Vista and 7 before KB2533623 answer it: they know no search flags. The
// loads asked for are kept.
std::vector<std::pair<std::wstring, DWORD>> loadsAsked;
HMODULE WINAPI LoadWithoutSearchFlags(LPCWSTR name, HANDLE file, DWORD flags) {
    loadsAsked.emplace_back(name, flags);
    constexpr DWORD searchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                  LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                  LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                  LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (flags & searchFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(name, file, flags);
}

// There, a library that is no known DLL is asked for by its full path in the system folder:
// by its plain name, the executable's folder would be searched first.
TEST(SafeLoading, WithoutTheSearchFlagsASystemLibraryIsAskedForByItsFullPath) {
    wchar_t directory[MAX_PATH]{};
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::wstring system = std::wstring(directory, length) + L"\\";
    for (const wchar_t* name : {L"netapi32.dll", L"secur32.dll"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        loadsAsked.clear();
        const ui::OwnedModule module(LoadSystemLibrary(name, LoadWithoutSearchFlags));
        ASSERT_EQ(loadsAsked.size(), 2u);
        EXPECT_EQ(loadsAsked[0],
                  std::pair(std::wstring(name), DWORD{LOAD_LIBRARY_SEARCH_SYSTEM32}));
        EXPECT_EQ(loadsAsked[1], std::pair(system + name, DWORD{LOAD_WITH_ALTERED_SEARCH_PATH}));
        ASSERT_TRUE(module);
        wchar_t path[MAX_PATH]{};
        ASSERT_GT(GetModuleFileNameW(module.get(), path, MAX_PATH), 0u);
        // A 32-bit process on 64-bit Windows is given the DLL from SysWOW64, and told so.
        std::wstring wow64 = system;
        if (const UINT wow64Length = GetSystemWow64DirectoryW(directory, MAX_PATH);
            wow64Length && wow64Length < MAX_PATH)
            wow64 = std::wstring(directory, wow64Length) + L"\\";
        EXPECT_TRUE(Lower(path) == Lower(system + name) || Lower(path) == Lower(wow64 + name))
            << testing::PrintToString(std::wstring(path));
    }
}

// The manifest embedded in the built Brimstad.exe. Wine reports per-monitor DPI awareness
// whatever a manifest says, so no window test can see what this one declares.
class Manifest : public testing::Test {
protected:
    void SetUp() override {
        // Beside the test programs in a test kit, one folder up in the build folder.
        const std::wstring here = test::ExecutableFolder();
        const std::wstring up = FolderOf(here.substr(0, here.size() - 1));
        for (const std::wstring& candidate : {here + L"Brimstad.exe", up + L"Brimstad.exe"}) {
            if (test::FileExists(candidate)) {
                exe_ = candidate;
                break;
            }
        }
        ASSERT_FALSE(exe_.empty())
            << "no Brimstad.exe beside " << testing::PrintToString(here) << " or one folder up";
        const ui::OwnedModule image(LoadLibraryExW(
            exe_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        ASSERT_TRUE(image) << testing::PrintToString(exe_);
        const HRSRC found = FindResourceW(image.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
        ASSERT_NE(found, nullptr) << "no manifest in " << testing::PrintToString(exe_);
        const auto* text = static_cast<const char*>(LockResource(LoadResource(image.get(), found)));
        ASSERT_NE(text, nullptr);
        xml_.assign(text, SizeofResource(image.get(), found));
        // A declaration commented out declares nothing.
        for (size_t start; (start = xml_.find("<!--")) != std::string::npos;)
            xml_.erase(start, xml_.find("-->", start) + 3 - start);
    }

    // The start tags of the elements called `name`, with or without a namespace prefix.
    [[nodiscard]] std::vector<std::string> StartTags(std::string_view name) const {
        std::vector<std::string> tags;
        for (size_t open = xml_.find('<'); open != std::string::npos;
             open = xml_.find('<', open + 1)) {
            const size_t close = xml_.find('>', open);
            if (close == std::string::npos)
                break;
            const std::string tag = xml_.substr(open, close + 1 - open);
            std::string_view tagName(tag);
            tagName = tagName.substr(1, tagName.find_first_of(" \t\r\n/>", 1) - 1);
            if (const size_t colon = tagName.find(':'); colon != std::string_view::npos)
                tagName.remove_prefix(colon + 1);
            if (tagName == name)
                tags.push_back(tag);
        }
        return tags;
    }

    // The text of the one element called `name`, without surrounding blanks.
    [[nodiscard]] std::string TextOf(std::string_view name) const {
        const std::vector<std::string> tags = StartTags(name);
        if (tags.size() != 1)
            return "(" + std::to_string(tags.size()) + " elements)";
        const size_t begin = xml_.find(tags[0]) + tags[0].size();
        return Trimmed(xml_.substr(begin, xml_.find('<', begin) - begin));
    }

    // An attribute's value in a start tag, in lower case; empty when the tag has none.
    [[nodiscard]] static std::string Attribute(const std::string& tag, std::string_view name) {
        for (size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
            size_t next = tag.find_first_not_of(" \t\r\n", at + name.size());
            if (!std::isspace(static_cast<unsigned char>(tag[at - 1])) ||
                next == std::string::npos || tag[next] != '=')
                continue;
            next = tag.find_first_not_of(" \t\r\n", next + 1);
            if (next == std::string::npos || (tag[next] != '"' && tag[next] != '\''))
                continue;
            return LowerAscii(tag.substr(next + 1, tag.find(tag[next], next + 1) - next - 1));
        }
        return {};
    }

    static std::string LowerAscii(std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    static std::string Trimmed(const std::string& text) {
        const size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return {};
        return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
    }

    std::wstring exe_;
    std::string xml_;
};

TEST_F(Manifest, AsksForNoElevation) {
    const std::vector<std::string> levels = StartTags("requestedExecutionLevel");
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(Attribute(levels[0], "level"), "asinvoker");
    EXPECT_EQ(Attribute(levels[0], "uiAccess"), "false");
}

TEST_F(Manifest, DependsOnCommonControls6) {
    const std::vector<std::string> identities = StartTags("assemblyIdentity");
    const auto controls =
        std::find_if(identities.begin(), identities.end(), [](const std::string& identity) {
            return Attribute(identity, "name") == "microsoft.windows.common-controls";
        });
    ASSERT_NE(controls, identities.end());
    EXPECT_EQ(Attribute(*controls, "type"), "win32");
    EXPECT_EQ(Attribute(*controls, "version"), "6.0.0.0");
    EXPECT_EQ(Attribute(*controls, "publicKeyToken"), "6595b64144ccf1df");
    EXPECT_EQ(Attribute(*controls, "processorArchitecture"), "*");
    EXPECT_EQ(StartTags("dependentAssembly").size(), 1u);
}

TEST_F(Manifest, ListsTheFiveSupportedReleases) {
    // Without them GetVersionExW reports 8.1 and 10 as 6.2 build 9200.
    const std::vector<std::string> compatibility = StartTags("compatibility");
    ASSERT_EQ(compatibility.size(), 1u);
    EXPECT_EQ(Attribute(compatibility[0], "xmlns"), "urn:schemas-microsoft-com:compatibility.v1");
    std::vector<std::string> ids;
    for (const std::string& supported : StartTags("supportedOS"))
        ids.push_back(Attribute(supported, "Id"));
    std::sort(ids.begin(), ids.end());
    const std::vector<std::string> releases{
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // 8.1
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // 8
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // 10
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}", // Vista
    };
    EXPECT_EQ(ids, releases);
}

TEST_F(Manifest, DeclaresPerMonitorDpiAwareness) {
    // Windows 10 reads dpiAwareness and takes the first value it knows; earlier releases read
    // dpiAware, where "true/pm" is per-monitor on 8.1 and system-wide before.
    const std::vector<std::string> aware = StartTags("dpiAware");
    ASSERT_EQ(aware.size(), 1u);
    EXPECT_EQ(Attribute(aware[0], "xmlns"),
              "http://schemas.microsoft.com/smi/2005/windowssettings");
    EXPECT_EQ(LowerAscii(TextOf("dpiAware")), "true/pm");
    const std::vector<std::string> awareness = StartTags("dpiAwareness");
    ASSERT_EQ(awareness.size(), 1u);
    EXPECT_EQ(Attribute(awareness[0], "xmlns"),
              "http://schemas.microsoft.com/smi/2016/windowssettings");
    const std::string values = TextOf("dpiAwareness");
    EXPECT_EQ(LowerAscii(Trimmed(values.substr(0, values.find(',')))), "permonitorv2") << values;
}

} // namespace
