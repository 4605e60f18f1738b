/*
 * Cuts a text to the span from its first to its last non-blank character, copied into a new
 * string.
 */
#include "core/text_trim.h"

namespace keltinst::core {

std::wstring TrimWhitespace(std::wstring_view text)
{
    constexpr std::wstring_view blanks = L" \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring_view::npos)
        return std::wstring();
    // Cannot fail, since first was found.
    const std::size_t last = text.find_last_not_of(blanks);
    return std::wstring(text.substr(first, last - first + 1));
}

}  // namespace keltinst::core
