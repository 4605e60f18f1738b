/*
 * Narrows a hardware ID to bytes, cuts it after the first star, trims it and widens it back.
 */
#include "core/service_name.h"

#include <cstdint>
#include <string>

namespace keltinst::core {

std::wstring ServiceNameFromHardwareId(std::wstring_view hardwareId)
{
    std::string narrow;
    narrow.reserve(hardwareId.size());
    for (const wchar_t c : hardwareId) {
        // Tested before the cast, which would silently drop the high bits.
        if (static_cast<std::uint32_t>(c) > 0xFF)
            return std::wstring();
        narrow += static_cast<char>(static_cast<unsigned char>(c));
    }

    std::string_view name(narrow);
    if (const std::size_t star = name.find('*'); star != std::string_view::npos)
        name.remove_prefix(star + 1);

    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = name.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::wstring();
    name = name.substr(first, name.find_last_not_of(blanks) - first + 1);

    std::wstring wide;
    wide.reserve(name.size());
    // Going through unsigned char keeps 0xE9 as 0x00E9; a signed char would be extended to 0xFFE9.
    for (const char c : name)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

}  // namespace keltinst::core
