/*
 * Turns decimal text into a 32-bit number in one pass from left to right, with one position
 * carried through white space, sign and digits. There is no error result: text that is malformed
 * or too large still yields a number.
 */
#include "core/decimal.h"

#include <cstddef>
#include <limits>

namespace keltinst::core {

namespace {

bool IsConversionSpace(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

}  // namespace

std::int32_t ParseDecimalLong(std::wstring_view text)
{
    std::size_t position = 0;
    while (position < text.size() && IsConversionSpace(text[position]))
        ++position;

    bool negative = false;
    if (position < text.size() && (text[position] == L'+' || text[position] == L'-')) {
        negative = text[position] == L'-';
        ++position;
    }

    // Accumulated as a magnitude; past the limit of its sign it saturates.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    std::uint64_t magnitude = 0;
    for (; position < text.size() && text[position] >= L'0' && text[position] <= L'9'; ++position) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[position] - L'0');
        // Checked after each digit, so the 64-bit magnitude cannot overflow however long the text
        // is. 2147483648 saturates without a sign but passes with a minus.
        if (magnitude > limit)
            return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    }
    // Negated in 64 bits because 2147483648 does not fit a positive 32-bit value.
    const auto value = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace keltinst::core
