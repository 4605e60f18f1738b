/*
 * Checks the UTF-8 and wide-string conversions with tables of cases. Well-formed text must survive
 * both directions, while malformed input is converted one way only, because U+FFFD no longer tells
 * which bytes it replaced.
 */
#include "core/text_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using keltinst::core::Utf8FromWide;
using keltinst::core::WideFromUtf8;

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

// Valid text both ways: ASCII, two-, three- and four-byte forms, the edges.
TEST(TextUtf8, ValidTextRoundTrips)
{
    // The literal is split before "e" because a hex escape takes every hex digit that follows, so
    // \x9Fe would be read as one escape.
    const Utf8Case cases[] = {
        {"empty", "", L""},
        {"ascii", "MsiInstall.Rollback", L"MsiInstall.Rollback"},
        {"two bytes", "Gr\xC3\xBC\xC3\x9F" "e", L"Gr\u00FC\u00DFe"},
        {"three bytes", "\xE2\x82\xAC 5", L"\u20AC 5"},
        {"four bytes", "\xF0\x9F\x98\x80!", L"\U0001F600!"},
        {"largest scalar", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"last before surrogates", "\xED\x9F\xBF", L"\uD7FF"},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(c.wide, WideFromUtf8(c.utf8)) << c.name;
        EXPECT_EQ(c.utf8, Utf8FromWide(c.wide)) << c.name;
    }
}

// Each byte that starts no valid sequence is one U+FFFD; what follows is kept.
TEST(TextUtf8, InvalidBytesBecomeReplacements)
{
    // Replacements count bytes, not sequences: E2 82 at the end gives two, although it is a
    // correct start of a three-byte form. The NUL row passes its length, since a plain literal
    // would stop at "a".
    const Utf8Case cases[] = {
        {"stray continuation", "a\x80" "b", L"a\uFFFD" L"b"},
        {"cut at the end", "ab\xE2\x82", L"ab\uFFFD\uFFFD"},
        {"cut by ascii", "\xE2" "ab", L"\uFFFD" L"ab"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"overlong three", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"nul kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Utf8Case& c : cases)
        EXPECT_EQ(c.wide, WideFromUtf8(c.utf8)) << c.name;
}

TEST(TextUtf8, LoneSurrogateBecomesReplacement)
{
    std::wstring lone(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ("\xEF\xBF\xBD", Utf8FromWide(lone));
    // The unit after the lone surrogate must survive, not be swallowed as its second half.
    lone += L"x";
    EXPECT_EQ("\xEF\xBF\xBDx", Utf8FromWide(lone));
}

}  // namespace
