/*
 * Checks how a product version is unpacked from two 32-bit words, reduced to one comparable number
 * and tested against a range. The first test chains the splitting and the reduction, the next
 * looks at the four split parts, and the last takes the reduced numbers as plain input.
 */
#include "core/windows_version.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using keltinst::core::IsVersionInRange;
using keltinst::core::SplitProductVersion;
using keltinst::core::WindowsVersionNumber;

struct VersionCase {
    std::uint32_t mostSignificant;
    std::uint32_t leastSignificant;
    // Major times 100 plus minor: 6.1 gives 601 and 10.0 gives 1000. With all bits set it is 65535
    // * 100 + 65535 = 6619035, which shows that the sum is not cut to 16 bits.
    std::uint32_t number;
};

class WindowsVersionNumberTest : public testing::TestWithParam<VersionCase> {};

TEST_P(WindowsVersionNumberTest, IgnoresBuildAndRevision)
{
    EXPECT_EQ(WindowsVersionNumber(SplitProductVersion(GetParam().mostSignificant, GetParam().leastSignificant)),
              GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Versions, WindowsVersionNumberTest,
                         testing::Values(VersionCase{0x00060001, 0x1DB1604B, 601},   // 6.1.7601.24059
                                         VersionCase{0x00060003, 0x25800000, 603},   // 6.3.9600.0
                                         VersionCase{0x000A0000, 0x47BA0001, 1000},  // 10.0.18362.1
                                         VersionCase{0x000A0000, 0x65F40C5A, 1000},  // 10.0.26100.3162
                                         VersionCase{0x00000000, 0x00000000, 0},
                                         VersionCase{0xFFFFFFFF, 0xFFFFFFFF, 6619035}));

TEST(SplitProductVersion, TakesHighAndLowHalves)
{
    // The high half of each word comes first: 0x65F4 is build 26100 and 0x0C5A is revision 3162.
    const auto version = SplitProductVersion(0x000A0002, 0x65F40C5A);
    EXPECT_EQ(version.major, 10);
    EXPECT_EQ(version.minor, 2);
    EXPECT_EQ(version.build, 26100);
    EXPECT_EQ(version.revision, 3162);
}

// The bounds are signed but compared as unsigned, so -1 becomes 4294967295. As a minimum it shuts
// out 1000; as a maximum it sets no practical limit. A maximum of 0 is a real bound and does not
// mean "unlimited": 1000 fails against it, and only version 0 passes.
struct RangeCase {
    std::uint32_t version;
    std::int32_t minimum;
    std::int32_t maximum;
    bool inRange;
};

class IsVersionInRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(IsVersionInRangeTest, ComparesUnsignedWithInclusiveBounds)
{
    const RangeCase& c = GetParam();
    EXPECT_EQ(IsVersionInRange(c.version, c.minimum, c.maximum), c.inRange);
}

INSTANTIATE_TEST_SUITE_P(Ranges, IsVersionInRangeTest,
                         testing::Values(RangeCase{1000, 601, 1000, true}, RangeCase{1000, 601, 603, false},
                                         RangeCase{601, 601, 603, true}, RangeCase{603, 601, 603, true},
                                         RangeCase{600, 601, 603, false}, RangeCase{1000, 601, 0, false},
                                         RangeCase{1000, -1, 1000, false}, RangeCase{1000, 0, -1, true},
                                         RangeCase{0, 0, 0, true}));

}  // namespace
