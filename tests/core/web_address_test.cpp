/*
 * Checks the text helpers around a web request: joining an address with its parameters, shortening
 * text for a line, reading a status code, judging it and writing a Host header. Each works on
 * values passed in, so no connection is made. Reading and judging a status fit together:
 * unreadable text gives 0, and 0 is not an accepted status.
 */
#include "core/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace keltinst::core;

// Case names by position: the cases hold wide strings, which gtest cannot name.
template <typename Info>
std::string CaseName(const Info& info)
{
    // The name follows the row's position, so a row inserted in the middle renames those after it.
    return "Case" + std::to_string(info.index);
}

TEST(JoinAddressWithParameters, JoinsTheValuesAsTheyAre)
{
    EXPECT_EQ(JoinAddressWithParameters(L"http://example.test/reg", L"1031", L"12.5.1", L"full"),
              L"http://example.test/reg_1031_12.5.1_full");
    // No trimming, no encoding, no separators beyond the underscores.
    EXPECT_EQ(JoinAddressWithParameters(L"http://h/?a=1 ", L" 1031", L"12%5", L"&x"), L"http://h/?a=1 _ 1031_12%5_&x");
    // Empty parts keep their underscore, so the result has three separators whatever is missing
    // and the position of each value stays the same.
    EXPECT_EQ(JoinAddressWithParameters(L"", L"1031", L"12.5.1", L"full"), L"_1031_12.5.1_full");
    EXPECT_EQ(JoinAddressWithParameters(L"", L"", L"", L""), L"___");
}

struct ShortenCase {
    std::wstring text;
    std::size_t maxChars;
    std::wstring expected;
};

class ShortenForLineTest : public testing::TestWithParam<ShortenCase> {};

// Text that fits is unchanged. Longer text gives up three places to the dots: 7 characters with a
// limit of 6 keep 3 and add "...". At a limit of 3 or less only dots are left, as many as the
// limit allows.
TEST_P(ShortenForLineTest, KeepsWithinMaxChars)
{
    const ShortenCase& c = GetParam();
    const std::wstring shortened = ShortenForLine(c.text, c.maxChars);
    EXPECT_EQ(shortened, c.expected);
    EXPECT_LE(shortened.size(), c.maxChars);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortenForLineTest,
                         testing::Values(ShortenCase{L"abcdef", 6, L"abcdef"}, ShortenCase{L"abcdefg", 6, L"abc..."},
                                         ShortenCase{L"", 0, L""}, ShortenCase{L"abcdef", 4, L"a..."},
                                         ShortenCase{L"abcdef", 3, L"..."}, ShortenCase{L"abcdef", 1, L"."},
                                         ShortenCase{L"abcdef", 0, L""}),
                         CaseName<testing::TestParamInfo<ShortenCase>>);

// A value of 0 means that no number could be read: no leading digit, a sign, or more than 32 bits
// hold. 4294967295 still fits, and one more gives 0 instead of wrapping around.
struct StatusCase {
    std::wstring text;
    unsigned value;
};

class ParseHttpStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(ParseHttpStatusTest, TakesTheLeadingDecimal)
{
    EXPECT_EQ(ParseHttpStatus(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseHttpStatusTest,
                         testing::Values(StatusCase{L"200", 200}, StatusCase{L"0302", 302}, StatusCase{L"404 x", 404},
                                         StatusCase{L"", 0}, StatusCase{L"OK", 0}, StatusCase{L"-200", 0},
                                         StatusCase{L"4294967295", 4294967295u},
                                         StatusCase{L"4294967296", 0}, StatusCase{L"99999999999999999999999", 0}),
                         CaseName<testing::TestParamInfo<StatusCase>>);

TEST(IsAcceptedHttpStatus, AcceptsExactlyFourCodes)
{
    // Starting at 0 includes the value that a failed parse returns; running through all codes
    // below 1000 also shows that other 2xx and 3xx codes, such as 204 and 301, are refused.
    for (unsigned status = 0; status < 1000; ++status) {
        const bool expected = status == 200 || status == 206 || status == 302 || status == 303;
        EXPECT_EQ(IsAcceptedHttpStatus(status), expected) << status;
    }
}

TEST(HostHeader, IsOneHeaderLine)
{
    // The line break is part of the result, so a caller must not add another: an empty line would
    // end the header block.
    EXPECT_EQ(HostHeader(L"127.0.0.1"), L"Host: 127.0.0.1\r\n");
    EXPECT_EQ(HostHeader(L""), L"Host: \r\n");
}

}  // namespace
