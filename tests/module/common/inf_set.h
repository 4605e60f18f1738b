// INF sets made from the templates in tests/fixtures/driver_infs, and the
// services their INFs install from the test service executable: shared by the
// driver tests and the setup host's tests.
#pragma once

#include <windows.h>

#include "common/service_state.h"
#include "common/test_files.h"

#include <string>

namespace kelttest {

// A copy of the INF templates in a folder of its own, with a tag unique to it and
// a copy of the test service executable named after the service. Removes the
// registry key and the target folder its INFs write to.
class InfSet {
public:
    InfSet();
    InfSet(const InfSet&) = delete;
    InfSet& operator=(const InfSet&) = delete;
    ~InfSet();

    const std::wstring& Tag() const { return tag_; }
    const std::wstring& ServiceName() const { return serviceName_; }
    std::wstring Inf(const std::wstring& name) const { return folder_.File(name); }
    const std::wstring& Folder() const { return folder_.Path(); }

    // HKLM\Software\KeltTest\<tag>
    std::wstring RegistryKey() const;
    // A string value under that key; "" when missing.
    std::wstring RegistryValue(const std::wstring& name) const;
    // C:\windows\kelttest\<tag>\<name>
    std::wstring TargetFile(const std::wstring& name) const;

private:
    TempDirectory folder_;
    std::wstring tag_;
    std::wstring serviceName_;
};

}  // namespace kelttest
