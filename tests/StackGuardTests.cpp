// The stack guard of the MinGW builds (src/StackGuard.cpp), seen from this test program, which
// carries it, and from guard_probe.exe, a program built with the same flags.
#include "StackGuard.h"
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace {

// Runs guard_probe.exe with `arguments` and returns its exit code, or nothing when it did not
// start or end within a minute. It inherits no handle.
std::optional<DWORD> RunProbe(const std::wstring& arguments) {
    const std::wstring exe = test::ExecutableFolder() + L"guard_probe.exe";
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
        return std::nullopt;
    const ui::OwnedHandle process(info.hProcess);
    const ui::OwnedHandle thread(info.hThread);
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &exitCode))
        return std::nullopt;
    return exitCode;
}

struct ProbeGuards {
    unsigned long long atStaticInitialisation = 0;
    unsigned long long inMain = 0;
};

std::optional<ProbeGuards> ProbeGuardsOfNewProcess(const std::wstring& folder, int run) {
    const std::wstring file = folder + L"guard" + std::to_wstring(run) + L".txt";
    if (RunProbe(L"guard \"" + file + L"\"") != DWORD{0})
        return std::nullopt;
    std::ifstream in{std::filesystem::path(file)};
    ProbeGuards guards;
    if (!(in >> std::hex >> guards.atStaticInitialisation >> guards.inMain))
        return std::nullopt;
    return guards;
}

TEST(StackGuard, IsSeededBeforeStaticInitialisationAndDiffersBetweenProcesses) {
    ASSERT_NE(__stack_chk_guard, guard::Unseeded) << "this test program's guard was never seeded";
    ASSERT_NE(__stack_chk_guard, 0u);
    const std::wstring folder = test::MakeTempFolder(L"guard");
    ASSERT_FALSE(folder.empty());
    std::set<unsigned long long> seen{__stack_chk_guard};
    constexpr int Runs = 4;
    for (int run = 0; run < Runs; ++run) {
        SCOPED_TRACE(run);
        const std::optional<ProbeGuards> guards = ProbeGuardsOfNewProcess(folder, run);
        ASSERT_TRUE(guards) << "guard_probe.exe did not report its guard";
        // Seeded before the first static initialiser ran, and never changed after it: a
        // function that was running when the guard changed would fail its check on return.
        EXPECT_EQ(guards->atStaticInitialisation, guards->inMain);
        EXPECT_NE(guards->inMain, guard::Unseeded);
        EXPECT_NE(guards->inMain, 0u);
        seen.insert(guards->inMain);
    }
    // Each process has a guard of its own: an overrun that learnt one learns nothing of the next.
    EXPECT_EQ(seen.size(), std::size_t{Runs + 1});
}

TEST(StackGuard, SmashedGuardEndsTheProcessAsAStackBufferOverrun) {
    // Within the buffer: the probe returns normally, so the exit code below is the guard's doing.
    EXPECT_EQ(RunProbe(L"smash 16"), DWORD{0});
    // Windows 8 and later end the process by __fastfail, Vista and 7 by TerminateProcess; Wine
    // raises the fail-fast as an exception that no handler may continue, and ends the process
    // with its code. Each reports a stack buffer overrun.
    EXPECT_EQ(RunProbe(L"smash 64"), DWORD{STATUS_STACK_BUFFER_OVERRUN});
}

} // namespace
