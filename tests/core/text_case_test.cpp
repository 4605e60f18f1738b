/*
 * Checks upper-casing of single characters and strings, and the comparison and search that ignore
 * case. The character table sets the rule that a non-ASCII character never turns into an ASCII
 * letter, so a lookalike cannot match a plain name.
 */
#include "core/text_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using keltinst::core::ContainsIgnoringCase;
using keltinst::core::EqualsIgnoringCase;
using keltinst::core::UpperCased;
using keltinst::core::UpperCaseOrdinal;

TEST(UpperCaseOrdinal, MapsLettersOfEveryScriptButNeverIntoAsciiFromOutside)
{
    const std::pair<wchar_t, wchar_t> cases[] = {
        {L'a', L'A'},           {L'z', L'Z'},           {L'A', L'A'},           {L'0', L'0'},
        {L'`', L'`'},           {L'{', L'{'},           {L'\x00E4', L'\x00C4'}, {L'\x00FF', L'\x0178'},
        {L'\x0101', L'\x0100'}, {L'\x0100', L'\x0100'}, {L'\x0103', L'\x0102'}, {L'\x03B1', L'\x0391'},
        {L'\x0436', L'\x0416'}, {L'\xFF41', L'\xFF21'},
        {L'\x0131', L'\x0131'},  // dotless i would become I
        {L'\x017F', L'\x017F'},  // long s would become S
        {L'\x00DF', L'\x00DF'},  // sharp s has no single-character uppercase
    };
    // The casts make a failure print character codes, which stay readable where a console could
    // not show the letters.
    for (const auto& [c, upper] : cases)
        EXPECT_EQ(static_cast<unsigned>(UpperCaseOrdinal(c)), static_cast<unsigned>(upper)) << static_cast<unsigned>(c);
}

TEST(EqualsIgnoringCase, ComparesLengthAndEveryCharacter)
{
    EXPECT_TRUE(EqualsIgnoringCase(L"KeltFlt", L"kELTfLT"));
    EXPECT_TRUE(EqualsIgnoringCase(L"", L""));
    // The literals are split after \x00DF because a hex escape takes in all hex digits that
    // follow, and e is one. The sharp s matches itself, while the last letter differs in case.
    EXPECT_TRUE(EqualsIgnoringCase(L"Stra\x00DF" L"e\x00C4", L"STRA\x00DF" L"E\x00E4"));
    EXPECT_FALSE(EqualsIgnoringCase(L"keltflt", L"keltflt2"));
    EXPECT_FALSE(EqualsIgnoringCase(L"keltflt", L"keltfla"));
    // The underscore is 0x5F, so a comparison that merely ignored bit 0x20 would take it for 0x7F.
    EXPECT_FALSE(EqualsIgnoringCase(L"kelt_flt", L"kelt\x7F" L"flt"));  // 0x20 apart, as letters are
    EXPECT_FALSE(EqualsIgnoringCase(L"KELTFLT", L"kelt\x0131lt"));
}

TEST(ContainsIgnoringCase, FindsTheWordAnywhere)
{
    EXPECT_TRUE(ContainsIgnoringCase(L"HKLM,x,upperfilters,0,k", L"UpperFilter"));
    EXPECT_TRUE(ContainsIgnoringCase(L"UPPERFILTER", L"UpperFilter"));
    // An empty word is found in any text, so a caller that needs a real match must rule it out
    // first.
    EXPECT_TRUE(ContainsIgnoringCase(L"x", L""));
    EXPECT_FALSE(ContainsIgnoringCase(L"UpperFilte", L"UpperFilter"));
    EXPECT_FALSE(ContainsIgnoringCase(L"", L"HKLM"));
    EXPECT_EQ(UpperCased(L"keltflt.sys"), L"KELTFLT.SYS");
}

}  // namespace
