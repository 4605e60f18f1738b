// The web actions in the built keltinst.dll, each under its name at its ordinal.
#include "common/test_files.h"
#include "common/test_handles.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct ExportCase {
    const char* name;
    WORD ordinal;
};

TEST(WebExports, AreAtTheirOrdinals)
{
    const std::wstring path = kelttest::EnvironmentPath(L"KELT_BIN") + L"\\keltinst.dll";
    const kelttest::UniqueModule module(LoadLibraryW(path.c_str()));
    ASSERT_TRUE(module) << GetLastError();
    for (const ExportCase& c : {ExportCase{"MsiCheckHttpConnection", 19}, ExportCase{"MsiStartNonElevatedBrowser", 20},
                                ExportCase{"MsiStartNonElevatedBrowserWithParameter", 21}}) {
        const FARPROC byName = GetProcAddress(module.get(), c.name);
        // MAKEINTRESOURCEA puts the number in the low word of the name pointer, which makes
        // GetProcAddress look up by ordinal: 19 must give the same address as
        // "MsiCheckHttpConnection".
        const FARPROC byOrdinal = GetProcAddress(module.get(), MAKEINTRESOURCEA(c.ordinal));
        // Needed beside the comparison below, since two failed lookups are both null and would
        // compare equal.
        EXPECT_NE(byName, nullptr) << c.name;
        EXPECT_EQ(byName, byOrdinal) << c.name << " @" << c.ordinal;
    }
}

}  // namespace
