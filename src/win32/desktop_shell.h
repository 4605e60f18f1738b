// The chain of the desktop shell's objects that a launch through the desktop's
// shell goes through, shared by the module (its browser launch) and the tools
// that keep the chain alive for a whole run under Wine (see docs/actions.md).
#pragma once

#include "win32/handles.h"

#include <windows.h>
#include <exdisp.h>
#include <shellapi.h>  // before shldisp.h: ShellExecute names one member in both
#include <shldisp.h>
#include <shlobj.h>

namespace keltinst::win32 {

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

// One object of every interface a launch obtains from the desktop process: the
// shell windows list's class object (CoCreateInstance releases the one it used)
// and the whole chain.
struct DesktopShellHold {
    ComPtr<IClassFactory> factory;
    DesktopShellChain chain;
};

// With hold.factory obtained, makes the shell windows list from it and opens
// the chain. Returns S_OK with everything held, else the HRESULT of the step
// that ended it.
HRESULT OpenDesktopShellFrom(DesktopShellHold& hold);

// Serves the calling thread's apartment (dispatching its window messages, which
// a single-threaded one needs) until the process ends, for a thread that keeps
// a DesktopShellHold.
[[noreturn]] void ServeApartment();

}  // namespace keltinst::win32
