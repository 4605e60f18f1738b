// The INF's "DefaultUninstall" section run through SetupAPI, followed by the
// filter and binary cleanup; as a custom action and as a host entry point.
#pragma once

#include "actions/driver/driver_result.h"

#include <windows.h>
#include <msi.h>

namespace installer {

// Runs "DefaultUninstall" of infPath with the mode 128, then the cleanup; an INF
// that the cleanup could not read gets a line on channel. Returns 2 for a null
// path, otherwise 1: SetupAPI reports no result.
UINT RunDefaultUninstallSection(const wchar_t* infPath, ResultChannel channel = ResultChannel::InstallerLog);

}  // namespace installer

// CustomActionData: <inf path><hardware id>. Returns 0 or 1603.
extern "C" UINT __stdcall MsiUninstallHinfSection(MSIHANDLE session);

// Host entry point; the hardware ID is only checked for presence. Returns 0 or 1603.
extern "C" UINT __stdcall UninstallHinfSectionFunc(const wchar_t* infPath, const wchar_t* hardwareId);
