/*
 * Test helpers for Windows programs. ScratchRegistry points HKEY_CURRENT_USER at a scratch key for
 * the length of a test. MakeTempFolder hands out new folders that are removed when the program
 * ends. SleeperProcess starts a copied executable under a chosen image name, and snapshot queries
 * find processes by id, parent and name. PutBackOnStop keeps a locked list of undo functions that
 * a console stop runs. StandIns keeps what its static terminator, runner and message box saw in
 * one file-level state, so only one StandIns may be live at a time.
 */
#include "TestSupport.h"

#include "Utils.h"

#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>

namespace test {
namespace {

// Deletes a folder with what it holds, as far as nothing still uses it.
void RemoveTree(const std::wstring& folder) {
    // Failures of DeleteFileW and RemoveDirectoryW are ignored. Children go first because
    // RemoveDirectoryW only removes an empty folder, so one locked file keeps its folder and every
    // parent above it.
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Without this skip the walk would recurse into the folder itself and its parent.
            if (name == L"." || name == L"..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + L"\\" + name);
            else
                DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// The folders MakeTempFolder made, removed when the test program ends: each run makes new ones.
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    // The only instance is a function-local static, so this runs at program exit, after every test
    // has finished.
    ~MadeFolders() {
        for (const std::wstring& folder : folders_)
            RemoveTree(folder);
    }
    void push_back(const std::wstring& folder) { folders_.push_back(folder); }

private:
    std::vector<std::wstring> folders_;
};

MadeFolders& TempFolders() {
    static MadeFolders folders;
    return folders;
}

template <typename Visit> void ForEachProcess(Visit visit) {
    // One snapshot per call, so a process started after it is not visited. dwSize has to be set
    // before Process32FirstW or the walk fails.
    const ui::OwnedSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL found = Process32FirstW(snapshot.get(), &entry); found;
         found = Process32NextW(snapshot.get(), &entry))
        visit(entry);
}

} // namespace

void ScratchRegistry::SetUp() {
    // A key left by an earlier run is removed first, so each test starts empty. path_ is still
    // resolved in the real HKEY_CURRENT_USER because the override comes after.
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    scratch_.reset(key);
    // From here on, HKEY_CURRENT_USER in this process means the scratch key. A failed ASSERT
    // returns from SetUp early.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, scratch_.get()), ERROR_SUCCESS);
}

void ScratchRegistry::TearDown() {
    // The override is removed first, so that path_ and the parent below are deleted in the real
    // HKEY_CURRENT_USER and not inside the scratch key.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    scratch_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    // The parent too, so that no trace stays in the user's registry; it is refused while
    // another test program still has its scratch key there.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\BrimstadTests");
}

void ScratchRegistry::CreateAdvancedKey() const {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(scratch_.get(), AdvancedKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void ScratchRegistry::SetValue(DWORD type, const std::vector<BYTE>& data) const {
    // A failed ASSERT inside CreateAdvancedKey only returns from that helper, so its failure is
    // reported and the write below is still tried.
    CreateAdvancedKey();
    ASSERT_EQ(RegSetKeyValueW(scratch_.get(), AdvancedKey, StartMenuValue, type, data.data(),
                              static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

void ScratchRegistry::SetDword(DWORD value) const {
    // Little-endian bytes, as REG_DWORD stores them: 0x12345678 becomes 78 56 34 12.
    SetValue(REG_DWORD, {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                         static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)});
}

bool ScratchRegistry::AdvancedKeyExists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(scratch_.get(), AdvancedKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Gives nullopt when the key or the value is absent.
std::optional<std::pair<DWORD, std::vector<BYTE>>> ScratchRegistry::StoredValue() const {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(scratch_.get(), AdvancedKey, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    const ui::OwnedKey key(opened);
    DWORD type = 0;
    DWORD size = 0;
    // The first query only reports the size. The second fills the buffer, and the resize keeps
    // just the bytes it returned.
    if (RegQueryValueExW(key.get(), StartMenuValue, nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key.get(), StartMenuValue, nullptr, &type, data.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return std::pair{type, data};
}

std::wstring ExecutableFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps the trailing backslash, so C:\t\tests.exe gives C:\t\. With no backslash, npos + 1 is
    // 0 and the result is empty.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::wstring MakeTempFolder(const std::wstring& name) {
    // Wine hands out the same process ids again after each restart of its server, so a folder
    // named after the process alone can hold what an earlier run left there. A folder that
    // CreateDirectoryW makes is one nobody had, and so empty.
    static unsigned made = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Only a name clash leads to another try. Any other error stops at once.
    for (int tries = 0; tries < 100; ++tries) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        const std::wstring folder =
            std::wstring(temp) + L"brimstad-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(now.QuadPart) + L"-" + std::to_wstring(++made) + L"-" + name;
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            TempFolders().push_back(folder);
            // The trailing backslash lets callers append a file name directly, as SleeperProcess
            // does with folder + imageName.
            return folder + L"\\";
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    ADD_FAILURE() << "cannot make a new folder for " << testing::PrintToString(name);
    // The empty result comes with a recorded failure, but the test is not stopped.
    return {};
}

bool UnderWine() noexcept {
    // The ntdll of Wine exports wine_get_version, while that of Windows does not.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

namespace {
// Set by wmain before any test runs. It is read without the lock.
bool desktopChangesAllowed = false;
// The console's handler runs on a thread of its own, while the test goes on.
SRWLOCK putBackLock = SRWLOCK_INIT;
// Pointers to the putBack_ members of live PutBackOnStop objects, guarded by putBackLock because
// the console handler reads the list from its own thread.
std::vector<const std::function<void()>*> toPutBack;

class PutBackLocked {
public:
    PutBackLocked() noexcept { AcquireSRWLockExclusive(&putBackLock); }
    PutBackLocked(const PutBackLocked&) = delete;
    PutBackLocked& operator=(const PutBackLocked&) = delete;
    ~PutBackLocked() { ReleaseSRWLockExclusive(&putBackLock); }
};
} // namespace

bool DesktopChangesAllowed() noexcept {
    return desktopChangesAllowed;
}

void AllowDesktopChanges() noexcept {
    desktopChangesAllowed = true;
}

PutBackOnStop::PutBackOnStop(std::function<void()> putBack) : putBack_(std::move(putBack)) {
    const PutBackLocked locked;
    // The handler is registered when the list goes from empty to one entry and removed when it
    // becomes empty again.
    if (toPutBack.empty())
        SetConsoleCtrlHandler(PutEverythingBack, TRUE);
    toPutBack.push_back(&putBack_);
}

PutBackOnStop::~PutBackOnStop() {
    // Waits while the handler is putting this one back.
    const PutBackLocked locked;
    // If the handler already ran, it has cleared the list, and this erase finds nothing.
    std::erase(toPutBack, &putBack_);
    if (toPutBack.empty())
        SetConsoleCtrlHandler(PutEverythingBack, FALSE);
}

BOOL WINAPI PutBackOnStop::PutEverythingBack(DWORD) {
    const PutBackLocked locked;
    // Runs in reverse order of registration, so the latest change is undone first.
    for (auto putBack = toPutBack.rbegin(); putBack != toPutBack.rend(); ++putBack)
        (**putBack)();
    // Clearing the list keeps each function from running twice.
    toPutBack.clear();
    // Then the default handling: the program ends.
    return FALSE;
}

std::wstring Lower(std::wstring text) {
    // Converts one wchar_t at a time with std::towlower under the current C locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ImageNameOf(DWORD processId) {
    std::wstring image;
    // The last entry with the id wins. The result is the bare executable name, or empty when no
    // process has that id.
    ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (entry.th32ProcessID == processId)
            image = entry.szExeFile;
    });
    return image;
}

namespace {

// A security descriptor whose access list grants the current user `rights` and nothing else.
ui::OwnedLocal GrantingOnly(DWORD rights) {
    // Gives an empty result on any failure, and the caller reads GetLastError. For rights 4096 the
    // string is "D:P(A;;4096;;;<user sid>)": one allow entry, and P marks the access list
    // protected so no inherited entries are added.
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return {};
    const ui::OwnedHandle token(opened);
    DWORD size = 0;
    // This first call only reports the buffer size.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    LPWSTR sid = nullptr;
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
        return {};
    const ui::OwnedLocal sidText(sid);
    const std::wstring sddl = L"D:P(A;;" + std::to_wstring(rights) + L";;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return {};
    return ui::OwnedLocal(descriptor);
}

} // namespace

SleeperProcess::SleeperProcess(const std::wstring& folder, const std::wstring& imageName,
                               const std::wstring& arguments, const std::wstring& sleeper,
                               DWORD onlyRights) {
    const std::wstring image = folder + imageName;
    // The copy carries imageName, so the snapshot shows the process under that name. A failed copy
    // is reported, and the start is still tried.
    if (!CopyFileW((ExecutableFolder() + sleeper).c_str(), image.c_str(), FALSE)) {
        const DWORD error = GetLastError();
        ADD_FAILURE() << "cannot copy " << testing::PrintToString(sleeper) << " to "
                      << testing::PrintToString(image) << ": error " << error;
    }
    std::wstring commandLine = L"\"" + image + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    // A nonzero onlyRights gives the new process object an access list that grants the current
    // user just those rights.
    const ui::OwnedLocal security = onlyRights ? GrantingOnly(onlyRights) : ui::OwnedLocal();
    if (onlyRights && !security)
        ADD_FAILURE() << "no access list granting only " << onlyRights << ": error "
                      << GetLastError();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.get(), FALSE};
    // CreateProcessW may write into the command line, hence the mutable commandLine.data().
    if (!CreateProcessW(image.c_str(), commandLine.data(), security ? &attributes : nullptr,
                        nullptr, FALSE, 0, nullptr, nullptr, &startup, &created)) {
        const DWORD error = GetLastError();
        ADD_FAILURE() << "cannot start " << testing::PrintToString(image) << ": error " << error;
        return;
    }
    // Only the process handle is kept.
    CloseHandle(created.hThread);
    process_.reset(created.hProcess);
    id_ = created.dwProcessId;
    // Wait until the snapshot lists it under its image name, as the code under test sees it.
    for (int tries = 0; tries < 500; ++tries) {
        if (_wcsicmp(ImageNameOf(id_).c_str(), imageName.c_str()) == 0)
            return;
        Sleep(10);
    }
    ADD_FAILURE() << "the snapshot never listed " << testing::PrintToString(image);
}

std::optional<DWORD> SleeperProcess::WaitForExit(DWORD milliseconds) const {
    // nullopt when no process was started or it has not exited in time. For example,
    // WaitForExit(0) on a running sleeper gives nullopt.
    if (!process_ || WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
}

SleeperProcess::~SleeperProcess() {
    // Only a process still running is ended, with exit code 99.
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.get(), 99);
}

std::vector<DWORD> ChildProcesses(DWORD parent, const std::wstring& image) {
    std::vector<DWORD> children;
    ForEachProcess([&](const PROCESSENTRY32W& entry) {
        // Both the parent id and the image name must match, and the name is compared without
        // regard to case.
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, image.c_str()) == 0)
            children.push_back(entry.th32ProcessID);
    });
    return children;
}

namespace {

// The terminator and runner are plain functions: what they may end and what they saw lives
// here, for one StandIns.
struct StandInState {
    // While active is false, Terminate does nothing and returns FALSE, and Run and ShowMessage
    // record nothing.
    bool active = false;
    std::vector<DWORD> allowed, attempted, refused;
    std::vector<std::wstring> started;
    std::vector<ShownMessage> messages;
};
StandInState current;

} // namespace

StandIns::StandIns(std::vector<DWORD> allowed) {
    if (current.active)
        ADD_FAILURE() << "one StandIns at a time";
    current = {true, std::move(allowed), {}, {}, {}, {}};
}

StandIns::~StandIns() {
    // Resets every list and sets active back to false.
    current = {};
}

void StandIns::Allow(DWORD processId) {
    current.allowed.push_back(processId);
}

const std::vector<DWORD>& StandIns::Attempted() const noexcept {
    return current.attempted;
}

const std::vector<DWORD>& StandIns::Refused() const noexcept {
    return current.refused;
}

const std::vector<std::wstring>& StandIns::Started() const noexcept {
    return current.started;
}

BOOL StandIns::Terminate(DWORD processId) noexcept {
    if (!current.active)
        return FALSE;
    // Every call is recorded while active. Only an id in allowed reaches TerminateProcessById, and
    // any other id lands in refused.
    current.attempted.push_back(processId);
    for (const DWORD allowed : current.allowed)
        if (allowed == processId)
            return TerminateProcessById(processId);
    current.refused.push_back(processId);
    return FALSE;
}

bool StandIns::Run(const std::wstring& application, const std::wstring&, bool) {
    if (current.active)
        current.started.push_back(application);
    // Starts nothing and always reports success. The last two arguments are ignored.
    return true;
}

const std::vector<ShownMessage>& StandIns::Messages() const noexcept {
    return current.messages;
}

int WINAPI StandIns::ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption,
                                 UINT type) {
    // Null text or caption become empty strings. The result is always IDOK, as if OK were pressed.
    const ShownMessage message{owner, text ? text : L"", caption ? caption : L"", type};
    if (current.active)
        current.messages.push_back(message);
    else
        ADD_FAILURE() << "a message box and no StandIns to see it: " << message.text;
    return IDOK;
}

} // namespace test
