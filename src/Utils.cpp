/*
 * Implements the system queries and process work that Utils.h declares: naming the Windows release
 * from a version record, locale and error text, identity lookups, ending processes by image name,
 * starting processes, and keeping DLL loads in the system folder. secur32's and netapi32's
 * functions are looked up once, in function-local statics, by GetLogonUserName and
 * GetDomainControllerName, which then hand them to the Query* functions. Those take the functions
 * as parameters, so a test can call them with its own. The platform identifier is read once, as
 * the process starts, and Win32Platform only returns it.
 */
#include "Utils.h"

#include "ui/Handles.h"

#include <lmerr.h>
#include <tlhelp32.h>

#include <algorithm>
#include <iterator>
#include <vector>

// The documented 32-bit layouts; the x86-64 ones are larger, which is why sizes are never
// written as numbers here.
static_assert(sizeof(void*) != 4 || sizeof(PROCESSENTRY32W) == 556);
static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOW) == 68);
static_assert(sizeof(OSVERSIONINFOEXW) == 284 && sizeof(OSVERSIONINFOW) == 276);

namespace {

// --- Windows release ---

const wchar_t* NineXRelease(WORD key) noexcept {
    switch (key) {
    case 0x0400: return L"95";
    case 0x040A: return L"98";
    case 0x045A: return L"Me";
    default: return L"9x ?";
    }
}

// Only 0x0502 looks at serverR2; from 0x0600 on, the product type splits workstation from server
// names, and 0x0604 and 0x0A00 share one answer.
const wchar_t* NtRelease(WORD key, bool workstation, bool serverR2) noexcept {
    switch (key) {
    case 0x0400: return L"NT4";
    case 0x0500: return L"2000";
    case 0x0501: return L"XP";
    case 0x0502: return serverR2 ? L"Server 2003R2" : L"Server 2003";
    case 0x0600: return workstation ? L"Vista" : L"Server 2008";
    case 0x0601: return workstation ? L"7" : L"Server 2008R2";
    case 0x0602: return workstation ? L"8" : L"Server 2012";
    case 0x0603: return workstation ? L"8.1" : L"Server 2012R2";
    case 0x0604:
    case 0x0A00: return workstation ? L"10 Preview" : L"Server Preview";
    default: return L"NT ?";
    }
}

// Returns an all-zero record when neither call succeeds, so a caller always gets platform, major,
// minor and build to print.
OSVERSIONINFOEXW QueryVersion() noexcept {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)))
        return version;
    // Systems without the extended record still fill the basic one; the product type stays 0.
    version = {};
    // The first call may have written into the record, so it is cleared before the size is set
    // again.
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)))
        return version;
    return {};
}

// Read once, as the process starts, like the rest of the run time's view of the system.
const DWORD StartupPlatform = QueryVersion().dwPlatformId;

// A function of a system library, looked up once.
template <typename Function> class SystemFunction {
public:
    // A null module is accepted and recorded as ERROR_MOD_NOT_FOUND, so a library that failed to
    // load makes every later lookup fail without a call.
    SystemFunction(HMODULE module, const char* name) noexcept {
        if (module)
            address_ =
                reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        // When GetProcAddress fails but leaves last error at 0, error_ stays 0 and error() reports
        // ERROR_PROC_NOT_FOUND instead.
        error_ = address_ ? ERROR_SUCCESS : module ? GetLastError() : ERROR_MOD_NOT_FOUND;
    }
    [[nodiscard]] Function* get() const noexcept { return address_; }
    // Why the lookup failed, for the caller to report.
    [[nodiscard]] DWORD error() const noexcept { return error_ ? error_ : ERROR_PROC_NOT_FOUND; }

private:
    Function* address_ = nullptr;
    DWORD error_ = ERROR_SUCCESS;
};

// Upper-cases a-z only, whatever the user's locale says about other letters.
constexpr wchar_t AsciiUpper(wchar_t c) noexcept {
    // The letters a to z sit 32 code units above A to Z, so 'q' becomes 'Q'; accented letters are
    // left alone.
    return c >= L'a' && c <= L'z' ? c - 32 : c;
}

// The size check comes first, so the loop can index both views with the same i.
bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

} // namespace

std::wstring Decimal(DWORD value) {
    // Ten digits hold any DWORD, whose largest value, 4294967295, has ten.
    wchar_t digits[10];
    size_t count = 0;
    // A do-while so that 0 still writes one digit and gives "0".
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Digits come out lowest first: 407 is stored as 7, 0, 4 and read back reversed as "407".
    return {std::make_reverse_iterator(digits + count), std::make_reverse_iterator(digits)};
}

std::wstring DescribeWindowsVersion(const OSVERSIONINFOEXW& version, bool serverR2) {
    // Major 6, minor 1 gives (6 << 8) + 1 = 0x0601, which NtRelease names "7" on a workstation and
    // "Server 2008R2" otherwise.
    const auto key = static_cast<WORD>((version.dwMajorVersion << 8) + version.dwMinorVersion);
    const bool workstation = version.wProductType == VER_NT_WORKSTATION;
    const wchar_t* release = L"?";
    // Any other platform keeps "?" as the release but still prints its numbers.
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        release = NineXRelease(key);
    else if (version.dwPlatformId == VER_PLATFORM_WIN32_NT)
        release = NtRelease(key, workstation, serverR2);
    return L"Windows " + std::wstring(release) + L" / V" + Decimal(version.dwMajorVersion) + L"." +
           Decimal(version.dwMinorVersion) + L" Build " + Decimal(version.dwBuildNumber);
}

std::wstring GetWindowsVersionText() {
    return DescribeWindowsVersion(QueryVersion(), GetSystemMetrics(SM_SERVERR2) != 0);
}

DWORD Win32Platform() noexcept {
    return StartupPlatform;
}

std::wstring GetLocaleText(LCTYPE type) {
    // The first call asks only for the size, the terminating null included.
    const int needed = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, nullptr, 0);
    if (needed <= 0)
        return {};
    std::vector<wchar_t> buffer(static_cast<size_t>(needed), L'\0');
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer.data(), needed) <= 0)
        return {};
    // The null that ends the locale text is dropped: wcsnlen stops at the first null within the
    // buffer.
    return {buffer.data(), wcsnlen(buffer.data(), buffer.size())};
}

bool IsFrenchLanguageName(std::wstring_view abbreviation) noexcept {
    return abbreviation.substr(0, 2) == L"FR";
}

std::wstring SystemErrorText(DWORD error) {
    // Language 0: the user's language, else the system's, else English, as Windows has them.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The buffer that FormatMessageW allocated is held here, so it is let go on every return
    // below.
    const ui::OwnedLocal owned(buffer);
    if (length == 0 || !buffer)
        return {};
    std::wstring text(buffer, length);
    // When the text is all whitespace, find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // erases the whole text.
    text.erase(text.find_last_not_of(L" \t\r\n") + 1);
    return text;
}

std::wstring GetLocalComputerName() {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1]{};
    // In: the buffer's capacity, the null included; GetComputerNameW changes it to the name's
    // length.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buffer, &size))
        return {};
    return buffer;
}

DWORD GetLogonUserName(EXTENDED_NAME_FORMAT format, std::wstring& text) {
    // The library stays loaded for the process, so the address stays good.
    static const ui::OwnedModule secur32(LoadSystemLibrary(L"secur32.dll"));
    static const SystemFunction<GetUserNameExFunction> getUserNameEx(secur32.get(),
                                                                     "GetUserNameExW");
    // Every call after a failed lookup fails at once with the same error; the library is not
    // loaded again.
    if (!getUserNameEx.get())
        return getUserNameEx.error();
    return QueryLogonUserName(getUserNameEx.get(), format, text);
}

DWORD QueryLogonUserName(GetUserNameExFunction* getUserNameEx, EXTENDED_NAME_FORMAT format,
                         std::wstring& text) {
    // The capacity is passed in and changed by the call, and the copy below never reads past the
    // buffer even if the size that comes back is larger.
    std::vector<wchar_t> buffer(1026, L'\0');
    // Its capacity in characters, not bytes.
    ULONG size = static_cast<ULONG>(buffer.size());
    if (!getUserNameEx(format, buffer.data(), &size))
        return GetLastError();
    text.assign(buffer.data(), std::min<size_t>(size, buffer.size()));
    return ERROR_SUCCESS;
}

DWORD GetDomainControllerName(const std::wstring& domain, std::wstring& text) {
    static const ui::OwnedModule netapi32(LoadSystemLibrary(L"netapi32.dll"));
    // Both functions come from the one library, loaded once; a missing free function does not stop
    // the lookup.
    static const SystemFunction<NetGetDCNameFunction> netGetDCName(netapi32.get(), "NetGetDCName");
    static const SystemFunction<NetApiBufferFreeFunction> netApiBufferFree(netapi32.get(),
                                                                           "NetApiBufferFree");
    if (!netGetDCName.get())
        return netGetDCName.error();
    return QueryDomainControllerName(netGetDCName.get(), netApiBufferFree.get(), domain, text);
}

DWORD QueryDomainControllerName(NetGetDCNameFunction* netGetDCName,
                                NetApiBufferFreeFunction* netApiBufferFree,
                                const std::wstring& domain, std::wstring& text) {
    // netGetDCName may set the buffer even when it fails, so it is freed below whatever the
    // status.
    LPBYTE buffer = nullptr;
    const NET_API_STATUS status =
        netGetDCName(nullptr, domain.empty() ? nullptr : domain.c_str(), &buffer);
    // Copied before the buffer goes back to the system.
    if (status == NERR_Success && buffer)
        text = reinterpret_cast<const wchar_t*>(buffer);
    if (buffer && netApiBufferFree)
        netApiBufferFree(buffer);
    return status;
}

std::wstring WithoutLeadingBackslashes(const std::wstring& name) {
    // Two backslashes alone are kept, so the result is never empty.
    if (name.size() > 2 && name.starts_with(L"\\\\"))
        return name.substr(2);
    return name;
}

int UserImageIndex(const std::wstring& userName, const std::wstring& computerName) {
    // An empty computer name would be found at position 0 in any user name, hence the check: it
    // gives 0, not 1.
    return !computerName.empty() && userName.find(computerName) != std::wstring::npos ? 1 : 0;
}

std::wstring IdentityHint(const std::wstring& userName, const std::wstring& computerName,
                          const std::wstring& dcName) {
    return userName + L" : " + computerName + L" : " + dcName;
}

bool MatchesImageName(std::wstring_view executable, std::wstring_view name) noexcept {
    // The part after the last backslash or colon: "C:\\Windows\\explorer.exe" gives
    // "explorer.exe"; with no separator, the whole text.
    const size_t separator = executable.find_last_of(L"\\:");
    const std::wstring_view fileName =
        separator == std::wstring_view::npos ? executable : executable.substr(separator + 1);
    return EqualsIgnoringAsciiCase(fileName, name) || EqualsIgnoringAsciiCase(executable, name);
}

BOOL TerminateProcessById(DWORD processId) noexcept {
    const ui::OwnedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    // Exit code 0, not 1: Windows brings the shell back by itself only when it did not
    // end with 1.
    return process ? TerminateProcess(process.get(), 0) : FALSE;
}

int TerminateProcessesByName(const std::wstring& name, ProcessTerminator terminate) {
    // Stays 0 when the snapshot fails or nothing matches.
    int result = 0;
    const ui::OwnedSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return result;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL found = Process32FirstW(snapshot.get(), &entry); found;
         found = Process32NextW(snapshot.get(), &entry)) {
        // Measured within the array, so the view never runs past it even when it holds no null.
        const std::wstring_view executable(entry.szExeFile,
                                           wcsnlen(entry.szExeFile, std::size(entry.szExeFile)));
        if (MatchesImageName(executable, name))
            result = terminate(entry.th32ProcessID);
    }
    return result;
}

bool RunCommandLine(const std::wstring& application, const std::wstring& commandLine, bool wait) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    std::wstring writable = commandLine; // CreateProcessW may write into its command line
    // An empty application passes null, so the first token of the command line names the program;
    // handles are inherited and the child starts in its own process group.
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), writable.data(),
                        nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                        &startup, &created))
        return false;
    // Both handles are closed on return, after the wait if there is one; the child keeps running
    // either way.
    const ui::OwnedHandle process(created.hProcess);
    const ui::OwnedHandle thread(created.hThread);
    if (wait)
        WaitForSingleObject(process.get(), INFINITE);
    return true;
}

std::wstring WindowsDirectoryFile(const std::wstring& fileName) {
    // The system's Windows directory, not a user's private one on a terminal server.
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(directory, MAX_PATH);
    // A length of MAX_PATH or more is the size the path needs, not what was written, so the buffer
    // was too small.
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::wstring path(directory, length);
    if (!path.ends_with(L'\\'))
        path += L'\\';
    return path + fileName;
}

HMODULE LoadSystemLibrary(const wchar_t* name, LoadLibraryExFunction* loadLibraryEx) noexcept {
    // The flag restricts the search to the system folder; where Windows rejects it, the call fails
    // and the full path is tried.
    if (HMODULE module = loadLibraryEx(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return module;
    // Windows without the search flags (Vista, 7 before KB2533623): ask by full path.
    wchar_t directory[MAX_PATH];
    const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    // With a system folder of C:\\Windows\\system32 and "secur32.dll", this asks for
    // C:\\Windows\\system32\\secur32.dll; the altered search path makes that library's own
    // dependencies load from the same folder.
    const std::wstring path = std::wstring(directory, length) + L"\\" + name;
    return loadLibraryEx(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

DllSearchFunctions SystemDllSearchFunctions() noexcept {
    // kernel32 is always loaded, and always the system's own.
    return {reinterpret_cast<SetDefaultDllDirectoriesFunction*>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"))),
            SetDllDirectoryW};
}

void RestrictDllSearch(const DllSearchFunctions& functions) noexcept {
    // With SetDefaultDllDirectories, only the system folder stays in the search; otherwise
    // SetDllDirectoryW is called instead.
    if (functions.setDefaultDllDirectories)
        functions.setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    else
        // An empty folder, not none: none puts the default order back, current folder included.
        functions.setDllDirectory(L"");
}
