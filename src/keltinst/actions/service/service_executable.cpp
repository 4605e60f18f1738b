#include "actions/service/service_executable.h"

#include "actions/service/service_control.h"
#include "core/service_control.h"
#include "frame/custom_action.h"
#include "frame/buffers.h"
#include "frame/handles.h"
#include "frame/installer_log.h"
#include "frame/properties.h"
#include "frame/session.h"

namespace installer {

namespace {

static_assert(sizeof(STARTUPINFOW) == 104, "the start-up block the process is created with");

}  // namespace

UINT RunCommandAndWait(const wchar_t* executablePath, const wchar_t* arguments, DWORD waitingTime)
{
    if (executablePath == nullptr || arguments == nullptr)
        return kRunInvalid;
    const WideBuffer commandLine = AllocateWideBuffer(keltinst::core::kCommandLineChars);
    if (!commandLine)
        return kRunInvalid;
    // A quote inside the path would end the program name early and turn the rest
    // into arguments or another program: such a path is never run.
    if (!keltinst::core::BuildQuotedCommandLine(executablePath, arguments, commandLine.get(),
                                                keltinst::core::kCommandLineChars))
        return kRunInvalid;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    WriteInstallerLog(commandLine.get());
    if (!CreateProcessW(nullptr, commandLine.get(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &started))
        return kRunFailed;
    const UniqueKernelHandle process(started.hProcess);
    const UniqueKernelHandle thread(started.hThread);

    if (WaitForSingleObject(process.get(), waitingTime) == WAIT_TIMEOUT)
        return kRunTimedOut;
    // An exit code that cannot be read is no proof of success.
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.get(), &exitCode))
        return kRunFailed;
    return exitCode == 0 ? kRunSucceeded : kRunFailed;
}

UINT RunServiceExecutable(MSIHANDLE session, const wchar_t* serviceSwitch, DWORD waitingTime)
{
    // The exports have stored it already; a caller of this routine alone needs it too.
    SetCurrentSession(session);
    if (serviceSwitch == nullptr) {
        WriteInstallerLog(L"invalid parameter");
        return ERROR_INSTALL_FAILURE;
    }
    const WideBuffer executablePath = AllocateWideBuffer(kStandardBufferChars);
    if (!executablePath) {
        WriteInstallerLog(L"insufficient resources");
        return ERROR_INSTALL_FAILURE;
    }
    // Data that is missing, does not fit, has no brackets or carries a quote in
    // the path is malformed: nothing is started and no command line is logged.
    if (!GetCustomActionArguments(session, executablePath.get(), kStandardBufferChars, nullptr, 0) ||
        !keltinst::core::IsQuotablePath(executablePath.get())) {
        WriteInstallerLog(L"failed");
        return ERROR_INSTALL_FAILURE;
    }

    const UINT outcome = RunCommandAndWait(executablePath.get(), serviceSwitch, waitingTime);
    // 0 and 1 both count as success, as in the driver results; no run gives 1 today.
    if (outcome <= 1)
        return ERROR_SUCCESS;
    if (outcome == kRunFailed || outcome == kRunTimedOut) {
        WriteInstallerLog(L"failed");
        return ERROR_INSTALL_FAILURE;
    }
    return outcome;
}

}  // namespace installer

extern "C" UINT __stdcall MsiAddService(MSIHANDLE session)
{
    using namespace installer;
    return RunCustomAction(session, HashFrame(L"MsiAddService", ERROR_INSTALL_FAILURE),
                           [&] { return RunServiceExecutable(session, L"/Service", INFINITE); });
}

extern "C" UINT __stdcall MsiRemoveService(MSIHANDLE session)
{
    using namespace installer;
    // The result line reports the removal run and comes before the fallback, whose
    // outcome decides the action's result: the frame writes no closing line.
    ActionFrame frame = HashFrame(L"MsiRemoveService", ERROR_INSTALL_FAILURE);
    frame.resultFormat = nullptr;
    return RunCustomAction(session, frame, [&]() -> UINT {
        const UINT result = RunServiceExecutable(session, L"/UnregServer", kRemovalWaitMilliseconds);
        WriteInstallerLogFormat(kLineChars, L"### MsiRemoveService %d ###", static_cast<int>(result));
        if (result == ERROR_SUCCESS)
            return ERROR_SUCCESS;

        const WideBuffer serviceName = AllocateWideBuffer(kStandardBufferChars);
        if (!serviceName) {
            WriteInstallerLog(L"insufficient resources");
            return ERROR_INSTALL_FAILURE;
        }
        DWORD count = kStandardBufferChars;
        if (!GetInstallerProperty(session, lpServiceNamePropertyName, serviceName.get(), &count))
            return result;
        const int removed = StopAndDeleteService(serviceName.get());
        WriteInstallerLogFormat(kLineChars, L"### Uninstall %ls ###", removed != 0 ? L"TRUE" : L"FALSE");
        return ERROR_SUCCESS;
    });
}
