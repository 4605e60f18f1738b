// What a report records of the run that made it: the kit, the module under
// test, the engine and the Windows it ran on, the machine and the time.
#pragma once

#include "core/scenario.h"

#include <string>

namespace keltconform {

struct RunFacts {
    std::wstring kitVersion;
    std::wstring kitFiles;  // what the check of the kit's files against its SHA256SUMS found
    std::wstring modulePath;
    std::wstring moduleSha256;   // empty: the module could not be read
    std::wstring moduleVersion;  // empty: it has no file version
    std::wstring engine;         // "Windows Installer" or "Wine's installer engine"
    std::wstring engineVersion;  // Wine's version, or the file version of msi.dll
    std::wstring windowsBuild;   // "10.0.19045.3803": major, minor, build and the update's revision
    std::wstring hostname;
    std::wstring timestamp;  // UTC, "2027-01-03T16:25:01"
};

// The kit's version: keltconform's own, that of the module the kit ships.
const wchar_t* KitVersion();

// The file version of a PE file's version resource, "12.5.1.0"; empty when it
// has none.
std::wstring FileVersion(const std::wstring& path);
// The same of the product version.
std::wstring ProductVersion(const std::wstring& path);

RunFacts ReadRunFacts(const std::wstring& modulePath, keltinst::core::Engine engine);

}  // namespace keltconform
