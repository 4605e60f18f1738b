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

}  // namespace keltconform
