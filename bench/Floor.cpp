// The benchmark's second yardstick, the floor: the bare window after exactly the system work
// that Brimstad's start-up cannot do without, each call made the plainest way and its answer
// dropped. Brimstad's time over this one is its own overhead.

#include "BareWindow.h"

#include <lmaccess.h>
#include <lmapibuf.h>
#include <lmerr.h>
#include <secext.h>

#include <iterator>

namespace {

constexpr wchar_t AdvancedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

template <typename Function> Function* Lookup(HMODULE module, const char* name) noexcept {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void QueryTheSystem() noexcept {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));

    wchar_t language[16];
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, language,
                   static_cast<int>(std::size(language)));

    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD computerLength = std::size(computer);
    GetComputerNameW(computer, &computerLength);

    // Neither library is a known DLL: from the system folder only, as Brimstad loads them, and
    // kept loaded for the process as Brimstad keeps them.
    if (HMODULE secur32 = LoadLibraryExW(L"secur32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        if (auto* getUserNameEx = Lookup<decltype(GetUserNameExW)>(secur32, "GetUserNameExW")) {
            wchar_t user[1026];
            ULONG userLength = std::size(user);
            getUserNameEx(NameSamCompatible, user, &userLength);
        }
    }
    if (HMODULE netapi32 = LoadLibraryExW(L"netapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        auto* netGetDCName = Lookup<decltype(NetGetDCName)>(netapi32, "NetGetDCName");
        auto* netApiBufferFree = Lookup<decltype(NetApiBufferFree)>(netapi32, "NetApiBufferFree");
        LPBYTE dc = nullptr;
        if (netGetDCName && netGetDCName(nullptr, nullptr, &dc) == NERR_Success && netApiBufferFree)
            netApiBufferFree(dc);
    }

    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, AdvancedKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD value = 0;
        DWORD type = REG_NONE;
        DWORD size = sizeof value;
        RegQueryValueExW(key, L"EnableStartMenu", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size);
        RegCloseKey(key);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // First, as in Brimstad: no library loaded from here on comes from the executable's folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    QueryTheSystem();
    return RunBareWindow(instance, L"Floor", showCommand);
}
