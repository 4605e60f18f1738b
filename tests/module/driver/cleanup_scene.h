// A filter driver's traces for the cleanup to remove: a fixture system root with
// the driver's binary in system32\drivers, filter lists under a registry key of
// the test's own, and INF files that name them.
#pragma once

#include "common/test_files.h"

#include <windows.h>

#include <string>
#include <vector>

namespace kelttest {

// Value data as the registry holds it: text with embedded zeros.
using RegistryData = std::wstring;

class CleanupScene {
public:
    CleanupScene();
    CleanupScene(const CleanupScene&) = delete;
    CleanupScene& operator=(const CleanupScene&) = delete;
    ~CleanupScene();

    // The scene's key below HKLM, for INF lines: SYSTEM\KeltTest\Cleanup<n>\<sub>.
    std::wstring KeyPath(const std::wstring& subkey) const;

    // Stores a value of exactly data (no terminator added), REG_MULTI_SZ unless
    // another type is given.
    void SetList(const std::wstring& subkey, const std::wstring& name, const RegistryData& data,
                 DWORD type = REG_MULTI_SZ);
    // The value's data, or "<missing>".
    RegistryData List(const std::wstring& subkey, const std::wstring& name) const;
    // The value's type, or REG_NONE when it cannot be read.
    DWORD ListType(const std::wstring& subkey, const std::wstring& name) const;

    // The driver's binary in the fixture drivers directory.
    std::wstring BinaryPath(const std::wstring& name = L"keltflt.sys") const;
    void PlaceBinary(const std::wstring& name = L"keltflt.sys");
    std::wstring Root() const { return root_.Path(); }

    // Writes text as 8-bit bytes (each character one byte) into the scene's folder.
    std::wstring WriteInf(const std::wstring& name, const std::wstring& text) const;
    // Writes raw bytes.
    std::wstring WriteInfBytes(const std::wstring& name, const std::string& bytes) const;

    // A filter driver INF with CR LF line ends: one ServiceBinary line for
    // keltflt.sys and filter lines for Class\UpperFilters and Device\LowerFilters.
    std::wstring StandardInfText(const std::wstring& lineEnd = L"\r\n") const;

private:
    TempDirectory root_;
    std::wstring keyPath_;
    std::wstring savedSystemRoot_;
};

}  // namespace kelttest
