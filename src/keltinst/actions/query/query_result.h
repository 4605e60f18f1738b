// The result of a query action whose property could not be written.
#pragma once

#include <windows.h>

namespace installer {

// The thread's last-error code as it stands after the end line. A failed write
// that leaves no code set must still fail the action: then 1603.
inline UINT QueryFailureResult()
{
    const DWORD lastError = GetLastError();
    return lastError != ERROR_SUCCESS ? lastError : ERROR_INSTALL_FAILURE;
}

}  // namespace installer
