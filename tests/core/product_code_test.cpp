/*
 * Checks PackProductCode against a table of product codes, complete, cut short and irregular, with
 * one parameterized test that compares the packed text exactly.
 */
#include "core/product_code.h"

#include <gtest/gtest.h>

namespace {

using keltinst::core::PackProductCode;

struct PackCase {
    std::wstring productCode;
    std::wstring packed;
};

class PackProductCodeTest : public testing::TestWithParam<PackCase> {};

TEST_P(PackProductCodeTest, Packs)
{
    EXPECT_EQ(PackProductCode(GetParam().productCode), GetParam().packed);
}

// Position 0 is skipped. The pieces of 8, 4 and 4 characters are reversed (12345678 gives
// 87654321), and in the last two pieces neighbours swap (1234 gives 2143). A character without a
// partner stays: a final "f" gives F. Without the opening brace everything shifts by one, so the
// first piece takes in a dash.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackProductCodeTest,
    testing::Values(
        PackCase{L"{12345678-9abc-def0-1234-56789abcdef0}", L"87654321CBA90FED21436587A9CBED0F"},
        PackCase{L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}", L"87654321CBA90FED21436587A9CBED0F"},
        // Characters after position 36 belong to no piece.
        PackCase{L"{12345678-9abc-def0-1234-56789abcdef0", L"87654321CBA90FED21436587A9CBED0F"},
        PackCase{L"{12345678-9abc-def0-1234-56789abcdef0}trailing", L"87654321CBA90FED21436587A9CBED0F"},
        PackCase{L"{12345678-9abc-def0-1234-56789abcdef", L"87654321CBA90FED21436587A9CBEDF"},
        PackCase{L"{12345678-9abc-def0-1234-56789abcde", L"87654321CBA90FED21436587A9CBED"},
        // Positions are taken as they come, whatever stands there.
        PackCase{L"12345678-9abc-def0-1234-56789abcdef0", L"-8765432-CBA-0FE32-47698BADCFE0"},
        PackCase{L"{1", L"1"},
        PackCase{L"", L""},
        // Only a-z change case.
        PackCase{L"{abcdefgh-\u00e9\u00e9\u00e9\u00e9-0000-0000-000000000000}",
                 L"HGFEDCBA\u00e9\u00e9\u00e9\u00e900000000000000000000"}));

}  // namespace
