// Drives the real Brimstad.exe from outside, for the end-to-end test:
//   probe caption                 prints the caption of Brimstad's window once it shows
//   probe apply ITEM IMAGE...     starts each IMAGE (a sleeper copy), picks radio ITEM, presses
//                                 Apply, then prints each IMAGE's exit code, how many
//                                 explorer.exe processes Brimstad started and the full path of
//                                 each one's image (and ends those)
//   probe comctl32                prints where Brimstad's common controls were loaded from
//   probe close                   closes the window and waits for Brimstad to end
//   probe load DLL                loads DLL by plain name, as a careless program would
//   probe shell                   prints the path of the Windows directory's explorer.exe
//   probe shells                  prints how many explorer.exe processes run
// Paths are printed in lower case. The waits have generous ceilings: on a busy machine a window
// or a process can take many seconds to show, which is no fault of the program.
#include "../res/resource.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr DWORD Ceiling = 120000;

template <typename Visit> void ForEachProcess(Visit visit) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL found = Process32FirstW(snapshot, &entry); found;
         found = Process32NextW(snapshot, &entry))
        visit(entry);
    CloseHandle(snapshot);
}

HWND FindBrimstad() {
    const DWORD start = GetTickCount();
    do {
        const HWND window = FindWindowW(L"TFichePrincipale", nullptr);
        if (window && IsWindowVisible(window))
            return window;
        Sleep(10);
    } while (GetTickCount() - start < Ceiling);
    return nullptr;
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

void PrintUtf8(const std::wstring& text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    std::printf("%s\n", utf8.c_str());
}

std::vector<DWORD> ExplorerChildren(DWORD parent) {
    std::vector<DWORD> children;
    ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"explorer.exe") == 0)
            children.push_back(entry.th32ProcessID);
    });
    return children;
}

// Waits until the snapshot lists the process under the file name of `image`, as Brimstad
// will see it.
bool WaitUntilListed(DWORD id, const std::wstring& image) {
    const std::wstring name = image.substr(image.find_last_of(L"\\/") + 1);
    const DWORD start = GetTickCount();
    do {
        bool listed = false;
        ForEachProcess([&](const PROCESSENTRY32W& entry) {
            listed |= entry.th32ProcessID == id && _wcsicmp(entry.szExeFile, name.c_str()) == 0;
        });
        if (listed)
            return true;
        Sleep(10);
    } while (GetTickCount() - start < Ceiling);
    return false;
}

int Apply(HWND window, int item, int count, wchar_t** images) {
    std::vector<HANDLE> processes;
    for (int i = 0; i < count; ++i) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        std::wstring commandLine = L"\"" + std::wstring(images[i]) + L"\" 60000";
        if (!CreateProcessW(images[i], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &created)) {
            std::printf("cannot start sleeper %d\n", i);
            return 1;
        }
        CloseHandle(created.hThread);
        processes.push_back(created.hProcess);
        if (!WaitUntilListed(created.dwProcessId, images[i])) {
            std::printf("sleeper %d never listed\n", i);
            return 1;
        }
    }

    SendMessageW(GetDlgItem(window, IDC_RAD_MENU_FIRST + item), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(window, IDC_BTN_APPLIQUER), BM_CLICK, 0, 0);

    for (const HANDLE process : processes) {
        DWORD code = 259;
        if (WaitForSingleObject(process, Ceiling) == WAIT_OBJECT_0)
            GetExitCodeProcess(process, &code);
        else
            TerminateProcess(process, 99);
        std::printf("exit=%lu\n", code);
        CloseHandle(process);
    }
    DWORD brimstad = 0;
    GetWindowThreadProcessId(window, &brimstad);
    const std::vector<DWORD> started = ExplorerChildren(brimstad);
    std::printf("started=%zu\n", started.size());
    for (const DWORD id : started)
        if (const HANDLE process =
                OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
            wchar_t image[MAX_PATH]{};
            DWORD size = MAX_PATH;
            if (QueryFullProcessImageNameW(process, 0, image, &size))
                PrintUtf8(L"image=" + Lower(std::wstring(image, size)));
            else
                std::printf("image=unknown\n");
            TerminateProcess(process, 0);
            CloseHandle(process);
        }
    return 0;
}

int PrintCommonControls(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id);
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL found = Module32FirstW(snapshot, &entry); found;
         found = Module32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szModule, L"comctl32.dll") == 0) {
            std::wstring path = entry.szExePath;
            for (wchar_t& c : path)
                c = static_cast<wchar_t>(towlower(c));
            PrintUtf8(path);
        }
    CloseHandle(snapshot);
    return 0;
}

int Close(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    PostMessageW(window, WM_CLOSE, 0, 0);
    const bool ended = process && WaitForSingleObject(process, Ceiling) == WAIT_OBJECT_0;
    if (process)
        CloseHandle(process);
    std::printf(ended ? "closed\n" : "still running\n");
    return ended ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"load" && argc > 2) {
        std::printf(LoadLibraryW(argv[2]) ? "loaded\n" : "not loaded\n");
        return 0;
    }
    if (command == L"shell") {
        wchar_t windows[MAX_PATH]{};
        const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
        std::wstring path(windows, length < MAX_PATH ? length : 0);
        if (!path.empty() && path.back() != L'\\')
            path += L'\\';
        PrintUtf8(Lower(path + L"explorer.exe"));
        return 0;
    }
    if (command == L"shells") {
        int count = 0;
        ForEachProcess([&](const PROCESSENTRY32W& entry) {
            count += _wcsicmp(entry.szExeFile, L"explorer.exe") == 0 ? 1 : 0;
        });
        std::printf("%d\n", count);
        return 0;
    }
    const HWND window = FindBrimstad();
    if (!window) {
        std::printf("no window\n");
        return 1;
    }
    if (command == L"caption") {
        wchar_t caption[256]{};
        GetWindowTextW(window, caption, 256);
        PrintUtf8(caption);
        return 0;
    }
    if (command == L"apply" && argc > 2)
        return Apply(window, _wtoi(argv[2]), argc - 3, argv + 3);
    if (command == L"comctl32")
        return PrintCommonControls(window);
    if (command == L"close")
        return Close(window);
    std::printf("usage: probe caption | apply ITEM IMAGE... | comctl32 | close | load DLL | shell "
                "| shells\n");
    return 2;
}
