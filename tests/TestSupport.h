// What the Win32 and window tests share: a scratch HKEY_CURRENT_USER and processes started
// for a test under the image name it needs.
#pragma once

#include "ui/Handles.h"

#include <gtest/gtest.h>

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

// A copy of the sleeper program, run as `folder\imageName`. It sleeps for a minute and ends
// with exit code 7 unless someone ends it first.
class SleeperProcess {
public:
    SleeperProcess(const std::wstring& folder, const std::wstring& imageName,
                   const std::wstring& arguments = L"60000");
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

} // namespace test
