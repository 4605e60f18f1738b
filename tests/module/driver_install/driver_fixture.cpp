#include "driver_fixture.h"

#include "actions/driver/inf_section.h"

#include <setupapi.h>

#include <atomic>
#include <cwctype>
#include <regex>
#include <string>
#include <stdexcept>
#include <utility>

namespace kelttest {

namespace {

const wchar_t* const kTemplateNames[] = {L"service.inf", L"included.inf", L"plain.inf", L"reboot.inf",
                                         L"nodefault.inf", L"notinf.inf",   L"payload.txt"};

// Keeps the low eight bits of each character. Together with Widen8 this returns template bytes
// unchanged whatever their encoding, provided that the text put in between has no character above
// 0xFF.
std::string Narrow8(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text)
        narrow += static_cast<char>(c);
    return narrow;
}

std::wstring Widen8(const std::vector<unsigned char>& bytes)
{
    return std::wstring(bytes.begin(), bytes.end());
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, or the loop would insert without end.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::wstring WindowsDirectory()
{
    wchar_t path[MAX_PATH] = {};
    GetWindowsDirectoryW(path, MAX_PATH);
    return path;
}

// Deletes the plain files and then the folder itself. Subfolders are not entered, and
// RemoveDirectoryW leaves a folder that still holds one. A missing folder passes through without
// effect.
void RemoveFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
        } while (FindNextFileW(find, &entry));
        // The search handle has to be closed first, since an open one can keep the folder from
        // going away.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// The restart recorders, in place from before main.
RestartRecord restartRecord;
INT promptRebootResult = 0;

BOOL WINAPI RecordExitWindows(UINT flags, DWORD)
{
    ++restartRecord.exitWindowsCalls;
    restartRecord.exitWindowsFlags = flags;
    return TRUE;
}

bool restartPromptThrows = false;

int WINAPI RecordRestartDialog(HWND, PCWSTR, DWORD flags)
{
    ++restartRecord.restartDialogCalls;
    restartRecord.restartDialogFlags = flags;
    if (restartPromptThrows) {
        // Set before the throw, so that a handler finds a cancel code that it must not mistake for
        // the outcome.
        SetLastError(ERROR_CANCELLED);
        throw std::runtime_error("restart prompt");
    }
    // Answers as a user who declines the restart.
    return IDNO;
}

INT WINAPI RecordPromptReboot(HSPFILEQ queue, HWND, BOOL scanOnly)
{
    ++restartRecord.promptRebootCalls;
    restartRecord.promptRebootScanOnly = scanOnly;
    // SetupOpenFileQueue reports failure as INVALID_HANDLE_VALUE, so that value counts as no
    // queue, just like null.
    restartRecord.promptRebootHadQueue = queue != nullptr && queue != INVALID_HANDLE_VALUE;
    return promptRebootResult;
}

// Only the side effect of the initialiser matters: it runs before main, and so before the first
// test can reach a restart call. The value itself is never read.
[[maybe_unused]] const bool restartCallsReplaced = [] {
    installer::ReplaceRestartCalls({RecordExitWindows, RecordRestartDialog, RecordPromptReboot});
    return true;
}();

bool cancelFileCopy = false;
std::atomic<int> failingStep{0};  // a SetupStep, 0: none
FileSourceRecord fileSourceRecord;
std::string lastServiceInstall = "no service section installed";

}  // namespace

}  // namespace kelttest

// The module's static library calls SetupCommitFileQueueW through this pointer.
extern "C" {
// With the linker's --wrap option, references to __imp_X resolve to __wrap___imp_X, and
// __real___imp_X names the original import pointer. Both are pointer variables, not functions, and
// extern "C" keeps their names in the form the linker looks for.
extern decltype(&SetupCommitFileQueueW) __real___imp_SetupCommitFileQueueW;

static BOOL WINAPI CommitFileQueue(HWND owner, HSPFILEQ queue, PSP_FILE_CALLBACK_W callback, PVOID context)
{
    if (kelttest::cancelFileCopy) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    return __real___imp_SetupCommitFileQueueW(owner, queue, callback, context);
}

decltype(&SetupCommitFileQueueW) __wrap___imp_SetupCommitFileQueueW = CommitFileQueue;

// SetupStep starts at 1, so the idle value 0 matches no step.
static bool StepFails(kelttest::SetupStep step)
{
    return kelttest::failingStep == static_cast<int>(step);
}

extern decltype(&SetupOpenFileQueue) __real___imp_SetupOpenFileQueue;

static HSPFILEQ WINAPI OpenFileQueue()
{
    if (StepFails(kelttest::SetupStep::OpenFileQueue)) {
        // SetupAPI callers learn the reason from GetLastError, so a simulated failure has to set
        // the code as well as the return value.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return __real___imp_SetupOpenFileQueue();
}

decltype(&SetupOpenFileQueue) __wrap___imp_SetupOpenFileQueue = OpenFileQueue;

extern decltype(&SetupInitDefaultQueueCallbackEx) __real___imp_SetupInitDefaultQueueCallbackEx;

static PVOID WINAPI InitDefaultQueueCallback(HWND owner, HWND progress, UINT message, DWORD reserved1,
                                             PVOID reserved2)
{
    if (StepFails(kelttest::SetupStep::InitQueueCallback)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return __real___imp_SetupInitDefaultQueueCallbackEx(owner, progress, message, reserved1, reserved2);
}

decltype(&SetupInitDefaultQueueCallbackEx) __wrap___imp_SetupInitDefaultQueueCallbackEx = InitDefaultQueueCallback;

extern decltype(&SetupInstallFromInfSectionW) __real___imp_SetupInstallFromInfSectionW;

static BOOL WINAPI InstallFromInfSection(HWND owner, HINF inf, PCWSTR section, UINT flags, HKEY relativeKeyRoot,
                                         PCWSTR sourceRoot, UINT copyFlags, PSP_FILE_CALLBACK_W callback,
                                         PVOID context, HDEVINFO devices, PSP_DEVINFO_DATA device)
{
    if (StepFails(kelttest::SetupStep::NonFileDirectives)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A failure whose last error is 0 shows whether the installer goes by the return value rather
    // than by the code.
    if (StepFails(kelttest::SetupStep::NonFileDirectivesWithoutCode)) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return __real___imp_SetupInstallFromInfSectionW(owner, inf, section, flags, relativeKeyRoot, sourceRoot,
                                                    copyFlags, callback, context, devices, device);
}

decltype(&SetupInstallFromInfSectionW) __wrap___imp_SetupInstallFromInfSectionW = InstallFromInfSection;

extern decltype(&SetupInstallFilesFromInfSectionW) __real___imp_SetupInstallFilesFromInfSectionW;

static BOOL WINAPI InstallFilesFromInfSection(HINF inf, HINF layout, HSPFILEQ queue, PCWSTR section,
                                              PCWSTR sourceRoot, UINT flags)
{
    // Records and always forwards. Since a null and an empty source folder both leave sourceRoot
    // empty, isNull is what tells them apart.
    kelttest::FileSourceRecord& record = kelttest::fileSourceRecord;
    ++record.calls;
    record.isNull = sourceRoot == nullptr;
    record.sourceRoot = sourceRoot != nullptr ? sourceRoot : L"";
    return __real___imp_SetupInstallFilesFromInfSectionW(inf, layout, queue, section, sourceRoot, flags);
}

decltype(&SetupInstallFilesFromInfSectionW) __wrap___imp_SetupInstallFilesFromInfSectionW =
    InstallFilesFromInfSection;

extern decltype(&SetupInstallServicesFromInfSectionW) __real___imp_SetupInstallServicesFromInfSectionW;

static BOOL WINAPI InstallServicesFromInfSection(HINF inf, PCWSTR section, DWORD flags)
{
    const BOOL result = __real___imp_SetupInstallServicesFromInfSectionW(inf, section, flags);
    // Read straight after the real call, because formatting and the string assignment below may
    // change the last error. It is put back before returning, so the installer sees what SetupAPI
    // left.
    const DWORD error = GetLastError();
    char text[160];
    // A successful install of section "S" that leaves no error reads "S: 1, last error 0x0". With
    // _TRUNCATE an overlong section name is cut to fit the buffer.
    _snprintf_s(text, sizeof text, _TRUNCATE, "%ls: %d, last error 0x%lx", section, result, error);
    kelttest::lastServiceInstall = text;
    SetLastError(error);
    return result;
}

decltype(&SetupInstallServicesFromInfSectionW) __wrap___imp_SetupInstallServicesFromInfSectionW =
    InstallServicesFromInfSection;
}

namespace kelttest {

// The tag is the last component of the temporary folder's path and keeps sets apart in the
// registry, below the Windows directory and among the services. A folder C:\T\ab-12 gives the tag
// "ab-12" and the service name "kdiabx12", as every character that is not alphanumeric becomes an
// x.
InfSet::InfSet()
{
    const std::wstring path = folder_.Path();
    tag_ = path.substr(path.find_last_of(L'\\') + 1);
    serviceName_ = L"kdi" + tag_;
    for (wchar_t& c : serviceName_)
        if (!std::iswalnum(c))
            c = L'x';

    const std::wstring templates = EnvironmentPath(L"KELT_SOURCE") + L"\\tests\\fixtures\\driver_infs\\";
    const std::wstring binary = folder_.File(serviceName_ + L".exe");
    for (const wchar_t* name : kTemplateNames) {
        std::wstring text = Widen8(ReadFileBytes(templates + name));
        ReplaceAll(text, L"@TAG@", tag_);
        // The closing @ is part of the searched text, so this does not touch @SERVICE_BINARY@, and
        // the order of the replacements is free.
        ReplaceAll(text, L"@SERVICE@", serviceName_);
        ReplaceAll(text, L"@SERVICE_BINARY@", binary);
        WriteFileBytes(folder_.File(name), Narrow8(text));
    }
    CopyFileW((EnvironmentPath(L"KELT_BIN") + L"\\kelt_test_service.exe").c_str(), binary.c_str(), FALSE);
}

// Clears what the INFs wrote outside the set's own folder. Results are ignored because a test may
// not have installed anything. The member folder_ is destroyed only after this body.
InfSet::~InfSet()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\KeltTest\\" + tag_).c_str());
    RemoveFolder(WindowsDirectory() + L"\\kelttest\\" + tag_);
    // The parents stay: tests running beside this one create their keys and folders below them.
}

std::wstring InfSet::RegistryKey() const
{
    return L"Software\\KeltTest\\" + tag_;
}

std::wstring InfSet::RegistryValue(const std::wstring& name) const
{
    wchar_t value[512] = {};
    // The size is in bytes, not characters. A value that does not fit, or is not REG_SZ, makes the
    // call fail and reads as "", the same as a missing one.
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, RegistryKey().c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    return value;
}

std::wstring InfSet::TargetFile(const std::wstring& name) const
{
    return WindowsDirectory() + L"\\kelttest\\" + tag_ + L"\\" + name;
}

ServiceCleanup::~ServiceCleanup()
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
        return;
    const SC_HANDLE service = OpenServiceW(manager, name_.c_str(), SERVICE_ALL_ACCESS);
    if (service != nullptr) {
        SERVICE_STATUS status{};
        // The result is ignored, since a service that is already stopped refuses the control and
        // can still be deleted.
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        // DeleteService only marks the service. Its entry disappears once it has stopped and the
        // last handle to it is closed, hence the wait here and the close below.
        WaitForServiceState(name_, SERVICE_STOPPED);
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

// Zero cannot be confused with a real state, because SERVICE_STOPPED is 1. Asks only for the
// connect and query rights.
DWORD ServiceState(const std::wstring& name)
{
    DWORD state = 0;
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr)
        return 0;
    const SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
    if (service != nullptr) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status))
            state = status.dwCurrentState;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return state;
}

// Each error code is read before a handle is closed, as closing could replace it. The appended
// install outcome belongs to the last section installed in this process, which need not be that of
// the named service.
std::string DescribeService(const std::wstring& name)
{
    std::string text;
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        text = "OpenSCManagerW: " + std::to_string(GetLastError());
    } else {
        const SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
        SERVICE_STATUS status{};
        if (service == nullptr)
            text = "OpenServiceW: " + std::to_string(GetLastError());
        else if (!QueryServiceStatus(service, &status))
            text = "QueryServiceStatus: " + std::to_string(GetLastError());
        else
            text = "state " + std::to_string(status.dwCurrentState);
        if (service != nullptr)
            CloseServiceHandle(service);
        CloseServiceHandle(manager);
    }
    return text + "; " + lastServiceInstall;
}

DWORD WaitForServiceState(const std::wstring& name, DWORD state)
{
    DWORD current = ServiceState(name);
    // 200 rounds of 50 ms make the ten seconds. State 0 ends the wait at once, so a missing
    // service costs no time. Callers have to compare the returned state, because a timeout is not
    // reported otherwise.
    for (int i = 0; i < 200 && current != state && current != 0; ++i) {
        Sleep(50);
        current = ServiceState(name);
    }
    return current;
}

RestartRecord TakeRestartRecord()
{
    // Reading and resetting in one step means that the next take covers only later calls.
    return std::exchange(restartRecord, RestartRecord{});
}

FileSourceRecord TakeFileSourceRecord()
{
    return std::exchange(fileSourceRecord, FileSourceRecord{});
}

// Stays in force until set again: TakeRestartRecord does not reset it, so a test that changes it
// should put 0 back.
void SetPromptRebootResult(INT result)
{
    promptRebootResult = result;
}

// The guards hold a plain flag, not a count. Of two nested guards of one kind, the inner one's end
// also switches off the outer one.
ThrowingRestartPrompt::ThrowingRestartPrompt()
{
    restartPromptThrows = true;
}

ThrowingRestartPrompt::~ThrowingRestartPrompt()
{
    restartPromptThrows = false;
}

// There is one slot for all steps, so a second guard replaces the step of the first, and whichever
// ends first clears it.
FailingSetupStep::FailingSetupStep(SetupStep step)
{
    failingStep = static_cast<int>(step);
}

FailingSetupStep::~FailingSetupStep()
{
    failingStep = 0;
}

CancelledFileCopy::CancelledFileCopy()
{
    cancelFileCopy = true;
}

CancelledFileCopy::~CancelledFileCopy()
{
    cancelFileCopy = false;
}

std::vector<std::wstring> WithoutLastError(const std::vector<std::wstring>& lines)
{
    // Anchored at the end: "copy failed(1223)" becomes "copy failed", while a number in
    // parentheses within the line stays.
    static const std::wregex suffix(L"\\([0-9]+\\)$");
    std::vector<std::wstring> stripped;
    for (const std::wstring& line : lines)
        stripped.push_back(std::regex_replace(line, suffix, L""));
    return stripped;
}

std::vector<std::wstring> ReadDiagnosticLog(const std::wstring& path)
{
    static const std::wregex prefix(L"^\\[[0-9]+\\] \\[[0-9a-f]+\\]");
    // Source line numbers are dropped so that edits to the module do not break expected logs. The
    // pattern is anchored at the start, so the prefix has to be removed first: "[12]
    // [1a].\Name(34) text" becomes ".\Name text".
    static const std::wregex lineNumber(L"^(\\.\\\\[A-Za-z]+)\\([0-9]+\\)");
    const std::vector<unsigned char> bytes = ReadFileBytes(path);
    // Skips the two bytes of the UTF-16LE byte order mark when present. The size test keeps a
    // shorter file from being read out of bounds.
    const std::wstring text = DecodeUtf16(bytes, bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0);
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    // Only text closed by CR LF counts as a line, so an unfinished last line is left out.
    for (std::size_t end = text.find(L"\r\n"); end != std::wstring::npos; end = text.find(L"\r\n", start)) {
        std::wstring line = std::regex_replace(text.substr(start, end - start), prefix, L"");
        lines.push_back(std::regex_replace(line, lineNumber, L"$1"));
        start = end + 2;
    }
    return lines;
}

}  // namespace kelttest
