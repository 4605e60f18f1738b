// Registry view selection and value text of the registry key helper, as plain
// arithmetic over the platform's numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keltinst::core {

inline constexpr std::uint32_t kKeyWow64_64Key = 0x0100;
inline constexpr std::uint32_t kKeyWow64_32Key = 0x0200;

// View selectors of the helper's operations; any other value means the default view.
inline constexpr int kDefaultRegistryView = 0;
inline constexpr int kRegistryView32 = 1;
inline constexpr int kRegistryView64 = 2;

// Native 64-bit processor architectures: IA64 (6), ALPHA64 (7), AMD64 (9).
// MSIL (8) lies between them and is not one.
constexpr bool IsNative64BitArchitecture(std::uint16_t architecture)
{
    return architecture == 6 || architecture == 7 || architecture == 9;
}

// IA32_ON_WIN64 (10): a 32-bit view of a 64-bit system.
constexpr bool IsIa32OnWin64Architecture(std::uint16_t architecture)
{
    return architecture == 10;
}

// The access mask with the view flag of selector added; on a system that is not
// 64-bit no flag is added.
constexpr std::uint32_t AddRegistryViewFlag(std::uint32_t access, int view, bool windows64)
{
    if (!windows64)
        return access;
    if (view == kRegistryView32)
        return access | kKeyWow64_32Key;
    if (view == kRegistryView64)
        return access | kKeyWow64_64Key;
    return access;
}

// Characters of the text of a REG_DWORD value, "0x" and eight digits, with the
// terminator.
inline constexpr std::size_t kDwordTextChars = 11;

// Writes "0x%08X" of value into text when capacity (in characters) holds it with
// its terminator and returns true; otherwise leaves text empty (when capacity is
// not 0) and returns false.
bool FormatRegistryDword(std::uint32_t value, wchar_t* text, std::size_t capacity);

}  // namespace keltinst::core
