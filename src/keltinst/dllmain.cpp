#include <windows.h>

// The module keeps no per-process or per-thread work of its own.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
