/*
 * Checks that spaces, tabs, carriage returns and line feeds are removed from both ends of a text
 * and kept inside it.
 */
#include "core/text_trim.h"

#include <gtest/gtest.h>

namespace {

using keltinst::core::TrimWhitespace;

struct TrimCase {
    const wchar_t* text;
    const wchar_t* trimmed;
};

class TrimWhitespaceTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimWhitespaceTest, RemovesBlanksAtBothEnds)
{
    EXPECT_EQ(TrimWhitespace(GetParam().text), GetParam().trimmed);
}

// Trimming stops at the first character that is not one of the four blanks: in the vertical tab
// row the inner spaces stay too, because the tab and the form feed shield them. A text of blanks
// alone becomes empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrimWhitespaceTest,
    testing::Values(TrimCase{L"", L""}, TrimCase{L" \t\r\n", L""}, TrimCase{L"x", L"x"},
                    TrimCase{L"  8080\r\n", L"8080"},
                    TrimCase{L" \tC:\\Program Files\\Backup Jobs \r\n", L"C:\\Program Files\\Backup Jobs"},
                    TrimCase{L"a \t\r\nb", L"a \t\r\nb"}, TrimCase{L"\r\n\r\na", L"a"}, TrimCase{L"a\n\n", L"a"},
                    // Vertical tab, form feed and no-break space are not blanks here.
                    TrimCase{L"\v a \f", L"\v a \f"}, TrimCase{L"\u00a0a\u00a0", L"\u00a0a\u00a0"}));

}  // namespace
