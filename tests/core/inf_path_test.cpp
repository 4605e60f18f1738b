/*
 * Checks that HasPathSeparator and FileNameOffset agree on where the file name starts, over one
 * table of paths run through a single parameterized test.
 */
#include "core/inf_path.h"

#include <gtest/gtest.h>

namespace {

using keltinst::core::FileNameOffset;
using keltinst::core::HasPathSeparator;

struct PathCase {
    const wchar_t* path;
    bool hasSeparator;
    // Index of the first character after the last backslash, slash or colon, 0 without one: in
    // C:\inf\driver.inf the last backslash is at 6, so 7. A path that ends in a separator gives
    // its length.
    std::size_t fileNameOffset;
};

class InfPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(InfPathTest, FindsFileNamePart)
{
    EXPECT_EQ(HasPathSeparator(GetParam().path), GetParam().hasSeparator);
    EXPECT_EQ(FileNameOffset(GetParam().path), GetParam().fileNameOffset);
}

INSTANTIATE_TEST_SUITE_P(Paths, InfPathTest,
                         testing::Values(PathCase{L"driver.inf", false, 0},
                                         PathCase{L"", false, 0},
                                         PathCase{L"C:\\inf\\driver.inf", true, 7},
                                         PathCase{L"C:driver.inf", true, 2},
                                         PathCase{L"sub/driver.inf", true, 4},
                                         PathCase{L"a\\b/c.inf", true, 4},
                                         PathCase{L"C:\\inf\\", true, 7}));

}  // namespace
