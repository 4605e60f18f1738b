/*
 * Wraps a driver routine for its two kinds of caller, an installer custom action and a host
 * program. Each frame obtains the INF path and hardware ID, logs them, calls the routine only when
 * both are there, and passes its result through MapDriverResult, which picks the closing text and
 * the export's return value. The channel argument sends that text to the log the frame's other
 * lines use.
 */
#include "actions/driver/driver_result.h"

#include "frame/custom_action.h"
#include "frame/buffers.h"
#include "frame/host_log.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

namespace installer {

// The host log gets the text as an argument of "%ls", so a percent sign in it is printed and not
// read as a format.
void WriteResultLine(const wchar_t* line, ResultChannel channel, int lineNumber)
{
    if (channel == ResultChannel::InstallerLog)
        WriteInstallerLog(line);
    else
        WriteHostLine(lineNumber, L"%ls", line);
}

UINT MapDriverResult(UINT routineResult, const wchar_t* successLine, const wchar_t* failureLine,
                     ResultChannel channel)
{
    // A restart request ends here: a 1 from RemoveDevice becomes 0, the same as a plain success.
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

UINT RunDriverCustomAction(MSIHANDLE session, const DriverActionText& text, DriverRoutine routine)
{
    return RunCustomAction(session, HashFrame(text.label, ERROR_INSTALL_FAILURE), [&]() -> ActionOutcome {
        // These buffers own the strings the routine gets, so its pointers are good only until this
        // callback returns.
        const WideBuffer infPath = AllocateWideBuffer(kStandardBufferChars);
        const WideBuffer hardwareId = AllocateWideBuffer(kStandardBufferChars);
        if (!infPath || !hardwareId) {
            // No further line: not even the closing one.
            WriteInstallerLog(L"insufficient resources");
            return ActionOutcome{ERROR_INSTALL_FAILURE, false};
        }
        if (!GetCustomActionArguments(session, infPath.get(), kStandardBufferChars, hardwareId.get(),
                                      kStandardBufferChars)) {
            WriteInstallerLog(text.failureLine);
            return ActionOutcome{ERROR_INSTALL_FAILURE};
        }
        WriteInstallerLogFormat(kLineChars, L"MsiGetProperty( CustomActionData ) inf file: %ls", infPath.get());
        WriteInstallerLogFormat(kLineChars, L"MsiGetProperty( CustomActionData ) hardware id: %ls", hardwareId.get());
        return ActionOutcome{MapDriverResult(routine(infPath.get(), hardwareId.get()), text.successLine,
                                             text.failureLine, ResultChannel::InstallerLog)};
    });
}

UINT RunDriverHostEntry(const DriverActionText& text, const wchar_t* infPath, const wchar_t* hardwareId,
                        DriverRoutine routine)
{
    return RunHostEntry(HashFrame(text.label, ERROR_INSTALL_FAILURE), [&]() -> UINT {
        // Logged before the null test, so a refused call also leaves its arguments in the log.
        KELT_HOST_LINE(L"inf file: %ls", HostArgumentText(infPath));
        KELT_HOST_LINE(L"hardware id: %ls", HostArgumentText(hardwareId));
        if (infPath == nullptr || hardwareId == nullptr) {
            KELT_HOST_LINE(L"%ls", text.failureLine);
            return ERROR_INSTALL_FAILURE;
        }
        return MapDriverResult(routine(infPath, hardwareId), text.successLine, text.failureLine,
                               ResultChannel::HostLog);
    });
}

}  // namespace installer
