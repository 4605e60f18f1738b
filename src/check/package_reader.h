// Reads what the check needs from a package through the installer's own
// database API, read-only.
#pragma once

#include "core/package_rules.h"

#include <windows.h>

#include <msi.h>

#include <string>

namespace keltcheck {

struct ReadFailure {
    UINT code = ERROR_SUCCESS;  // the installer's error code
    std::wstring what;          // what could not be done, as in "cannot open it as a package"
};

// A record's string field, however long; false when it cannot be read.
bool ReadString(MSIHANDLE record, UINT field, std::wstring& value);

// Opens the package and fills tables; false with failure set when the file
// cannot be opened as a package or a table cannot be read.
bool ReadPackage(const std::wstring& path, keltinst::core::PackageTables& tables, ReadFailure& failure);

}  // namespace keltcheck
