/*
 * Checks how SplitBracketedPair cuts one or two "<...>" fields out of a text into caller-owned
 * buffers. The table run covers field positions and missing brackets with roomy buffers, and the
 * two plain tests cover short and zero capacities. A null second buffer asks for one field only.
 */
#include "core/bracketed_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using keltinst::core::SplitBracketedPair;

// The expected texts hold for failures too: SecondMissing returns 0, yet its first field has
// already been written as a.inf.
struct PairCase {
    // Becomes part of the test's name, for which googletest accepts letters, digits and
    // underscores but no blanks.
    const char* name;
    std::wstring data;
    bool wantSecond;
    int result;
    std::wstring first;
    std::wstring second;
};

class SplitBracketedPairTest : public testing::TestWithParam<PairCase> {};

TEST_P(SplitBracketedPairTest, SplitsFields)
{
    const PairCase& c = GetParam();
    wchar_t first[261];
    wchar_t second[261];
    // The # fill leaves no stray zeros behind, so a copied field compares equal only if the
    // function ends it itself.
    std::fill(std::begin(first), std::end(first), L'#');
    std::fill(std::begin(second), std::end(second), L'#');
    // A zero in front makes a buffer that the function never touches read as empty, which the
    // failing rows expect.
    second[0] = L'\0';
    first[0] = L'\0';

    EXPECT_EQ(SplitBracketedPair(c.data, first, 261, c.wantSecond ? second : nullptr, c.wantSecond ? 261 : 0),
              c.result);
    EXPECT_EQ(std::wstring(first), c.first);
    EXPECT_EQ(std::wstring(second), c.second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitBracketedPairTest,
    testing::Values(
        PairCase{"OnePathOneField", L"<C:\\drivers\\kelt.inf>", false, 1, L"C:\\drivers\\kelt.inf", L""},
        PairCase{"TwoFieldsAmidText", L"x<a.inf> y <*KELTDISK> z", true, 1, L"a.inf", L"*KELTDISK"},
        PairCase{"SecondMissing", L"<a.inf>", true, 0, L"a.inf", L""},
        PairCase{"SecondUnclosed", L"<a.inf><hw", true, 0, L"a.inf", L""},
        PairCase{"EmptyField", L"<>", false, 1, L"", L""},
        PairCase{"LessThanInsideField", L"<a<b>", false, 1, L"a<b", L""},
        PairCase{"NoOpening", L"a.inf>", false, 0, L"", L""},
        PairCase{"NoClosing", L"<a.inf", false, 0, L"", L""},
        PairCase{"Empty", L"", false, 0, L"", L""},
        PairCase{"ClosingBeforeOpening", L">x<abc", false, 1, L"abc", L""},
        // The second search starts at the first ">": it finds the "<" after it.
        PairCase{"ClosingBeforeOpeningTwoFields", L">x<abc>", true, 1, L"abc>", L"abc"},
        PairCase{"TextAfterSecondIgnored", L"<1><2><3>", true, 1, L"1", L"2"}),
    [](const testing::TestParamInfo<PairCase>& param) { return std::string(param.param.name); });

TEST(SplitBracketedPair, CutsFieldToCapacityLessOne)
{
    // Capacity counts the terminator: of 300 characters, 260 fit into 261 places.
    const std::wstring field(300, L'p');
    wchar_t first[261];
    ASSERT_EQ(SplitBracketedPair(L"<" + field + L">", first, 261, nullptr, 0), 1);
    EXPECT_EQ(std::wstring(first), field.substr(0, 260));

    wchar_t small[4];
    wchar_t second[3];
    // Each buffer is cut by its own capacity, 4 to abc and 3 to gh, and a cut still counts as
    // success.
    ASSERT_EQ(SplitBracketedPair(L"<abcdef><ghijk>", small, 4, second, 3), 1);
    EXPECT_EQ(std::wstring(small), L"abc");
    EXPECT_EQ(std::wstring(second), L"gh");
}

TEST(SplitBracketedPair, ZeroCapacityWritesNothing)
{
    // With capacity 0 there is no room even for a terminator, so the u must survive although the
    // result is 1.
    wchar_t untouched[2] = {L'u', L'\0'};
    EXPECT_EQ(SplitBracketedPair(L"<abc>", untouched, 0, nullptr, 0), 1);
    EXPECT_EQ(untouched[0], L'u');
}

}  // namespace
