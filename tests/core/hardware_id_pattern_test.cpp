/*
 * Tests hardware ID matching in three layers: parsing an argument into a text and the place of its
 * first wildcard, matching that pattern against one ID, and matching it against a list split from
 * a multi-string value. Tables fix the rules for markers, anchored ends, several stars and letter
 * case. A random run then compares the matcher with a slow recursive one that is simple enough to
 * check by eye.
 */
#include "core/hardware_id_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using keltinst::core::HardwareIdPattern;
using keltinst::core::MatchHardwareId;
using keltinst::core::MatchIdList;
using keltinst::core::ParseHardwareIdPattern;
using keltinst::core::SplitIdList;

// Cuts each wide character down to a char, which is good enough for failure messages; the
// comparisons use the wide text.
std::string Narrow(std::wstring_view text)
{
    return std::string(text.begin(), text.end());
}

struct ParseCase {
    const wchar_t* argument;
    const wchar_t* text;
    // An index into the text after the markers are dropped, not into the argument: @@*X becomes
    // @*X with its star at 1.
    int wildcard;  // -1: none
};

TEST(ParseHardwareIdPattern, DropsMarkersAndFindsFirstStar)
{
    // A leading apostrophe makes the stars literal, so the position stays unset even where the
    // text holds one.
    const ParseCase cases[] = {
        {L"*KELTFLT", L"*KELTFLT", 0},
        {L"@*KELTFLT", L"*KELTFLT", 0},
        {L"ROOT\\*FLT*", L"ROOT\\*FLT*", 5},
        {L"'*KELTFLT", L"*KELTFLT", -1},
        {L"@'ROOT\\*X", L"ROOT\\*X", -1},
        {L"'@*X", L"@*X", -1},        // the at sign counts only before the apostrophe
        {L"@@*X", L"@*X", 1},         // one at sign is dropped, not two
        {L"ROOT\\KELT", L"ROOT\\KELT", -1},
        {L"", L"", -1},
        {L"@", L"", -1},
        {L"'", L"", -1},
        {L"*", L"*", 0},
    };
    for (const ParseCase& c : cases) {
        const HardwareIdPattern pattern = ParseHardwareIdPattern(c.argument);
        EXPECT_EQ(pattern.text, c.text) << Narrow(c.argument);
        // An unset position differs from position 0, which *KELTFLT has.
        if (c.wildcard < 0)
            EXPECT_FALSE(pattern.wildcardPosition) << Narrow(c.argument);
        else
            EXPECT_EQ(pattern.wildcardPosition, static_cast<std::size_t>(c.wildcard)) << Narrow(c.argument);
    }
}

struct MatchCase {
    const wchar_t* pattern;
    const wchar_t* id;
    bool matches;
};

TEST(MatchHardwareId, FollowsTheWildcardRules)
{
    // Text before the first star must begin the ID and text after the last star must end it. In
    // AMIMIDB the attempt at the first M fails after MI, and the search must go on to the MID at
    // index 3. For *AB*AB the ID AB is used up by the first part, which leaves nothing for the
    // second.
    const MatchCase cases[] = {
        // A star and a name: the name ends the ID, in any letter case.
        {L"*KELTFLT", L"ROOT\\KELTFLT", true},
        {L"*KELTFLT", L"root\\keltflt", true},
        {L"*keltflt", L"ROOT\\KeltFlt", true},
        {L"*KELTFLT", L"*KELTFLT", true},
        {L"*KELTFLT", L"KELTFLT", true},
        {L"*KELTFLT", L"ROOT\\KELTFLT2", false},
        {L"*KELTFLT", L"ELTFLT", false},
        // Enumerator, star, name: both ends anchored.
        {L"ROOT\\*FLT", L"ROOT\\KELTFLT", true},
        {L"root\\*flt", L"ROOT\\KELTFLT", true},
        {L"ROOT\\*FLT", L"PCI\\KELTFLT", false},
        {L"ROOT\\*FLT", L"ROOT\\FLTX", false},
        {L"ROOT\\*FLT", L"ROOT\\", false},
        {L"ROOT\\*", L"ROOT", false},
        {L"ROOT\\*", L"ROOT\\", true},
        // Two stars around a middle part, also after a partial first occurrence.
        {L"ROOT\\*KELTMID*", L"ROOT\\KELTMXX_KELTMID_7", true},
        {L"*MID*", L"AMIMIDB", true},
        {L"*MID*", L"AMIMDB", false},
        {L"*MID*", L"MID", true},
        {L"*MID*END", L"XMIDYEND", true},
        {L"*MID*END", L"XMIDEND", true},
        {L"*MID*END", L"XMIDND", false},
        {L"*AB*AB", L"AB", false},   // the two parts may not overlap
        {L"*AB*AB", L"ABAB", true},
        {L"A**B", L"AXB", true},
        // Only letters fold; other characters match only themselves.
        {L"*\\_1", L"X\\_1", true},
        {L"*[", L"X{", false},
        {L"*\u00e4", L"X\u00c4", false},
        {L"*\u00e4", L"X\u00e4", true},
        // Without a wildcard: equality over the whole ID.
        {L"ROOT\\KELT", L"root\\kelt", true},
        {L"ROOT\\KELT", L"ROOT\\KELT0", false},
        {L"ROOT\\KELT", L"ROOT\\KEL", false},
        {L"'*KELTFLT", L"*keltflt", true},
        {L"'*KELTFLT", L"ROOT\\KELTFLT", false},
        // A lone star matches any ID.
        {L"*", L"MONITOR\\Default_Monitor", true},
        {L"*", L"", true},
        {L"**", L"A", true},
    };
    for (const MatchCase& c : cases) {
        // The ID comes first in the call, although the rows list the pattern first.
        EXPECT_EQ(MatchHardwareId(c.id, ParseHardwareIdPattern(c.pattern)), c.matches)
            << Narrow(c.pattern) << " against " << Narrow(c.id);
    }
}

TEST(MatchIdList, TakesAnyIdOfTheListAndNothingFromAnEmptyOne)
{
    // Only the second ID ends in the wanted name, and in another letter case, so the search must
    // go past the first.
    const std::wstring_view ids[] = {L"ROOT\\OTHER", L"KELT\\COMPAT_KELTFLT"};
    EXPECT_TRUE(MatchIdList(ids, ParseHardwareIdPattern(L"*keltflt")));
    EXPECT_FALSE(MatchIdList(ids, ParseHardwareIdPattern(L"*KELTNONE")));
    // A lone star matches even an empty ID, but an empty list has no ID to offer and stays without
    // a match.
    EXPECT_FALSE(MatchIdList({}, ParseHardwareIdPattern(L"*")));
    const std::wstring_view lone[] = {L"anything"};
    EXPECT_TRUE(MatchIdList(lone, ParseHardwareIdPattern(L"*")));
}

TEST(SplitIdList, StopsAtTheFirstEmptyStringAndAtTheCapacity)
{
    // Nine characters with the literal's own zero. The empty string after BC ends the list, so D
    // is never reached.
    const wchar_t value[] = L"A\0BC\0\0D\0";
    const auto ids = SplitIdList(value, sizeof value / sizeof value[0]);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], L"A");
    EXPECT_EQ(ids[1], L"BC");

    // No zero follows XY; the capacity of 2 alone ends the string, which is still returned.
    const wchar_t unterminated[] = {L'X', L'Y'};
    const auto cut = SplitIdList(unterminated, 2);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0], L"XY");
    EXPECT_TRUE(SplitIdList(nullptr, 4).empty());
    // The first string is already empty, so the list ends before it has an entry.
    EXPECT_TRUE(SplitIdList(L"", 1).empty());
}

// A plain recursive matcher of star patterns with letter folding: the reference
// the first-occurrence walk must agree with.
bool ReferenceMatch(std::wstring_view id, std::wstring_view pattern)
{
    // Moves a to z up by 32 and leaves the rest alone, so a letter outside ASCII matches only its
    // own case.
    const auto fold = [](wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; };
    // Once the pattern is used up the ID must be too; this anchors the end.
    if (pattern.empty())
        return id.empty();
    if (pattern.front() == L'*') {
        // The star may swallow nothing (skip 0) or the whole rest (skip equal to the size), hence
        // the <= in the condition.
        for (std::size_t skip = 0; skip <= id.size(); ++skip) {
            if (ReferenceMatch(id.substr(skip), pattern.substr(1)))
                return true;
        }
        return false;
    }
    return !id.empty() && fold(id.front()) == fold(pattern.front()) && ReferenceMatch(id.substr(1), pattern.substr(1));
}

TEST(MatchHardwareId, AgreesWithAReferenceMatcherOnRandomInput)
{
    // A fixed seed keeps the run repeatable.
    std::mt19937 random(20261222);
    // Neither marker character is in the alphabet, so parsing drops nothing and the reference can
    // work on the raw pattern. Both cases of a and b exercise the folding.
    const wchar_t alphabet[] = {L'a', L'B', L'b', L'A', L'*', L'\\', L'_'};
    const auto randomText = [&](std::size_t maxLength, bool stars) {
        // Lengths run from 0 to maxLength. They must stay small, because the reference tries each
        // split at each star.
        std::wstring text(random() % (maxLength + 1), L'a');
        for (wchar_t& c : text) {
            // Draws again while a star comes up in a text that may not hold one.
            do {
                c = alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
            } while (!stars && c == L'*');
        }
        return text;
    };
    for (int round = 0; round < 200000; ++round) {
        const std::wstring pattern = randomText(7, true);
        // Even rounds allow stars in the ID, where a star is an ordinary character that only a
        // wildcard can match here.
        const std::wstring id = randomText(9, round % 2 == 0);
        const HardwareIdPattern parsed = ParseHardwareIdPattern(pattern);
        // With no wildcard the pattern must equal the whole ID, which the length comparison spells
        // out.
        const bool expected = parsed.wildcardPosition ? ReferenceMatch(id, pattern)
                                                      : (id.size() == pattern.size() && ReferenceMatch(id, pattern));
        ASSERT_EQ(MatchHardwareId(id, parsed), expected) << Narrow(pattern) << " against " << Narrow(id);
    }
}

}  // namespace
