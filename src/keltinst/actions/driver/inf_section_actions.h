// The entry points of the INF section installer: each installs the section
// "DefaultInstall" of the INF it is given, taking the source files from the
// INF's directory.
#pragma once

#include <windows.h>
#include <msi.h>

// Custom actions: CustomActionData "<inf path><hardware id>". 0 or 1603.
extern "C" UINT __stdcall MsiInstallHinfSection(MSIHANDLE session);
extern "C" UINT __stdcall MsiUpdateHinfSection(MSIHANDLE session);

// Host entry point: the hardware ID is only checked for presence and logged.
extern "C" UINT __stdcall InstallHinfSectionFunc(const wchar_t* infPath, const wchar_t* hardwareId);
