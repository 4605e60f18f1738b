// Reads what the check needs from a package, read-only.
#pragma once

#include "core/package_rules.h"

#include <cstdint>
#include <string>

namespace keltcheck {

struct ReadFailure {
    std::uint32_t code = 0;  // the installer's error code (Windows' numbers)
    std::wstring what;       // what could not be done, as in "cannot open it as a package"
};

// Opens the package and fills tables; false with failure set when the file
// cannot be opened as a package or a table cannot be read. keltcheck.exe reads
// through msi.dll (package_reader.cpp), keltcheck for Linux through libmsi
// (package_reader_libmsi.cpp); both read the same rows.
bool ReadPackage(const std::wstring& path, keltinst::core::PackageTables& tables, ReadFailure& failure);

}  // namespace keltcheck
