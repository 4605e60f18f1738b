#include "actions/driver/driver_result.h"

#include "frame/action_guard.h"
#include "frame/buffers.h"
#include "frame/host_log.h"
#include "frame/installer_log.h"
#include "frame/properties.h"
#include "frame/session.h"

namespace installer {

namespace {

void WriteResultLine(const wchar_t* line, ResultChannel channel, int lineNumber)
{
    if (channel == ResultChannel::InstallerLog)
        WriteInstallerLog(line);
    else
        WriteHostLine(lineNumber, L"%ls", line);
}

}  // namespace

UINT MapDriverResult(UINT routineResult, const wchar_t* successLine, const wchar_t* failureLine,
                     ResultChannel channel)
{
    if (routineResult <= kDriverDoneRestart) {
        WriteResultLine(successLine, channel, __LINE__);
        return ERROR_SUCCESS;
    }
    if (routineResult <= 3) {
        WriteResultLine(failureLine, channel, __LINE__);
        return ERROR_INSTALL_FAILURE;
    }
    return routineResult;
}

namespace {

UINT RunFromCustomActionData(MSIHANDLE session, const DriverActionText& text, DriverRoutine routine)
{
    const WideBuffer infPath = AllocateWideBuffer(kStandardBufferChars);
    const WideBuffer hardwareId = AllocateWideBuffer(kStandardBufferChars);
    if (!infPath || !hardwareId) {
        WriteInstallerLog(L"insufficient resources");
        return ERROR_INSTALL_FAILURE;
    }

    UINT result = ERROR_INSTALL_FAILURE;
    if (!GetCustomActionArguments(session, infPath.get(), kStandardBufferChars, hardwareId.get(),
                                  kStandardBufferChars)) {
        WriteInstallerLog(text.failureLine);
    } else {
        WriteInstallerLogFormat(kLineChars, L"MsiGetProperty( CustomActionData ) inf file: %ls", infPath.get());
        WriteInstallerLogFormat(kLineChars, L"MsiGetProperty( CustomActionData ) hardware id: %ls", hardwareId.get());
        result = MapDriverResult(routine(infPath.get(), hardwareId.get()), text.successLine, text.failureLine,
                                 ResultChannel::InstallerLog);
    }
    WriteInstallerLogFormat(kLineChars, L"### %ls %d ###", text.label, static_cast<int>(result));
    return result;
}

}  // namespace

UINT RunDriverCustomAction(MSIHANDLE session, const DriverActionText& text, DriverRoutine routine)
{
    SetCurrentSession(session);
    WriteInstallerLogFormat(kLineChars, L"### %ls ###", text.label);
    return RunGuarded(text.label, ERROR_INSTALL_FAILURE,
                      [&] { return RunFromCustomActionData(session, text, routine); });
}

UINT RunDriverHostEntry(const DriverActionText& text, const wchar_t* infPath, const wchar_t* hardwareId,
                        DriverRoutine routine)
{
    EnsureHostLogOpen();
    KELT_HOST_LINE(L"### %ls ###", text.label);
    KELT_HOST_LINE(L"inf file: %ls", HostArgumentText(infPath));
    KELT_HOST_LINE(L"hardware id: %ls", HostArgumentText(hardwareId));

    const UINT result = RunGuarded(text.label, ERROR_INSTALL_FAILURE, [&]() -> UINT {
        if (infPath == nullptr || hardwareId == nullptr) {
            KELT_HOST_LINE(L"%ls", text.failureLine);
            return ERROR_INSTALL_FAILURE;
        }
        return MapDriverResult(routine(infPath, hardwareId), text.successLine, text.failureLine,
                               ResultChannel::HostLog);
    });

    KELT_HOST_LINE(L"### %ls %d ###", text.label, static_cast<int>(result));
    return result;
}

}  // namespace installer
