// Fixtures of the driver installation tests: recorders in place of the restart
// calls and stand-ins for the SetupAPI calls that a test makes fail (INF sets
// and their services come from common/inf_set.h).
#pragma once

#include <windows.h>

#include "common/inf_set.h"

#include <string>
#include <vector>

namespace kelttest {

// For failure messages: the service's state or why it cannot be queried, and the
// outcome of the last service section install.
std::string DescribeService(const std::wstring& name);

// The restart calls that InstallHinfSection made since the last take. The test
// executable replaces the real ones before main: no test restarts the machine or
// opens the restart prompt.
struct RestartRecord {
    int exitWindowsCalls = 0;
    UINT exitWindowsFlags = 0;
    int restartDialogCalls = 0;
    DWORD restartDialogFlags = 0;
    int promptRebootCalls = 0;
    BOOL promptRebootScanOnly = FALSE;
    bool promptRebootHadQueue = false;
};
RestartRecord TakeRestartRecord();
// What the recorded SetupPromptReboot returns (0 unless a test sets it).
void SetPromptRebootResult(INT result);
// While alive, the recorded restart prompt throws, after setting the last error to
// ERROR_CANCELLED: the installer must still fail.
class ThrowingRestartPrompt {
public:
    ThrowingRestartPrompt();
    ThrowingRestartPrompt(const ThrowingRestartPrompt&) = delete;
    ThrowingRestartPrompt& operator=(const ThrowingRestartPrompt&) = delete;
    ~ThrowingRestartPrompt();
};

// While alive, SetupCommitFileQueueW fails with ERROR_CANCELLED without copying.
class CancelledFileCopy {
public:
    CancelledFileCopy();
    CancelledFileCopy(const CancelledFileCopy&) = delete;
    CancelledFileCopy& operator=(const CancelledFileCopy&) = delete;
    ~CancelledFileCopy();
};

// SetupAPI calls of the section install that a test can make fail.
enum class SetupStep {
    OpenFileQueue = 1,             // INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY
    InitQueueCallback,             // null, ERROR_NOT_ENOUGH_MEMORY
    NonFileDirectives,             // FALSE, ERROR_ACCESS_DENIED
    NonFileDirectivesWithoutCode,  // FALSE, last error 0
};
// While alive, that step fails as noted, without calling SetupAPI.
class FailingSetupStep {
public:
    explicit FailingSetupStep(SetupStep step);
    FailingSetupStep(const FailingSetupStep&) = delete;
    FailingSetupStep& operator=(const FailingSetupStep&) = delete;
    ~FailingSetupStep();
};

// While alive, a services section that installs asks for a restart as it can on
// Windows: TRUE with the last error ERROR_SUCCESS_REBOOT_REQUIRED (Wine's never asks).
class RestartAskingServiceInstall {
public:
    RestartAskingServiceInstall();
    RestartAskingServiceInstall(const RestartAskingServiceInstall&) = delete;
    RestartAskingServiceInstall& operator=(const RestartAskingServiceInstall&) = delete;
    ~RestartAskingServiceInstall();
};

// While alive, the module's section install runs as usual and then gives result
// in place of its own. The section install itself gives only 0 and 2: this is how
// the driver exports meet every other driver routine result.
class ForcedSectionResult {
public:
    explicit ForcedSectionResult(UINT result);
    ForcedSectionResult(const ForcedSectionResult&) = delete;
    ForcedSectionResult& operator=(const ForcedSectionResult&) = delete;
    ~ForcedSectionResult();
};

// The source folder of the last SetupInstallFilesFromInfSectionW call, and
// whether it was null; reset by each take.
struct FileSourceRecord {
    int calls = 0;
    bool isNull = true;
    std::wstring sourceRoot;
};
FileSourceRecord TakeFileSourceRecord();

}  // namespace kelttest
