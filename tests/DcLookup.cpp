// Loads netapi32.dll in a process that has not restricted its DLL search, and prints the path it
// was loaded from ("none" when it was not):
//   dc_lookup lookup    through the domain-controller lookup, as Brimstad does
//   dc_lookup plain     by plain name, as a careless program would
#include "Utils.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    const std::wstring how = argc > 1 ? argv[1] : L"";
    if (how == L"lookup") {
        std::wstring dc;
        GetDomainControllerName(L"", dc);
    } else if (how == L"plain") {
        LoadLibraryW(L"netapi32.dll");
    } else {
        std::printf("usage: dc_lookup lookup | plain\n");
        return 2;
    }
    const HMODULE netapi32 = GetModuleHandleW(L"netapi32.dll");
    wchar_t path[MAX_PATH]{};
    if (!netapi32 || !GetModuleFileNameW(netapi32, path, MAX_PATH)) {
        std::printf("none\n");
        return 0;
    }
    char utf8[4 * MAX_PATH]{};
    WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("%s\n", utf8);
    return 0;
}
