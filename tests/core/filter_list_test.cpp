/*
 * Tests the round trip of a multi-string filter list: split the stored value into entries, remove
 * a name, join the rest for writing. Splitting keeps empty entries, while joining stops at the
 * first one, so what is written can be shorter than the removal alone explains. A fixed table
 * shows the exact values, and random values check the general shape.
 */
#include "core/filter_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using keltinst::core::JoinFilterEntries;
using keltinst::core::RemoveFilterName;
using keltinst::core::SplitFilterEntries;

using Entries = std::vector<std::wstring>;

// A value as the registry returns it: text with embedded zeros, of its full length.
Entries Split(std::wstring_view data)
{
    // Hands over the full length, since the zeros inside the value are data and must not end it.
    return SplitFilterEntries(data.data(), data.size());
}

TEST(SplitFilterEntries, TakesEveryTerminatedStringWithinTheSize)
{
    using namespace std::string_view_literals;
    // The view holds five characters, a, zero, b, zero, zero; the last zero ends an empty third
    // entry.
    EXPECT_EQ(Split(L"a\0b\0\0"sv), (Entries{L"a", L"b", L""}));
    EXPECT_EQ(Split(L"a\0\0b\0\0"sv), (Entries{L"a", L"", L"b", L""}));
    EXPECT_EQ(Split(L"a\0bc"sv), (Entries{L"a"}));  // no zero after bc
    EXPECT_EQ(Split(L"\0"sv), (Entries{L""}));
    EXPECT_EQ(Split(L""sv), Entries{});
    // A null pointer gives no entries even when the size claims three characters.
    EXPECT_EQ(SplitFilterEntries(nullptr, 3), Entries{});
}

struct EditCase {
    const char* label;
    std::wstring_view stored;
    const wchar_t* name;
    // The number of entries taken out; 0 tells a caller that the list did not change.
    std::size_t removed;
    std::wstring_view written;
};

TEST(FilterListEdit, RemovesMatchesInAnyLetterCaseAndStopsTheWriteAtTheFirstEmptyEntry)
{
    using namespace std::string_view_literals;
    // In "empty entry cuts the rest" the entries a, "", b, "" remain after the removal; the join
    // stops at the first empty one and b is lost. In "empty name" both empty entries go, so a and
    // b are written.
    const EditCase cases[] = {
        {"once among others", L"partmgr\0keltflt\0volsnap\0\0"sv, L"keltflt", 1, L"partmgr\0volsnap\0\0"sv},
        {"twice", L"keltflt\0a\0keltflt\0\0"sv, L"keltflt", 2, L"a\0\0"sv},
        {"alone", L"keltflt\0\0"sv, L"keltflt", 1, L"\0"sv},
        {"other letter case", L"KeltFlt\0a\0KELTFLT\0\0"sv, L"keltflt", 2, L"a\0\0"sv},
        {"longer name stays", L"keltflt2\0\0"sv, L"keltflt", 0, L"keltflt2\0\0"sv},
        {"one character differs", L"keltfla\0keltflt\0\0"sv, L"KELTFLT", 1, L"keltfla\0\0"sv},
        {"empty entry cuts the rest", L"a\0\0b\0keltflt\0\0"sv, L"keltflt", 1, L"a\0\0"sv},
        {"unterminated value", L"keltflt"sv, L"keltflt", 0, L"\0"sv},
        {"empty name removes empty entries", L"a\0\0b\0\0"sv, L"", 2, L"a\0b\0\0"sv},
    };
    for (const EditCase& c : cases) {
        Entries entries = Split(c.stored);
        EXPECT_EQ(RemoveFilterName(entries, c.name), c.removed) << c.label;
        EXPECT_EQ(JoinFilterEntries(entries), c.written) << c.label;
    }
}

// Random values: the written value is always double-terminated (or one zero),
// never longer than what was read plus one zero, and never holds the name.
TEST(FilterListEdit, KeepsItsShapeOnRandomValues)
{
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937 random(77);
    // Three characters suffice to make kf, near misses such as kkf, and runs of zeros come up
    // often.
    const wchar_t alphabet[] = {L'k', L'f', L'\0'};
    for (int round = 0; round < 50000; ++round) {
        std::wstring data(random() % 16, L'k');
        for (wchar_t& c : data)
            c = alphabet[random() % 3];
        Entries entries = Split(data);
        RemoveFilterName(entries, L"kf");
        const std::wstring written = JoinFilterEntries(entries);
        ASSERT_FALSE(written.empty());
        ASSERT_EQ(written.back(), L'\0');
        // The extra zero is needed when the value lacks the closing one: k and a zero are read, k
        // and two zeros are written.
        ASSERT_LE(written.size(), data.size() + 1);
        // A size of one is the lone zero of an empty list, which has no character before it to
        // check.
        if (written.size() > 1) {
            ASSERT_EQ(written[written.size() - 2], L'\0');
        }
        for (const std::wstring& entry : Split(written))
            ASSERT_NE(entry, L"kf");
    }
}

}  // namespace
