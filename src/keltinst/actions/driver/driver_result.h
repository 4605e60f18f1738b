// The result convention of the driver routines and how every export of the
// driver subsystem turns it into its own result.
#pragma once

#include <windows.h>

namespace installer {

// Driver routine results: 0 and 1 are done, 2 is failed.
inline constexpr UINT kDriverDone = 0;
inline constexpr UINT kDriverDoneRestart = 1;
inline constexpr UINT kDriverFailed = 2;

// Where an export writes its success or failure line.
enum class ResultChannel {
    InstallerLog,  // custom actions: WriteInstallerLog
    HostLog,       // host entry points: the diagnostic log file
};

// 0 or 1 write successLine and give 0; 2 or 3 write failureLine and give 1603;
// any larger value is returned unchanged with neither line.
UINT MapDriverResult(UINT routineResult, const wchar_t* successLine, const wchar_t* failureLine,
                     ResultChannel channel);

}  // namespace installer
