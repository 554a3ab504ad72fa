// The program's decisions, as tables of cases: no system state involved.
#include "UnitFichePrincipale.h"
#include "Utils.h"
#include "ui/Dpi.h"
#include "ui/ImageList.h"
#include "ui/OfficeStatusBar.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Builds a zeroed extended version record carrying only the five values each case varies. The size
// field names the extended record, so a BasicRecord row still passes an extended record, one whose
// product type is 0.
OSVERSIONINFOEXW Version(DWORD platform, DWORD major, DWORD minor, DWORD build, BYTE productType) {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwPlatformId = platform;
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    version.dwBuildNumber = build;
    version.wProductType = productType;
    return version;
}

// Short names for the platform and product-type constants, so that each case row fits on one line.
constexpr DWORD NineX = VER_PLATFORM_WIN32_WINDOWS;
constexpr DWORD NT = VER_PLATFORM_WIN32_NT;
constexpr BYTE Workstation = VER_NT_WORKSTATION;
constexpr BYTE Server = VER_NT_SERVER;
constexpr BYTE DomainController = VER_NT_DOMAIN_CONTROLLER;
constexpr BYTE BasicRecord = 0; // only the basic record could be read

// Each row gives platform, major, minor, build, product type and the R2 flag, with the text
// expected. The tail is always " / V<major>.<minor> Build <build>" in unsigned decimal, even when
// the key wraps (0x106 prints as V262.3), so only the name before the slash depends on the keys.
TEST(WindowsVersionText, NamesEveryRelease) {
    struct Case {
        DWORD platform, major, minor, build;
        BYTE productType;
        bool serverR2;
        const wchar_t* expected;
    };
    const Case cases[] = {
        // The 9x family prints its build field whole.
        {NineX, 4, 0, 67109814, BasicRecord, false, L"Windows 95 / V4.0 Build 67109814"},
        {NineX, 4, 10, 67766446, BasicRecord, false, L"Windows 98 / V4.10 Build 67766446"},
        {NineX, 4, 90, 73010104, BasicRecord, false, L"Windows Me / V4.90 Build 73010104"},
        {NineX, 4, 20, 1, BasicRecord, false, L"Windows 9x ? / V4.20 Build 1"},
        // NT, workstation and server alike up to 5.1.
        {NT, 4, 0, 1381, Workstation, false, L"Windows NT4 / V4.0 Build 1381"},
        {NT, 4, 0, 1381, Server, false, L"Windows NT4 / V4.0 Build 1381"},
        {NT, 5, 0, 2195, Workstation, false, L"Windows 2000 / V5.0 Build 2195"},
        {NT, 5, 0, 2195, DomainController, false, L"Windows 2000 / V5.0 Build 2195"},
        {NT, 5, 1, 2600, Workstation, false, L"Windows XP / V5.1 Build 2600"},
        {NT, 5, 1, 2600, Server, false, L"Windows XP / V5.1 Build 2600"},
        // 5.2 looks only at the R2 metric, never at the product type.
        {NT, 5, 2, 3790, Server, false, L"Windows Server 2003 / V5.2 Build 3790"},
        {NT, 5, 2, 3790, Workstation, false, L"Windows Server 2003 / V5.2 Build 3790"},
        {NT, 5, 2, 3790, Server, true, L"Windows Server 2003R2 / V5.2 Build 3790"},
        {NT, 5, 2, 3790, Workstation, true, L"Windows Server 2003R2 / V5.2 Build 3790"},
        // From 6.0 on, product type 1 is a workstation and every other value a server.
        {NT, 6, 0, 6002, Workstation, false, L"Windows Vista / V6.0 Build 6002"},
        {NT, 6, 0, 6002, Server, false, L"Windows Server 2008 / V6.0 Build 6002"},
        {NT, 6, 1, 7601, Workstation, false, L"Windows 7 / V6.1 Build 7601"},
        {NT, 6, 1, 7601, DomainController, false, L"Windows Server 2008R2 / V6.1 Build 7601"},
        {NT, 6, 2, 9200, Workstation, false, L"Windows 8 / V6.2 Build 9200"},
        {NT, 6, 2, 9200, Server, false, L"Windows Server 2012 / V6.2 Build 9200"},
        {NT, 6, 3, 9600, Workstation, false, L"Windows 8.1 / V6.3 Build 9600"},
        {NT, 6, 3, 9600, Server, false, L"Windows Server 2012R2 / V6.3 Build 9600"},
        {NT, 6, 4, 9841, Workstation, false, L"Windows 10 Preview / V6.4 Build 9841"},
        {NT, 6, 4, 9841, Server, false, L"Windows Server Preview / V6.4 Build 9841"},
        {NT, 10, 0, 10240, Workstation, false, L"Windows 10 Preview / V10.0 Build 10240"},
        {NT, 10, 0, 19045, Server, false, L"Windows Server Preview / V10.0 Build 19045"},
        // Only the basic record: every 6.x and 10.0 takes the server name of its row.
        {NT, 6, 0, 6002, BasicRecord, false, L"Windows Server 2008 / V6.0 Build 6002"},
        {NT, 6, 1, 7601, BasicRecord, false, L"Windows Server 2008R2 / V6.1 Build 7601"},
        {NT, 6, 2, 9200, BasicRecord, false, L"Windows Server 2012 / V6.2 Build 9200"},
        {NT, 6, 3, 9600, BasicRecord, false, L"Windows Server 2012R2 / V6.3 Build 9600"},
        {NT, 6, 4, 9841, BasicRecord, false, L"Windows Server Preview / V6.4 Build 9841"},
        {NT, 10, 0, 10240, BasicRecord, false, L"Windows Server Preview / V10.0 Build 10240"},
        // Keys outside the tables.
        {NT, 6, 5, 1, Workstation, false, L"Windows NT ? / V6.5 Build 1"},
        {NT, 3, 51, 1057, Workstation, false, L"Windows NT ? / V3.51 Build 1057"},
        {NT, 11, 0, 1, Workstation, false, L"Windows NT ? / V11.0 Build 1"},
        // The key is 16-bit: a major version of 0x106 wraps onto 6.
        {NT, 0x106, 3, 1, Workstation, false, L"Windows 8.1 / V262.3 Build 1"},
        // Unknown platforms, and a record the system could not fill.
        {VER_PLATFORM_WIN32s, 3, 10, 1, Workstation, false, L"Windows ? / V3.10 Build 1"},
        {3, 10, 0, 1, Workstation, false, L"Windows ? / V10.0 Build 1"},
        {0, 0, 0, 0, BasicRecord, false, L"Windows ? / V0.0 Build 0"},
        // The three numbers print as unsigned 32-bit values.
        {NT, 10, 0, 0xFFFFFFFF, Workstation, false, L"Windows 10 Preview / V10.0 Build 4294967295"},
    };
    // Each row runs under a trace of its expected text, so a failing row is named in the output by
    // what it should have printed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.expected)));
        EXPECT_EQ(DescribeWindowsVersion(
                      Version(c.platform, c.major, c.minor, c.build, c.productType), c.serverR2),
                  c.expected);
    }
}

// The rows show that a name counts as French only when it begins with an upper-case F followed by
// an upper-case R, whatever follows. "FR" alone is French; lower or mixed case, a single letter,
// the empty name and "FR" later in the name ("AFR") are not.
TEST(FrenchLanguageName, StartsWithUpperCaseFR) {
    struct Case {
        const wchar_t* name;
        bool french;
    };
    constexpr Case cases[] = {{L"FRA", true},  {L"FRC", true},  {L"FRB", true}, {L"FRS", true},
                              {L"FR", true},   {L"fr", false},  {L"Fr", false}, {L"fRA", false},
                              {L"ENU", false}, {L"DEU", false}, {L"F", false},  {L"", false},
                              {L"AFR", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(IsFrenchLanguageName(c.name), c.french);
    }
}

// The rows show that the file name after the folder part (after a backslash, or after the drive's
// colon as in "C:explorer.exe") must equal the image name whole, with only ASCII letters folded. A
// trailing backslash leaves no file name, so "explorer.exe\\" does not match.
TEST(ImageName, MatchesByFileNameIgnoringAsciiCase) {
    struct Case {
        const wchar_t* executable;
        bool matches;
    };
    constexpr Case cases[] = {
        {L"explorer.exe", true},
        {L"EXPLORER.EXE", true},
        {L"Explorer.exe", true},
        {L"C:\\Windows\\explorer.exe", true},
        {L"C:\\WINDOWS\\EXPLORER.EXE", true},
        {L"C:explorer.exe", true},
        {L"\\\\server\\share\\explorer.exe", true},
        {L"explorer.exe.bak", false},
        {L"C:\\Windows\\explorer.exe.bak", false},
        {L"notexplorer.exe", false},
        {L"explorer", false},
        {L"explorer.exe\\", false},
        {L"", false},
        // Only a-z change case: an accented E is another letter.
        {L"EXPLOR\u00C9R.EXE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.executable)));
        EXPECT_EQ(MatchesImageName(c.executable, L"explorer.exe"), c.matches);
    }
    // A name with a folder matches the whole executable text.
    EXPECT_TRUE(MatchesImageName(L"C:\\Tools\\a.exe", L"c:\\tools\\A.EXE"));
    // Only the drive letter differs from the matching pair above, so with a folder in the image
    // name every character of the path takes part in the comparison.
    EXPECT_FALSE(MatchesImageName(L"D:\\Tools\\a.exe", L"c:\\tools\\A.EXE"));
}

// The rows show that exactly two leading backslashes are removed, and only when something follows
// them: "\\\\" alone stays as it is, a single backslash stays, and three leave one.
TEST(DomainControllerName, LosesTwoLeadingBackslashes) {
    struct Case {
        const wchar_t* name;
        const wchar_t* expected;
    };
    constexpr Case cases[] = {{L"\\\\DC1", L"DC1"},     {L"\\\\D", L"D"}, {L"\\\\", L"\\\\"},
                              {L"\\DC1", L"\\DC1"},     {L"DC1", L"DC1"}, {L"D\\\\C", L"D\\\\C"},
                              {L"\\\\\\DC1", L"\\DC1"}, {L"", L""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(WithoutLeadingBackslashes(c.name), c.expected);
    }
}

// The index is 1 when the computer name occurs anywhere in the user name, compared
// case-sensitively, and 0 otherwise. An empty computer name never counts as found, although an
// empty string would be found at the start of any text.
TEST(UserImage, LocalWhenTheComputerNameAppearsInTheUserName) {
    struct Case {
        const wchar_t* user;
        const wchar_t* computer;
        int image;
    };
    constexpr Case cases[] = {
        {L"PC1\\alice", L"PC1", 1},     // a local account
        {L"CORP\\alice", L"PC1", 0},    // a domain account
        {L"PC1CORP\\alice", L"PC1", 1}, // a domain whose name holds the computer's
        {L"CORP\\pc1user", L"PC1", 0},  // case-sensitive
        {L"CORP\\alicePC1", L"PC1", 1}, // anywhere in the name
        {L"", L"PC1", 0},               // the user name could not be read
        {L"PC1\\alice", L"", 0},        // the computer name could not be read
        {L"", L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.user) + L" on " + c.computer));
        EXPECT_EQ(UserImageIndex(c.user, c.computer), c.image);
    }
}

// The three names are always joined with " : ", with none left out when empty, so three empty
// names give " :  : ".
TEST(IdentityHint, JoinsTheThreeNames) {
    EXPECT_EQ(IdentityHint(L"CORP\\alice", L"PC1", L"DC1"), L"CORP\\alice : PC1 : DC1");
    EXPECT_EQ(IdentityHint(L"PC1\\alice", L"PC1", L""), L"PC1\\alice : PC1 : ");
    EXPECT_EQ(IdentityHint(L"", L"", L""), L" :  : ");
}

// The message is the fixed sentence in the chosen language, a blank line, then Windows' text for
// the error. With no text, it ends with "Erreur" or "Error" and the code in unsigned decimal:
// 0xE0001234 prints as 3758101044, not as a negative number.
TEST(NotSavedMessage, SaysWhyNothingRestartedThenWhatWindowsSays) {
    const std::wstring french =
        L"Le choix n'a pas pu \u00EAtre enregistr\u00E9 ; Explorer n'a pas \u00E9t\u00E9 "
        L"red\u00E9marr\u00E9.";
    const std::wstring english = L"The choice could not be saved, so Explorer was not restarted.";
    const struct {
        const char* name;
        bool french;
        DWORD error;
        std::wstring systemText, expected;
    } cases[] = {
        {"French, with Windows' text", true, 5, L"Acc\u00E8s refus\u00E9.",
         french + L"\n\nAcc\u00E8s refus\u00E9."},
        {"English, with Windows' text", false, 5, L"Access is denied.",
         english + L"\n\nAccess is denied."},
        {"French, no text: the number", true, 0xE0001234, L"", french + L"\n\nErreur 3758101044"},
        {"English, no text: the number", false, 1018, L"", english + L"\n\nError 1018"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotSavedMessage(c.french, c.error, c.systemText), c.expected);
    }
}

// The rows fix the width as the text width, plus a 16 px image slot when there is an image, plus a
// 12 px margin, all scaled, and never under 20 px scaled. At 96 dpi: 50 + 16 + 12 = 78, and 9 + 12
// = 21, just over the floor. At 144 dpi the slot is 24, the margin 18 and the floor 30, so 50
// gives 92. At 120 dpi, 100 + 20 + 15 = 135.
TEST(StatusPanelWidth, TextPlusImageSlotPlusMarginAtLeastTwenty) {
    struct Case {
        int textWidth;
        bool hasImage;
        UINT dpi;
        int expected;
    };
    constexpr Case cases[] = {
        {50, true, 96, 78},  {50, false, 96, 62},   {0, true, 96, 28},  {0, false, 96, 20},
        {7, false, 96, 20},  {8, false, 96, 20},    {9, false, 96, 21}, {50, true, 144, 92},
        {0, false, 144, 30}, {100, true, 120, 135},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.textWidth << " px, image " << c.hasImage << ", " << c.dpi << " dpi");
        EXPECT_EQ(ui::AutoPanelWidth(c.textWidth, c.hasImage, c.dpi), c.expected);
    }
}

// The largest strip not bigger than the size wanted is chosen: 19 gives the 16 strip, 28 the 24
// and 48 the 32. When every strip is larger, as for 12, the smallest is taken.
TEST(ImageResource, TheLargestNotBiggerThanWanted) {
    constexpr std::array<ui::SizedResource, 4> strips{{{16, 1}, {20, 2}, {24, 3}, {32, 4}}};
    struct Case {
        int wanted;
        int id;
    };
    constexpr Case cases[] = {{16, 1}, {19, 1}, {20, 2}, {24, 3},
                              {28, 3}, {32, 4}, {48, 4}, {12, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(ui::PickResource(strips, c.wanted).id, c.id);
    }
}

// The static_asserts prove that Scale can be evaluated at compile time. The loop then compares it
// with MulDiv over negative, zero and odd sizes at the common scalings, so fractions such as
// 148.75 and -13.75 round to 149 and -14 as MulDiv rounds them.
TEST(DpiScale, RoundsLikeMulDiv) {
    static_assert(ui::Scale(476, 96) == 476);
    static_assert(ui::Scale(476, 144) == 714);
    static_assert(ui::Scale(119, 120) == 149); // 148.75
    static_assert(ui::Scale(-11, 120) == -14); // -13.75
    for (const int pixels : {-11, 0, 1, 19, 26, 74, 119, 476, 1042})
        for (const UINT dpi : {96u, 120u, 144u, 168u, 192u})
            EXPECT_EQ(ui::Scale(pixels, dpi), MulDiv(pixels, static_cast<int>(dpi), 96))
                << pixels << " at " << dpi;
}

TEST(IdentityBarHeight, DesignHeightUnlessTheTextNeedsMore) {
    struct Case {
        const char* name;
        int lineHeight; // of the status font
        UINT dpi;
        int expected;
    };
    constexpr Case cases[] = {
        {"8 pt Tahoma", 13, 96, 19},
        {"9 pt Segoe UI, Windows' own: just fits", 16, 96, 19},
        {"a pixel more: the bar too", 17, 96, 20},
        {"far larger: the line and three pixels", 29, 96, 32},
        {"9 pt Segoe UI at 125 %", 20, 120, 24},
        {"fits at 125 %", 21, 120, 24},
        {"grows at 125 %", 22, 120, 25},
        {"9 pt Segoe UI at 150 %", 24, 144, 29},
        {"far larger at 150 %", 40, 144, 43},
        {"no font measured: the design", 0, 96, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IdentityBarHeight(c.lineHeight, c.dpi), c.expected);
    }
}

} // namespace
