/*
 * Checks how a service name is derived from a hardware ID: the text after the first star, or the
 * whole ID when it has none, with blanks trimmed at both ends. An ID that yields no name gives an
 * empty string.
 */
#include "core/service_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using keltinst::core::ServiceNameFromHardwareId;

struct NameCase {
    std::wstring hardwareId;
    std::wstring serviceName;
};

class ServiceNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ServiceNameTest, DerivesName)
{
    EXPECT_EQ(ServiceNameFromHardwareId(GetParam().hardwareId), GetParam().serviceName);
}

// The last row shows that the limit of 255 applies to the whole ID, not just to the name: the euro
// sign stands before the star and would be cut off, yet the result is empty. Without a star a
// backslash does not split, so ROOT\kfilter stays whole.
INSTANTIATE_TEST_SUITE_P(
    HardwareIds, ServiceNameTest,
    testing::Values(NameCase{L"*kfilter", L"kfilter"},
                    NameCase{L"ROOT\\*kfilter", L"kfilter"},
                    // Only the first star splits; later ones belong to the name.
                    NameCase{L"ROOT\\*k*filter", L"k*filter"},
                    NameCase{L"kfilter", L"kfilter"},
                    NameCase{L"ROOT\\kfilter", L"ROOT\\kfilter"},
                    NameCase{L"*  kfilter \t\r\n", L"kfilter"},
                    NameCase{L" \t*kfilter", L"kfilter"},
                    NameCase{L"*k filter", L"k filter"},
                    NameCase{L"", L""},
                    NameCase{L"*", L""},
                    NameCase{L"ROOT\\*", L""},
                    NameCase{L"* \t ", L""},
                    // Latin-1 survives the 8-bit copy; anything above 255 empties it.
                    NameCase{L"*k\u00e9filter", L"k\u00e9filter"},
                    NameCase{L"*k\u00fffilter", L"k\u00fffilter"},
                    NameCase{L"*k\u0100filter", L""},
                    NameCase{L"\u20ac*kfilter", L""}));

}  // namespace
