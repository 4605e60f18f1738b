// Pure pieces of the installed-product query: the server path as registered, and
// the paths into a version resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace keltinst::core {

// A server path that starts with a double quote loses its first and its last
// character, whatever that is (a path with an argument after its closing quote
// keeps the quote and loses the argument's last character); one of one or two
// characters becomes empty. Any other path stays as it is.
std::wstring StripServerPathQuotes(std::wstring_view path);

// "\StringFileInfo\%04x%04x\%s" of a translation's language, code page and a value name.
std::wstring VersionStringSubBlock(std::uint16_t language, std::uint16_t codePage, std::wstring_view valueName);

// The translation table: pairs of 16-bit language and code page, 4 bytes a pair;
// a trailing partial pair does not count.
inline constexpr std::size_t kTranslationPairBytes = 4;
constexpr std::size_t TranslationPairCount(std::size_t tableBytes)
{
    return tableBytes / kTranslationPairBytes;
}

// Put between the values of successive translations.
inline constexpr std::wstring_view kTranslationSeparator = L" / ";

}  // namespace keltinst::core
