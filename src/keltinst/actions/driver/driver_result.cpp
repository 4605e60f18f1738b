#include "actions/driver/driver_result.h"

#include "frame/host_log.h"
#include "frame/installer_log.h"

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

}  // namespace installer
