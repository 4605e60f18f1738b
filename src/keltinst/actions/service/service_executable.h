// The product's service executable installs and removes its own service when run
// with "/Service" or "/UnregServer"; these custom actions run it and wait.
#pragma once

#include <windows.h>
#include <msi.h>

namespace installer {

inline constexpr const wchar_t* lpServiceNamePropertyName = L"PRODUCT_SERVICENAME";

// Outcomes of RunCommandAndWait.
inline constexpr UINT kRunSucceeded = 0;       // ran and exited with 0
inline constexpr UINT kRunFailed = 2;          // did not start, or exited with another code
inline constexpr UINT kRunTimedOut = 3;        // still running when the wait ran out (left running)
inline constexpr UINT kRunInvalid = ERROR_INSTALL_FAILURE;  // missing or unusable argument, no memory

// How long the removal run may take before the fallback stops and deletes the
// service through the service manager.
inline constexpr DWORD kRemovalWaitMilliseconds = 30000;

// Runs "executablePath" arguments (the path always quoted) without a window and
// waits up to waitingTime milliseconds. A path with a double quote of its own is
// refused before anything starts. Returns one of the outcomes above.
UINT RunCommandAndWait(const wchar_t* executablePath, const wchar_t* arguments, DWORD waitingTime);

// Runs the executable named in CustomActionData ("<path>") with serviceSwitch.
// Returns 0 or 1603.
UINT RunServiceExecutable(MSIHANDLE session, const wchar_t* serviceSwitch, DWORD waitingTime);

}  // namespace installer

// MsiAddService: runs the service executable with "/Service", without a time
// limit. Returns 0 or 1603.
extern "C" UINT __stdcall MsiAddService(MSIHANDLE session);

// MsiRemoveService: runs the service executable with "/UnregServer" for up to 30
// seconds; when that fails, stops and deletes the service named by
// PRODUCT_SERVICENAME instead. Returns 0, or 1603 when that name cannot be read.
extern "C" UINT __stdcall MsiRemoveService(MSIHANDLE session);
