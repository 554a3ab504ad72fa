// What the Win32 and window tests share: a scratch HKEY_CURRENT_USER and processes started
// for a test under the image name it needs.
#pragma once

#include "ui/Handles.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test {

constexpr wchar_t AdvancedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
constexpr wchar_t StartMenuValue[] = L"EnableStartMenu";

// Points this process's HKEY_CURRENT_USER at an empty scratch key for the test's lifetime.
class ScratchRegistry : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the shell's Advanced key in the scratch user.
    void CreateAdvancedKey() const;
    void SetValue(DWORD type, const std::vector<BYTE>& data) const;
    void SetDword(DWORD value) const;
    [[nodiscard]] bool AdvancedKeyExists() const;
    // The stored value's type and bytes, if there is one.
    [[nodiscard]] std::optional<std::pair<DWORD, std::vector<BYTE>>> StoredValue() const;

private:
    const std::wstring path_ =
        L"Software\\BrimstadTests\\" + std::to_wstring(GetCurrentProcessId());
    ui::OwnedKey scratch_;
};

// The folder of the running test executable, with a trailing backslash.
[[nodiscard]] std::wstring ExecutableFolder();
// A new, empty folder of this run under the temporary folder, named after `name`; removed with
// what it holds when the test program ends.
[[nodiscard]] std::wstring MakeTempFolder(const std::wstring& name);

// Is this Wine? Its ntdll has an export that Windows' has not.
[[nodiscard]] bool UnderWine() noexcept;
// Whether a test may change what the whole desktop shows for a moment (the system colours, the
// work area, the status font): only when the program was started with --system-changes, since
// the desktop is the user's. (The test command's Wine desktop is the run's own: it asks.)
[[nodiscard]] bool DesktopChangesAllowed() noexcept;
void AllowDesktopChanges() noexcept;
constexpr char DesktopChangesRefused[] =
    "changes this desktop's colours, work area or status font for a moment: "
    "run-tests.cmd --system-changes runs it";

// Puts back a desktop-wide setting when the console stops the program (Ctrl+C, Ctrl+Break, its
// window closed), which ends it without running a single destructor. The owner puts it back
// itself on every other path; doing it twice is harmless.
class PutBackOnStop {
public:
    explicit PutBackOnStop(std::function<void()> putBack);
    PutBackOnStop(const PutBackOnStop&) = delete;
    PutBackOnStop& operator=(const PutBackOnStop&) = delete;
    ~PutBackOnStop();

private:
    static BOOL WINAPI PutEverythingBack(DWORD);
    std::function<void()> putBack_;
};

// `text` with every letter in lower case.
[[nodiscard]] std::wstring Lower(std::wstring text);
[[nodiscard]] bool FileExists(const std::wstring& path);
// The image name the process snapshot lists for a running process, or empty.
[[nodiscard]] std::wstring ImageNameOf(DWORD processId);

// A copy of a sleeper program beside the test programs (`sleeper`), run as
// `folder\imageName`. It sleeps for a minute and ends with exit code 7 unless someone ends it
// first. With `onlyRights`, the process's access list grants the user those rights alone (the
// handle kept here has them all).
class SleeperProcess {
public:
    SleeperProcess(const std::wstring& folder, const std::wstring& imageName,
                   const std::wstring& arguments = L"60000",
                   const std::wstring& sleeper = L"sleeper.exe", DWORD onlyRights = 0);
    [[nodiscard]] bool Started() const noexcept { return static_cast<bool>(process_); }
    [[nodiscard]] DWORD Id() const noexcept { return id_; }
    [[nodiscard]] HANDLE Handle() const noexcept { return process_.get(); }
    // The exit code once the process has ended within `milliseconds`, or nothing.
    [[nodiscard]] std::optional<DWORD> WaitForExit(DWORD milliseconds) const;
    ~SleeperProcess();
    SleeperProcess(SleeperProcess&&) noexcept = default;

private:
    ui::OwnedHandle process_;
    DWORD id_ = 0;
};

// Processes whose image is `image` and whose parent is `parent`.
[[nodiscard]] std::vector<DWORD> ChildProcesses(DWORD parent, const std::wstring& image);

// A message box the code under test asked for.
struct ShownMessage {
    HWND owner;
    std::wstring text, caption;
    UINT type;
};

// The processes the code under test may end: those its test started and named here. Given as
// the terminator, it ends them as the program would, and refuses (and records) any other, so
// that no test ends a shell or any process it did not start. As the runner, it records what
// would be started and starts nothing. As the message box, it records the message and answers
// OK at once, so that no test waits on a modal box. One at a time.
class StandIns {
public:
    explicit StandIns(std::vector<DWORD> allowed = {});
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;
    ~StandIns();
    void Allow(DWORD processId);
    // Every process the code tried to end, in order, and those it was refused.
    [[nodiscard]] const std::vector<DWORD>& Attempted() const noexcept;
    [[nodiscard]] const std::vector<DWORD>& Refused() const noexcept;
    // The applications the code would have started.
    [[nodiscard]] const std::vector<std::wstring>& Started() const noexcept;
    // The message boxes the code would have shown, in order.
    [[nodiscard]] const std::vector<ShownMessage>& Messages() const noexcept;
    // The terminator, the runner and the message box to hand the code while this object lives.
    static BOOL Terminate(DWORD processId) noexcept;
    static bool Run(const std::wstring& application, const std::wstring& commandLine, bool wait);
    static int WINAPI ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption,
                                  UINT type);
};

} // namespace test
