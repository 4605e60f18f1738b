// MsiIncreaseIrpStackSize: raises the file server's IRPStackSize by 5, up to 50.
#pragma once

#include <windows.h>
#include <msi.h>

extern "C" UINT __stdcall MsiIncreaseIrpStackSize(MSIHANDLE session);
