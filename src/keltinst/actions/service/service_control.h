// Stopping and deleting a service through the service manager, and the
// MsiDeregisterService custom action.
#pragma once

#include <windows.h>
#include <msi.h>

namespace installer {

// 1 when a service of that name can be opened for its configuration, else 0 (no
// such service, an invalid name, denied access). Writes no log line.
int ServiceExists(const wchar_t* name);

// Asks the service to stop and, without waiting for it, marks it for deletion.
// Non-zero when it was marked or is not there at all (the manager does not know
// it, or refuses the name); 0 otherwise and for a null name, also when the
// manager or the service cannot be opened for lack of access. Failures are
// logged with their last-error code.
int StopAndDeleteService(const wchar_t* name);

}  // namespace installer

// MsiDeregisterService: stops and deletes the service named in CustomActionData
// ("<name>"). Returns 0 always; its END line says TRUE or FALSE.
extern "C" UINT __stdcall MsiDeregisterService(MSIHANDLE session);
