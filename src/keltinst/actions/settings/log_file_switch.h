// Switches the product's own log file on and off through the value LogFile of
// the product key. Both actions return 0 and report trouble only in the log.
#pragma once

#include <windows.h>
#include <msi.h>

namespace installer {

inline constexpr const wchar_t* lpLogFilePathPropertyName = L"LOGFILE_PATH";
inline constexpr const wchar_t* lpLogFileValueName = L"LogFile";

}  // namespace installer

// Stores LOGFILE_PATH as LogFile.
extern "C" UINT __stdcall MsiActivateLogFile(MSIHANDLE session);
// Deletes LogFile.
extern "C" UINT __stdcall MsiDeactivateLogFile(MSIHANDLE session);
