/*
 * Strips a quoted server path by position and builds the text path to one version-resource value;
 * both are pure string functions.
 */
#include "core/oem_info.h"

namespace keltinst::core {

std::wstring StripServerPathQuotes(std::wstring_view path)
{
    if (path.empty() || path.front() != L'"')
        return std::wstring(path);
    if (path.size() <= 2)
        return std::wstring();
    return std::wstring(path.substr(1, path.size() - 2));
}

std::wstring VersionStringSubBlock(std::uint16_t language, std::uint16_t codePage, std::wstring_view valueName)
{
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring path = L"\\StringFileInfo\\";
    for (const std::uint16_t number : {language, codePage}) {
        // Shifts of 12, 8, 4 and 0 write the highest digit first and keep leading zeros: 0x0409
        // gives 0409.
        for (int shift = 12; shift >= 0; shift -= 4)
            path += kDigits[(number >> shift) & 0x0F];
    }
    path += L'\\';
    path += valueName;
    return path;
}

}  // namespace keltinst::core
