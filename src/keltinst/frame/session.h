// The session handle of the custom action that runs now (0: no installer session).
#pragma once

#include <windows.h>
#include <msi.h>

namespace installer {

// Every exported custom action stores its handle here as its first act; nothing
// resets it. The installer runs one custom action of a process at a time.
void SetCurrentSession(MSIHANDLE session) noexcept;
MSIHANDLE CurrentSession() noexcept;

// WM_APP + 3: property requests to the host program's active window.
inline constexpr UINT kHostPropertyMessage = 0x8003;

}  // namespace installer
