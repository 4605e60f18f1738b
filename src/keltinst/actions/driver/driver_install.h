// Installs a driver package from its INF and starts the driver's service at once,
// so that the driver runs without a restart.
#pragma once

#include <windows.h>
#include <msi.h>

// Custom action: CustomActionData "<inf path><hardware id>". 0 or 1603.
extern "C" UINT __stdcall MsiInstall(MSIHANDLE session);

// Host entry point with the same two values as arguments. 0 or 1603.
extern "C" UINT __stdcall InstallFunc(const wchar_t* infPath, const wchar_t* hardwareId);

namespace installer {

// Asks the service manager to start the service named by the hardware ID (the
// text after its first "*"). Logs nothing and reports nothing: a service that is
// missing, running already or fails to start leaves the install's result alone.
void StartDriverService(const wchar_t* hardwareId);

}  // namespace installer
