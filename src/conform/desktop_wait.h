// The wait for the shell's desktop window, where a launch through the
// desktop's shell finds it (the browser launch's way under Wine).
#pragma once

#include <windows.h>

namespace keltconform {

// Waits up to seconds until the shell's desktop window is registered with the
// shell's window list. answered is false when the shell did not answer by the
// deadline (seconds + 5). Under Wine, the first wait of the process that finds
// the window then keeps one object of every interface of the launch chain for
// the rest of the process; kept is the HRESULT of that (S_OK when nothing was
// to be kept), and a chain that could not be kept fails the wait.
bool WaitForDesktopShell(int seconds, bool& answered, HRESULT& kept);

// Under Wine, puts a second thread of this process on its desktop and keeps it
// there until the process ends, so that the desktop process does not close
// while the process runs (see the .cpp); on Windows it does nothing. Called
// once, as the first thing of a run. 0, or the error
// of the thread's start or of its joining the desktop (WAIT_TIMEOUT when it
// did not join within 5 s).
DWORD KeepDesktopOpen();

}  // namespace keltconform
