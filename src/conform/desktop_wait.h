// The wait for the shell's desktop window, where a launch through the
// desktop's shell finds it (the browser launch's way under Wine).
#pragma once

namespace keltconform {

// Waits up to seconds until the shell's desktop window is registered with the
// shell's window list. answered is false when the shell did not answer by the
// deadline (seconds + 5).
bool WaitForDesktopShell(int seconds, bool& answered);

}  // namespace keltconform
