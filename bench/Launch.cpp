// launch.exe <exe> [runs]: how long <exe> takes from CreateProcessW to a visible top-level window.
// Prints each run and the median; measures, never judges. Exits 0 unless it cannot start <exe>.

#include <windows.h>
#include <timeapi.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
// CreateProcessW reports failure before handing out any handle, so null is the only empty value.
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Without it, a 1 ms wait on Windows lasts a whole 15.6 ms scheduler tick and every figure would
// be rounded up to one. Wine does not need it; a native run does.
class TimerResolution {
public:
    TimerResolution() noexcept : active_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
    ~TimerResolution() {
        if (active_)
            timeEndPeriod(1);
    }

private:
    bool active_;
};

constexpr DWORD PollMilliseconds = 1;
constexpr double RunTimeoutMilliseconds = 15000;
constexpr DWORD CloseTimeoutMilliseconds = 5000;
constexpr int DefaultRuns = 5;

class Clock {
public:
    Clock() noexcept {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        frequency_ = static_cast<double>(frequency.QuadPart);
    }
    [[nodiscard]] LONGLONG Now() const noexcept {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    [[nodiscard]] double MillisecondsSince(LONGLONG start) const noexcept {
        return static_cast<double>(Now() - start) * 1000.0 / frequency_;
    }

private:
    double frequency_ = 1;
};

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchVisibleWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Owned windows (tool tips, pop-ups) are not what the user waits for.
    if (owner == search->processId && IsWindowVisible(window) &&
        GetWindow(window, GW_OWNER) == nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND VisibleWindowOf(DWORD processId) noexcept {
    WindowSearch search{processId, nullptr};
    EnumWindows(MatchVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The command line must be writable, and quoted so a path with spaces stays one argument.
std::wstring QuotedCommandLine(const std::wstring& exe) {
    return L"\"" + exe + L"\"";
}

void EndProcess(HANDLE process, HWND window) noexcept {
    if (window)
        PostMessageW(window, WM_CLOSE, 0, 0);
    if (!window || WaitForSingleObject(process, CloseTimeoutMilliseconds) != WAIT_OBJECT_0) {
        if (window)
            std::fwprintf(stderr, L"  did not close within %lu ms; terminated\n",
                          CloseTimeoutMilliseconds);
        TerminateProcess(process, 1);
        WaitForSingleObject(process, CloseTimeoutMilliseconds);
    }
}

// nullopt when the run gave no figure (timed out, or the program quit without a window); false
// in `started` when the program could not be started at all.
std::optional<double> MeasureOnce(const Clock& clock, const std::wstring& exe, int run,
                                  bool& started) {
    std::wstring commandLine = QuotedCommandLine(exe);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};

    const LONGLONG start = clock.Now();
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        std::fwprintf(stderr, L"cannot start %ls (error %lu)\n", exe.c_str(), GetLastError());
        started = false;
        return std::nullopt;
    }
    started = true;
    const OwnedHandle process(info.hProcess);
    const OwnedHandle thread(info.hThread);

    for (;;) {
        if (HWND window = VisibleWindowOf(info.dwProcessId)) {
            const double elapsed = clock.MillisecondsSince(start);
            std::wprintf(L"run %d: %.1f ms\n", run, elapsed);
            EndProcess(process.get(), window);
            return elapsed;
        }
        if (WaitForSingleObject(process.get(), PollMilliseconds) == WAIT_OBJECT_0) {
            DWORD exitCode = 0;
            GetExitCodeProcess(process.get(), &exitCode);
            std::wprintf(L"run %d: exited (code %lu) before showing a window\n", run, exitCode);
            return std::nullopt;
        }
        if (clock.MillisecondsSince(start) > RunTimeoutMilliseconds) {
            std::wprintf(L"run %d: no visible window after %.0f ms\n", run, RunTimeoutMilliseconds);
            EndProcess(process.get(), nullptr);
            return std::nullopt;
        }
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::optional<int> ParseRuns(const wchar_t* text) {
    wchar_t* end = nullptr;
    const long runs = std::wcstol(text, &end, 10);
    if (end == text || *end != L'\0' || runs < 1 || runs > 10000)
        return std::nullopt;
    return static_cast<int>(runs);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || argc > 3) {
        std::fwprintf(stderr, L"usage: launch.exe <exe> [runs]\n");
        return 2;
    }
    const std::wstring exe = argv[1];
    int runs = DefaultRuns;
    if (argc == 3) {
        const auto parsed = ParseRuns(argv[2]);
        if (!parsed) {
            std::fwprintf(stderr, L"runs must be a whole number from 1 to 10000\n");
            return 2;
        }
        runs = *parsed;
    }

    const TimerResolution resolution;
    const Clock clock;
    std::vector<double> times;
    for (int run = 1; run <= runs; ++run) {
        bool started = false;
        const auto elapsed = MeasureOnce(clock, exe, run, started);
        if (!started)
            return 1;
        if (elapsed)
            times.push_back(*elapsed);
    }

    if (times.empty())
        std::wprintf(L"median: none, no run showed a window\n");
    else
        std::wprintf(L"median: %.1f ms over %zu runs\n", Median(times), times.size());
    return 0;
}
