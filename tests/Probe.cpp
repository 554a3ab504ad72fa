// Drives the real Brimstad.exe from outside, for the end-to-end test:
//   probe caption                 prints the caption of Brimstad's window once it shows
//   probe apply ITEM IMAGE...     starts each IMAGE (a sleeper copy), picks radio ITEM, ends
//                                 every other explorer.exe, presses Apply, then prints each
//                                 IMAGE's exit code, how many
//                                 explorer.exe processes Brimstad started and the full path of
//                                 each one's image (and ends those)
//   probe refused ITEM SDDL IMAGE...
//                                 starts each IMAGE, locks the shell's Advanced key with the
//                                 access list SDDL, picks radio ITEM, presses Apply and waits for
//                                 a message box; prints how the box stands to the window, its
//                                 caption and text, and whether each IMAGE still runs; then
//                                 dismisses it as `dismiss` does, and ends the IMAGEs
//   probe refused ITEM SDDL --keep
//                                 the same without IMAGEs, leaving the box open
//   probe dismiss                 presses OK on Brimstad's message box, then prints the checked
//                                 radio item and whether Apply has the focus
//   probe apply-alone ITEM        ends every explorer.exe of the prefix (Wine's desktop too) and
//                                 waits until none runs, then picks radio ITEM and presses Apply
//                                 at once; prints how many explorer.exe processes ran at the
//                                 press, then as apply does
//   probe comctl32                prints where Brimstad's common controls were loaded from
//   probe close                   closes the window and waits for Brimstad to end
//   probe load DLL                loads DLL by plain name, as a careless program would
//   probe shell                   prints the path of the Windows directory's explorer.exe
//   probe shells                  prints how many explorer.exe processes run
// Paths are printed in lower case. The waits have generous ceilings: on a busy machine a window
// or a process can take many seconds to show, which is no fault of the program.
#include "../res/resource.h"

#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// Short enough that a step that never comes still lets the whole test end, and say so, within
// ctest's timeout.
constexpr DWORD Ceiling = 60000;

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

// Starts each image with a long sleep and waits until the snapshot lists it; empty when one
// could not start.
std::vector<HANDLE> StartSleepers(int count, wchar_t** images) {
    std::vector<HANDLE> processes;
    for (int i = 0; i < count; ++i) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION created{};
        std::wstring commandLine = L"\"" + std::wstring(images[i]) + L"\" 60000";
        if (!CreateProcessW(images[i], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &created)) {
            std::printf("cannot start sleeper %d: error %lu\n", i, GetLastError());
            for (const HANDLE process : processes) {
                TerminateProcess(process, 99);
                CloseHandle(process);
            }
            return {};
        }
        CloseHandle(created.hThread);
        processes.push_back(created.hProcess);
        if (!WaitUntilListed(created.dwProcessId, images[i]))
            std::printf("sleeper %d never listed\n", i);
    }
    return processes;
}

// Every explorer.exe but those in `kept`.
std::vector<DWORD> Shells(const std::vector<DWORD>& kept) {
    std::vector<DWORD> shells;
    ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (_wcsicmp(entry.szExeFile, L"explorer.exe") == 0 &&
            std::find(kept.begin(), kept.end(), entry.th32ProcessID) == kept.end())
            shells.push_back(entry.th32ProcessID);
    });
    return shells;
}

// Ends every explorer.exe but the stand-ins in `kept` until none other is listed, and says how
// many are left. Wine starts its desktop's explorer.exe again for any program that needs the
// desktop and finds it gone, Brimstad included. Such a shell, listed after the stand-ins, would
// decide what the press reports: so this comes after Brimstad's window shows, right before
// the press.
size_t EndEveryOtherShell(const std::vector<DWORD>& kept) {
    const DWORD start = GetTickCount();
    std::vector<DWORD> shells = Shells(kept);
    while (!shells.empty() && GetTickCount() - start < Ceiling) {
        for (const DWORD id : shells)
            if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
                TerminateProcess(process, 0);
                WaitForSingleObject(process, Ceiling);
                CloseHandle(process);
            }
        Sleep(10);
        shells = Shells(kept);
    }
    return shells.size();
}

int Apply(HWND window, int item, int count, wchar_t** images, bool alone = false) {
    const std::vector<HANDLE> processes = StartSleepers(count, images);
    if (processes.size() != static_cast<size_t>(count))
        return 1;

    std::vector<DWORD> standIns;
    for (const HANDLE process : processes)
        standIns.push_back(GetProcessId(process));
    SendMessageW(GetDlgItem(window, IDC_RAD_MENU_FIRST + item), BM_CLICK, 0, 0);
    // At the press, the stand-ins are the only shells.
    const size_t others = EndEveryOtherShell(standIns);
    if (alone)
        std::printf("shells=%zu\n", others);
    else if (others != 0)
        std::printf("other shells=%zu\n", others);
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

// The Advanced key with its access list narrowed to `sddl` while this lives; its own comes
// back when it goes.
class LockedKey {
public:
    explicit LockedKey(const wchar_t* sddl) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                          READ_CONTROL | WRITE_DAC, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD size = 0;
        RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
        original_.resize(size);
        if (size == 0 || RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, original_.data(),
                                           &size) != ERROR_SUCCESS)
            original_.clear();
        PSECURITY_DESCRIPTOR narrowed = nullptr;
        if (!original_.empty() && ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                      sddl, SDDL_REVISION_1, &narrowed, nullptr)) {
            locked_ = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, narrowed) == ERROR_SUCCESS;
            LocalFree(narrowed);
        }
    }
    LockedKey(const LockedKey&) = delete;
    LockedKey& operator=(const LockedKey&) = delete;
    ~LockedKey() { Unlock(); }
    [[nodiscard]] bool Locked() const noexcept { return locked_; }
    void Unlock() {
        if (locked_)
            RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, original_.data());
        locked_ = false;
        if (key_)
            RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
    std::vector<BYTE> original_;
    bool locked_ = false;
};

struct BoxSearch {
    HWND owner, found;
};

BOOL CALLBACK FindOwnedBox(HWND candidate, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    wchar_t name[16]{};
    GetClassNameW(candidate, name, 16);
    if (GetWindow(candidate, GW_OWNER) == search->owner && IsWindowVisible(candidate) &&
        std::wstring(name) == L"#32770") {
        search->found = candidate;
        return FALSE;
    }
    return TRUE;
}

// A visible message box (a dialog of the system's class) that `window` owns, or null.
HWND OwnedMessageBox(HWND window) {
    BoxSearch search{window, nullptr};
    EnumWindows(FindOwnedBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024]{};
    // WM_GETTEXT is copied across processes, unlike GetWindowTextW of another's control.
    SendMessageW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
    return text;
}

// Is `above` before `below` in the z-order?
bool Above(HWND above, HWND below) {
    for (HWND next = GetWindow(above, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT))
        if (next == below)
            return true;
    return false;
}

int Dismiss(HWND window) {
    const HWND box = OwnedMessageBox(window);
    if (!box) {
        std::printf("no box\n");
        return 1;
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    const DWORD start = GetTickCount();
    while ((IsWindow(box) || !IsWindowEnabled(window)) && GetTickCount() - start < Ceiling)
        Sleep(10);
    // Whatever Brimstad does once the box has gone has had its turn when it answers.
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, Ceiling, &answer);
    std::printf("box %s\n", IsWindow(box) ? "still there" : "gone");
    for (int item = 0; item < 2; ++item)
        if (SendMessageW(GetDlgItem(window, IDC_RAD_MENU_FIRST + item), BM_GETCHECK, 0, 0) ==
            BST_CHECKED)
            std::printf("checked=%d\n", item);
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
    std::printf("focus=%s\n",
                thread.hwndFocus == GetDlgItem(window, IDC_BTN_APPLIQUER) ? "apply" : "elsewhere");
    return 0;
}

int Refused(HWND window, int item, const wchar_t* sddl, bool keep, int count, wchar_t** images) {
    const std::vector<HANDLE> processes = StartSleepers(count, images);
    if (processes.size() != static_cast<size_t>(count))
        return 1;
    LockedKey locked(sddl);
    if (!locked.Locked()) {
        std::printf("cannot lock the key\n");
        return 1;
    }
    SendMessageW(GetDlgItem(window, IDC_RAD_MENU_FIRST + item), BM_CLICK, 0, 0);
    // Posted: Apply does not return while its box is open.
    PostMessageW(GetDlgItem(window, IDC_BTN_APPLIQUER), BM_CLICK, 0, 0);
    // Until the box shows, or a shell ends, which it must not.
    HWND box = nullptr;
    const DWORD start = GetTickCount();
    while (
        !(box = OwnedMessageBox(window)) && GetTickCount() - start < Ceiling &&
        (processes.empty() || WaitForMultipleObjects(static_cast<DWORD>(processes.size()),
                                                     processes.data(), FALSE, 10) == WAIT_TIMEOUT))
        Sleep(processes.empty() ? 10 : 0);
    locked.Unlock();
    if (!box) {
        std::printf("no box\n");
    } else {
        std::printf("owner=%s\n", GetWindow(box, GW_OWNER) == window ? "brimstad" : "other");
        std::printf("above=%s\n", Above(box, window) ? "yes" : "no");
        std::printf("window=%s\n", IsWindowEnabled(window) ? "enabled" : "disabled");
        PrintUtf8(L"caption=" + TextOf(box));
        std::wstring text = TextOf(GetDlgItem(box, 0xFFFF));
        for (size_t at = 0; (at = text.find(L'\n', at)) != std::wstring::npos;)
            text.replace(at, 1, L"|");
        PrintUtf8(L"text=" + text);
    }
    for (const HANDLE process : processes)
        std::printf("shell %s\n",
                    WaitForSingleObject(process, 0) == WAIT_TIMEOUT ? "running" : "ended");
    const int dismissed = box && !keep ? Dismiss(window) : 0;
    for (const HANDLE process : processes) {
        std::printf("shell %s after the box\n",
                    WaitForSingleObject(process, 500) == WAIT_TIMEOUT ? "running" : "ended");
        TerminateProcess(process, 99);
        CloseHandle(process);
    }
    return box ? dismissed : 1;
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
    if (command == L"apply-alone" && argc == 3)
        return Apply(window, _wtoi(argv[2]), 0, nullptr, true);
    if (command == L"refused" && argc > 3) {
        const bool keep = argc > 4 && std::wstring(argv[4]) == L"--keep";
        return Refused(window, _wtoi(argv[2]), argv[3], keep, keep ? 0 : argc - 4, argv + 4);
    }
    if (command == L"dismiss")
        return Dismiss(window);
    if (command == L"comctl32")
        return PrintCommonControls(window);
    if (command == L"close")
        return Close(window);
    std::printf("usage: probe caption | apply ITEM IMAGE... | apply-alone ITEM | refused ITEM SDDL "
                "[--keep | IMAGE...] | dismiss | comctl32 | close | load DLL | shell | shells\n");
    return 2;
}
