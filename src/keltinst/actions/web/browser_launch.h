// MsiStartNonElevatedBrowser and MsiStartNonElevatedBrowserWithParameter: open
// OpenNonElevatedURL (with or without the product parameters) in the user's
// browser, from Vista on through the desktop's shell so that it runs non-elevated.
#pragma once

#include "frame/handles.h"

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

// The desktop shell's objects that a launch goes through, from the shell windows
// list to the shell application, each kept by one interface. Members are
// released in the reverse order of their declaration, the reverse of the order
// in which the launch obtains them.
struct DesktopShellChain {
    ComPtr<IShellWindows> shellWindows;
    ComPtr<IDispatch> desktopDispatch;       // of the desktop window
    ComPtr<IShellBrowser> shellBrowser;      // the desktop's top-level browser
    ComPtr<IShellView> shellView;            // its active view
    ComPtr<IDispatch> background;            // the view's background object
    ComPtr<IShellFolderViewDual> folderView;
    ComPtr<IDispatch> application;           // the shell application
    ComPtr<IShellDispatch2> shellDispatch;
};

// From chain.shellWindows on, obtains the other objects of the chain in turn,
// each only when all before it were obtained; every step must give exactly S_OK
// and its object. Returns S_OK with the whole chain, else the HRESULT of the step
// that ended it. A thread with COM initialised calls it.
HRESULT OpenDesktopShell(DesktopShellChain& chain);

}  // namespace installer
