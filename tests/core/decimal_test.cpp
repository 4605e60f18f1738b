/*
 * Pins ParseDecimalLong to the behaviour of wcstol in base 10 with a 32-bit result. One table runs
 * through white space, signs, trailing text and overflow, and a separate test covers a view that
 * ends in the middle of a number.
 */
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using keltinst::core::ParseDecimalLong;

struct DecimalCase {
    const wchar_t* text;
    std::int32_t value;
};

class ParseDecimalLongTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimalLongTest, ConvertsLikeWcstol)
{
    EXPECT_EQ(ParseDecimalLong(GetParam().text), GetParam().value);
}

// Values out of range stop at these limits instead of wrapping: 2147483648 gives kMax and
// -2147483649 gives kMin.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Parsing stops at the first character that does not fit, so 0x1F gives the 0 before the x, and a
// sign without a digit right after it gives 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDecimalLongTest,
    testing::Values(DecimalCase{L"601", 601}, DecimalCase{L"", 0}, DecimalCase{L"abc", 0},
                    DecimalCase{L"  8080\r\n", 8080}, DecimalCase{L"\t\v\f\r\n 42", 42},
                    DecimalCase{L"8080abc", 8080}, DecimalCase{L"80 80", 80}, DecimalCase{L"-1", -1},
                    DecimalCase{L"+17", 17}, DecimalCase{L"-", 0}, DecimalCase{L"+", 0}, DecimalCase{L"- 5", 0},
                    DecimalCase{L"--5", 0}, DecimalCase{L"0x1F", 0}, DecimalCase{L"007", 7},
                    DecimalCase{L"2147483647", kMax}, DecimalCase{L"2147483648", kMax},
                    DecimalCase{L"99999999999999999999999", kMax}, DecimalCase{L"-2147483648", kMin},
                    DecimalCase{L"-2147483649", kMin}, DecimalCase{L"-99999999999999999999999", kMin},
                    // Only ASCII digits and the C locale's white space count.
                    DecimalCase{L"\u00a012", 0}, DecimalCase{L"\uff11\uff12", 0}));

TEST(ParseDecimalLong, StopsAtTheViewsEnd)
{
    // The digits 45 still follow the view in memory; a parser that ran on to the terminating zero
    // would return 12345.
    const std::wstring text = L"12345";
    EXPECT_EQ(ParseDecimalLong(std::wstring_view(text).substr(0, 3)), 123);
}

}  // namespace
