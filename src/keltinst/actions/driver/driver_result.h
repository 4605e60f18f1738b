// The result convention of the driver routines, how every export of the driver
// subsystem turns it into its own result, and the frame those exports share.
#pragma once

#include <windows.h>
#include <msi.h>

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

// One complete line on the channel; lineNumber tags a line of the host log.
void WriteResultLine(const wchar_t* line, ResultChannel channel, int lineNumber);

// 0 or 1 write successLine and give 0; 2 or 3 write failureLine and give 1603;
// any larger value is returned unchanged with neither line.
UINT MapDriverResult(UINT routineResult, const wchar_t* successLine, const wchar_t* failureLine,
                     ResultChannel channel);

// The work of a driver export: a driver routine result for an INF path and a
// hardware ID, both never null.
using DriverRoutine = UINT (*)(const wchar_t* infPath, const wchar_t* hardwareId);

// The texts of one driver export.
struct DriverActionText {
    const wchar_t* label;        // in "### label ###" and "### label %d ###"
    const wchar_t* successLine;  // "install success" or "uninstall success"
    const wchar_t* failureLine;  // "install failed" or "uninstall failed"
};

// A driver custom action: stores the session, "### label ###", the INF path and
// hardware ID from CustomActionData with their lines, the routine, its result
// mapped to 0 or 1603, and "### label %d ###". Unreadable data gives the failure
// line and 1603 without calling the routine.
UINT RunDriverCustomAction(MSIHANDLE session, const DriverActionText& text, DriverRoutine routine);

// The same for a host entry point, its lines in the diagnostic log file (opened
// with its header when closed); a null argument fails without calling the routine.
UINT RunDriverHostEntry(const DriverActionText& text, const wchar_t* infPath, const wchar_t* hardwareId,
                        DriverRoutine routine);

}  // namespace installer
