// The entry points of the INF section installer, and the frame that they share
// with the driver package install: each installs the section "DefaultInstall" of
// the INF it is given, taking the source files from the INF's directory.
#pragma once

#include <windows.h>
#include <msi.h>

// Custom actions: CustomActionData "<inf path><hardware id>". 0 or 1603.
extern "C" UINT __stdcall MsiInstallHinfSection(MSIHANDLE session);
extern "C" UINT __stdcall MsiUpdateHinfSection(MSIHANDLE session);

// Host entry point: the hardware ID is only checked for presence and logged.
extern "C" UINT __stdcall InstallHinfSectionFunc(const wchar_t* infPath, const wchar_t* hardwareId);

namespace installer {

// The work of a driver install entry point: a driver routine result.
using DriverInstallRoutine = UINT (*)(const wchar_t* infPath, const wchar_t* hardwareId);

// A driver install custom action: "### label ###", the two arguments from
// CustomActionData and their lines, the routine, its result mapped to 0 or 1603
// with "install success" or "install failed", and "### label %d ###".
UINT RunDriverInstallAction(MSIHANDLE session, const wchar_t* label, DriverInstallRoutine install);

// The same for a host entry point, with its lines in the diagnostic log file; a
// null argument fails without calling the routine.
UINT RunDriverInstallHostEntry(const wchar_t* label, const wchar_t* infPath, const wchar_t* hardwareId,
                               DriverInstallRoutine install);

}  // namespace installer
