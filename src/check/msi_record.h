// A record's strings through msi.dll, for the Windows reader and fix.
#pragma once

#include <windows.h>

#include <msi.h>

#include <string>

namespace keltcheck {

// A record's string field, however long; false when it cannot be read.
bool ReadString(MSIHANDLE record, UINT field, std::wstring& value);

}  // namespace keltcheck
