// Holds Wine's desktop open for a whole test run: "desktop_holder READY-FILE".
// Wine closes its desktop a second after the last program on it ends, and the next program that
// needs it starts Wine's explorer.exe again, which inherits that program's output: CTest then
// waits a second for the output to close, after every test. Started once with its output going
// nowhere, this program brings the desktop up, writes READY-FILE, and stays until the prefix's
// server is stopped.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // The first request for the desktop window is what starts Wine's desktop process.
    if (GetDesktopWindow() && argc > 1) {
        const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE)
            CloseHandle(ready);
    }
    LocalFree(argv);
    Sleep(INFINITE);
    return 0;
}
