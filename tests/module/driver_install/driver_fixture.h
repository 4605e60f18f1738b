// Fixtures of the driver installation tests: INF sets made from the templates in
// tests/fixtures/driver_infs, services backed by the test service executable,
// and recorders in place of the restart calls.
#pragma once

#include <windows.h>

#include "common/test_files.h"

#include <string>
#include <vector>

namespace kelttest {

// A copy of the INF templates in a folder of its own, with a tag unique to it and
// a copy of the test service executable named after the service. Removes the
// registry key and the target folder its INFs write to.
class InfSet {
public:
    InfSet();
    InfSet(const InfSet&) = delete;
    InfSet& operator=(const InfSet&) = delete;
    ~InfSet();

    const std::wstring& Tag() const { return tag_; }
    const std::wstring& ServiceName() const { return serviceName_; }
    std::wstring Inf(const std::wstring& name) const { return folder_.File(name); }
    const std::wstring& Folder() const { return folder_.Path(); }

    // HKLM\Software\KeltTest\<tag>
    std::wstring RegistryKey() const;
    // A string value under that key; "" when missing.
    std::wstring RegistryValue(const std::wstring& name) const;
    // C:\windows\kelttest\<tag>\<name>
    std::wstring TargetFile(const std::wstring& name) const;

private:
    TempDirectory folder_;
    std::wstring tag_;
    std::wstring serviceName_;
};

// Stops and deletes a service on destruction (when it exists).
class ServiceCleanup {
public:
    explicit ServiceCleanup(std::wstring name) : name_(std::move(name)) {}
    ServiceCleanup(const ServiceCleanup&) = delete;
    ServiceCleanup& operator=(const ServiceCleanup&) = delete;
    ~ServiceCleanup();

private:
    std::wstring name_;
};

// The service's current state (SERVICE_RUNNING, ...), 0 when it cannot be queried.
DWORD ServiceState(const std::wstring& name);
// For failure messages: the service's state or why it cannot be queried, and the
// outcome of the last service section install.
std::string DescribeService(const std::wstring& name);
// Waits up to ten seconds for the state; returns the last state seen.
DWORD WaitForServiceState(const std::wstring& name, DWORD state);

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

// The source folder of the last SetupInstallFilesFromInfSectionW call, and
// whether it was null; reset by each take.
struct FileSourceRecord {
    int calls = 0;
    bool isNull = true;
    std::wstring sourceRoot;
};
FileSourceRecord TakeFileSourceRecord();

// Lines without the "(code)" that WriteInstallerLog appends for a last error:
// SetupAPI leaves codes behind after calls that succeeded.
std::vector<std::wstring> WithoutLastError(const std::vector<std::wstring>& lines);

// The lines of a UTF-16LE diagnostic log file, each without its time stamp and
// thread ID ("[...] [...]" prefix); header lines start with a blank.
std::vector<std::wstring> ReadDiagnosticLog(const std::wstring& path);

}  // namespace kelttest
