/*
 * Formats a DWORD as fixed-width hexadecimal text, refusing a short buffer rather than truncating.
 */
#include "core/registry_view.h"

namespace keltinst::core {

bool FormatRegistryDword(std::uint32_t value, wchar_t* text, std::size_t capacity)
{
    if (text == nullptr || capacity == 0)
        return false;
    if (capacity < kDwordTextChars) {
        text[0] = L'\0';
        return false;
    }
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    text[0] = L'0';
    text[1] = L'x';
    // Highest digit first, shifting by 28 down to 0: 0x1A gives "0000001A".
    for (int i = 0; i < 8; ++i)
        text[2 + i] = kDigits[(value >> (28 - 4 * i)) & 0x0F];
    text[10] = L'\0';
    return true;
}

}  // namespace keltinst::core
