#include "driver_fixture.h"

#include "actions/driver/inf_section.h"

#include <setupapi.h>

#include <atomic>
#include <string>
#include <stdexcept>
#include <utility>

namespace kelttest {

namespace {

// The restart recorders, in place from before main.
RestartRecord restartRecord;
// TakeRestartRecord does not reset this value, so it holds until the next SetPromptRebootResult.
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
    // The call is counted before the throw, so a prompt that threw still shows in the record.
    if (restartPromptThrows) {
        SetLastError(ERROR_CANCELLED);
        throw std::runtime_error("restart prompt");
    }
    return IDNO;
}

INT WINAPI RecordPromptReboot(HSPFILEQ queue, HWND, BOOL scanOnly)
{
    ++restartRecord.promptRebootCalls;
    restartRecord.promptRebootScanOnly = scanOnly;
    // SetupOpenFileQueue reports failure with INVALID_HANDLE_VALUE, so a queue counts as present
    // only if it is neither that nor null.
    restartRecord.promptRebootHadQueue = queue != nullptr && queue != INVALID_HANDLE_VALUE;
    return promptRebootResult;
}

// The variable exists for its initializer, which runs the lambda before main.
[[maybe_unused]] const bool restartCallsReplaced = [] {
    installer::ReplaceRestartCalls({RecordExitWindows, RecordRestartDialog, RecordPromptReboot});
    return true;
}();

bool cancelFileCopy = false;
std::atomic<int> failingStep{0};  // a SetupStep, 0: none
FileSourceRecord fileSourceRecord;
std::string lastServiceInstall = "no service section installed";
bool serviceInstallAsksForRestart = false;
bool sectionResultForced = false;
UINT forcedSectionResult = 0;

}  // namespace

}  // namespace kelttest

// The module's static library calls SetupCommitFileQueueW through this pointer.
extern "C" {
// With the GNU linker's --wrap option, a reference to __imp_X goes to __wrap___imp_X, and
// __real___imp_X names the original import pointer.
extern decltype(&SetupCommitFileQueueW) __real___imp_SetupCommitFileQueueW;

static BOOL WINAPI CommitFileQueue(HWND owner, HSPFILEQ queue, PSP_FILE_CALLBACK_W callback, PVOID context)
{
    if (kelttest::cancelFileCopy) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
    }
    return __real___imp_SetupCommitFileQueueW(owner, queue, callback, context);
}

// What is wrapped is the import pointer and not the function, so this is a variable that holds the
// replacement's address.
decltype(&SetupCommitFileQueueW) __wrap___imp_SetupCommitFileQueueW = CommitFileQueue;

// One integer holds the step, so at most one step fails at a time; SetupStep starts at 1, which
// leaves 0 for none.
static bool StepFails(kelttest::SetupStep step)
{
    return kelttest::failingStep == static_cast<int>(step);
}

extern decltype(&SetupOpenFileQueue) __real___imp_SetupOpenFileQueue;

static HSPFILEQ WINAPI OpenFileQueue()
{
    if (StepFails(kelttest::SetupStep::OpenFileQueue)) {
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
    if (StepFails(kelttest::SetupStep::NonFileDirectivesWithoutCode)) {
        // The last error is cleared explicitly, or the caller could read a code left by an earlier
        // call.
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
    kelttest::FileSourceRecord& record = kelttest::fileSourceRecord;
    ++record.calls;
    record.isNull = sourceRoot == nullptr;
    // A wstring cannot be built from null, so null is stored as an empty string and isNull tells
    // it from an empty argument.
    record.sourceRoot = sourceRoot != nullptr ? sourceRoot : L"";
    return __real___imp_SetupInstallFilesFromInfSectionW(inf, layout, queue, section, sourceRoot, flags);
}

decltype(&SetupInstallFilesFromInfSectionW) __wrap___imp_SetupInstallFilesFromInfSectionW =
    InstallFilesFromInfSection;

extern decltype(&SetupInstallServicesFromInfSectionW) __real___imp_SetupInstallServicesFromInfSectionW;

static BOOL WINAPI InstallServicesFromInfSection(HINF inf, PCWSTR section, DWORD flags)
{
    const BOOL result = __real___imp_SetupInstallServicesFromInfSectionW(inf, section, flags);
    if (result && kelttest::serviceInstallAsksForRestart)
        SetLastError(ERROR_SUCCESS_REBOOT_REQUIRED);
    const DWORD error = GetLastError();
    char text[160];
    _snprintf_s(text, sizeof text, _TRUNCATE, "%ls: %d, last error 0x%lx", section, result, error);
    kelttest::lastServiceInstall = text;
    SetLastError(error);
    return result;
}

decltype(&SetupInstallServicesFromInfSectionW) __wrap___imp_SetupInstallServicesFromInfSectionW =
    InstallServicesFromInfSection;

// installer::InstallHinfSection by its mangled name (setupapi.h makes the name
// InstallHinfSectionW): the module's static library calls it through this wrap.
UINT __real__ZN9installer19InstallHinfSectionWEPKwS1_m(const wchar_t* infPath, const wchar_t* sectionName,
                                                        DWORD mode);

UINT __wrap__ZN9installer19InstallHinfSectionWEPKwS1_m(const wchar_t* infPath, const wchar_t* sectionName,
                                                        DWORD mode)
{
    const UINT result = __real__ZN9installer19InstallHinfSectionWEPKwS1_m(infPath, sectionName, mode);
    return kelttest::sectionResultForced ? kelttest::forcedSectionResult : result;
}
}

namespace kelttest {

std::string DescribeService(const std::wstring& name)
{
    return DescribeServiceState(name) + "; " + lastServiceInstall;
}

RestartRecord TakeRestartRecord()
{
    return std::exchange(restartRecord, RestartRecord{});
}

FileSourceRecord TakeFileSourceRecord()
{
    return std::exchange(fileSourceRecord, FileSourceRecord{});
}

void SetPromptRebootResult(INT result)
{
    promptRebootResult = result;
}

ThrowingRestartPrompt::ThrowingRestartPrompt()
{
    restartPromptThrows = true;
}

ThrowingRestartPrompt::~ThrowingRestartPrompt()
{
    restartPromptThrows = false;
}

FailingSetupStep::FailingSetupStep(SetupStep step)
{
    failingStep = static_cast<int>(step);
}

// Clears the step and does not bring back an earlier one: with two of these objects alive, the
// first to go ends the failure for both.
FailingSetupStep::~FailingSetupStep()
{
    failingStep = 0;
}

RestartAskingServiceInstall::RestartAskingServiceInstall()
{
    serviceInstallAsksForRestart = true;
}

RestartAskingServiceInstall::~RestartAskingServiceInstall()
{
    serviceInstallAsksForRestart = false;
}

ForcedSectionResult::ForcedSectionResult(UINT result)
{
    forcedSectionResult = result;
    sectionResultForced = true;
}

ForcedSectionResult::~ForcedSectionResult()
{
    sectionResultForced = false;
}

CancelledFileCopy::CancelledFileCopy()
{
    cancelFileCopy = true;
}

CancelledFileCopy::~CancelledFileCopy()
{
    cancelFileCopy = false;
}

}  // namespace kelttest
