// System queries and process work: the Windows release, the locale, the logged-on identity,
// and ending and starting processes.
#pragma once

#include <windows.h>
#include <lmaccess.h>
#include <lmapibuf.h>
#include <secext.h>

#include <string>
#include <string_view>
#include <type_traits>

// Unsigned decimal, no grouping: std::to_wstring would bring printf's machinery into the exe,
// about 25 KB of it.
[[nodiscard]] std::wstring Decimal(DWORD value);

// --- Windows release ---------------------------------------------------------------------

// "Windows <release> / V<major>.<minor> Build <build>" for a version record. A record the
// system could not fill is all zeros and reads "Windows ? / V0.0 Build 0".
[[nodiscard]] std::wstring DescribeWindowsVersion(const OSVERSIONINFOEXW& version, bool serverR2);
[[nodiscard]] std::wstring GetWindowsVersionText();
// The platform identifier the system reported when the process started (2: the NT family).
[[nodiscard]] DWORD Win32Platform() noexcept;

// --- Locale ------------------------------------------------------------------------------

// One item of information about the user's default locale; empty when it cannot be read.
[[nodiscard]] std::wstring GetLocaleText(LCTYPE type);
// French is any abbreviated language name starting with "FR": FRA, FRC, FRB, ...
[[nodiscard]] bool IsFrenchLanguageName(std::wstring_view abbreviation) noexcept;

// --- Errors ------------------------------------------------------------------------------

// Windows' own text for a system error code, in the user's language, without the line break
// that ends it; empty when Windows has no text for the code.
[[nodiscard]] std::wstring SystemErrorText(DWORD error);

// --- Identity ----------------------------------------------------------------------------

[[nodiscard]] std::wstring GetLocalComputerName();
// 0 and the name in `text`, or the system's error code with `text` left as it was.
DWORD GetLogonUserName(EXTENDED_NAME_FORMAT format, std::wstring& text);
// A domain controller of `domain` (empty: the computer's own domain) in `text`, and 0. When
// there is none, or the system offers no lookup, `text` is left as it was and the result is the
// lookup's status or the error that kept the lookup from being found.
DWORD GetDomainControllerName(const std::wstring& domain, std::wstring& text);
using DomainControllerLookup = DWORD (*)(const std::wstring& domain, std::wstring& text);

// The two queries above with the system functions they call given: secur32's and netapi32's,
// which the queries look up at run time, or a test's stand-ins.
using GetUserNameExFunction = std::remove_pointer_t<decltype(&GetUserNameExW)>;
using NetGetDCNameFunction = std::remove_pointer_t<decltype(&NetGetDCName)>;
using NetApiBufferFreeFunction = std::remove_pointer_t<decltype(&NetApiBufferFree)>;
DWORD QueryLogonUserName(GetUserNameExFunction* getUserNameEx, EXTENDED_NAME_FORMAT format,
                         std::wstring& text);
DWORD QueryDomainControllerName(NetGetDCNameFunction* netGetDCName,
                                NetApiBufferFreeFunction* netApiBufferFree,
                                const std::wstring& domain, std::wstring& text);

// "\\DC1" names the server DC1; shorter names and other forms stay as they are.
[[nodiscard]] std::wstring WithoutLeadingBackslashes(const std::wstring& name);
// The local-account picture when the computer's name appears in the user's name.
[[nodiscard]] int UserImageIndex(const std::wstring& userName, const std::wstring& computerName);
[[nodiscard]] std::wstring IdentityHint(const std::wstring& userName,
                                        const std::wstring& computerName,
                                        const std::wstring& dcName);

// --- Processes ---------------------------------------------------------------------------

// Does a snapshot's executable text name the image `name`? Compared ignoring ASCII case,
// either as a whole or by its file-name part.
[[nodiscard]] bool MatchesImageName(std::wstring_view executable, std::wstring_view name) noexcept;

// Ends a process with exit code 0; nonzero when it did.
using ProcessTerminator = BOOL (*)(DWORD processId);
BOOL TerminateProcessById(DWORD processId) noexcept;

// Ends every process whose image is `name`. The result is that of the last attempt: nonzero
// when it succeeded, 0 when it failed or nothing matched.
int TerminateProcessesByName(const std::wstring& name,
                             ProcessTerminator terminate = TerminateProcessById);

// Starts `application` with `commandLine`, optionally waiting for it to end. True when the
// process was created.
bool RunCommandLine(const std::wstring& application, const std::wstring& commandLine, bool wait);
using CommandRunner = bool (*)(const std::wstring& application, const std::wstring& commandLine,
                               bool wait);

// A file of the shared Windows directory, e.g. C:\Windows\explorer.exe.
[[nodiscard]] std::wstring WindowsDirectoryFile(const std::wstring& fileName);

// --- DLL search --------------------------------------------------------------------------

// A library that is not a known DLL, from the system folder only: a copy planted beside the
// executable or in the current folder is never loaded. Through `loadLibraryEx`, the system's
// LoadLibraryExW unless a test gives a stand-in.
using LoadLibraryExFunction = HMODULE WINAPI(LPCWSTR name, HANDLE file, DWORD flags);
[[nodiscard]] HMODULE
LoadSystemLibrary(const wchar_t* name,
                  LoadLibraryExFunction* loadLibraryEx = LoadLibraryExW) noexcept;

// The two calls that restrict the DLL search: kernel32's SetDefaultDllDirectories, which Vista
// and 7 before KB2533623 lack (null there), and SetDllDirectoryW, which every release has.
using SetDefaultDllDirectoriesFunction = BOOL WINAPI(DWORD directoryFlags);
using SetDllDirectoryFunction = BOOL WINAPI(LPCWSTR folder);
struct DllSearchFunctions {
    SetDefaultDllDirectoriesFunction* setDefaultDllDirectories;
    SetDllDirectoryFunction* setDllDirectory;
};
// This Windows' own.
[[nodiscard]] DllSearchFunctions SystemDllSearchFunctions() noexcept;
// For the process's first line: no DLL loaded later, directly or by a system DLL by plain name,
// may come from the executable's folder; where SetDefaultDllDirectories is missing, at least
// the current folder leaves the search.
void RestrictDllSearch(const DllSearchFunctions& functions) noexcept;
