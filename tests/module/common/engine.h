// Which engine runs the tests, found at run time.
#pragma once

#include <windows.h>

namespace kelttest {

// True under Wine: its ntdll.dll exports wine_get_version, Windows' does not.
inline bool RunsOnWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kelttest
