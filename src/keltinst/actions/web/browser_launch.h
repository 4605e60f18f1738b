// MsiStartNonElevatedBrowser and MsiStartNonElevatedBrowserWithParameter: open
// OpenNonElevatedURL (with or without the product parameters) in the user's
// browser, from Vista on through the desktop's shell so that it runs non-elevated.
#pragma once

#include "frame/handles.h"
#include "win32/desktop_shell.h"

#include <windows.h>
#include <exdisp.h>
#include <msi.h>
#include <shellapi.h>  // before shldisp.h: ShellExecute names one member in both
#include <shldisp.h>
#include <shlobj.h>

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

// The launch chain, shared with the tools (win32/desktop_shell.h).
using keltinst::win32::DesktopShellChain;
using keltinst::win32::OpenDesktopShell;

}  // namespace installer
