// MsiStartNonElevatedBrowser and MsiStartNonElevatedBrowserWithParameter: open
// OpenNonElevatedURL (with or without the product parameters) in the user's
// browser, from Vista on through the desktop's shell so that it runs non-elevated.
#pragma once

#include <windows.h>
#include <msi.h>

extern "C" UINT __stdcall MsiStartNonElevatedBrowser(MSIHANDLE session);
extern "C" UINT __stdcall MsiStartNonElevatedBrowserWithParameter(MSIHANDLE session);

namespace installer {

// Opens address with the verb "open". Returns 1 when the launch was reported as
// done, 0 for an empty address or a failed launch.
UINT StartBrowser(const wchar_t* address);

// Has the desktop window's shell perform a ShellExecute. parameters and directory
// may be null. Returns S_OK when the shell accepted the request, else the HRESULT
// of the step that ended the chain.
HRESULT ShellExecuteViaDesktop(const wchar_t* operation, const wchar_t* file, const wchar_t* parameters,
                               const wchar_t* directory, int showState);

}  // namespace installer
