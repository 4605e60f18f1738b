// MsiCheckHttpConnection: tells the package whether the web server behind
// OpenNonElevatedURL answers, in HttpConnectionAvailable and the result code.
#pragma once

#include <windows.h>
#include <msi.h>

extern "C" UINT __stdcall MsiCheckHttpConnection(MSIHANDLE session);

namespace installer {

// How long the check waits for the server's answer once the request is sent.
// WinINet would otherwise wait forever for a server that accepts and stays silent.
inline constexpr DWORD kHttpReceiveTimeoutMs = 30000;

// The action itself, with the wait for the answer as a parameter.
UINT CheckHttpConnection(MSIHANDLE session, DWORD receiveTimeoutMs);

}  // namespace installer
