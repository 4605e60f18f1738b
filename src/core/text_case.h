// Letter case without a locale: ordinal comparison after the simple uppercase
// mapping of each character, as names of services, registry values and INF
// strings are compared.
#pragma once

#include <string>
#include <string_view>

namespace keltinst::core {

// The simple uppercase of c within the Basic Multilingual Plane (Unicode 14);
// other characters, and mappings from a non-ASCII letter into ASCII (dotless i,
// long s), stay as they are.
wchar_t UpperCaseOrdinal(wchar_t c) noexcept;

// a and b are equal character by character after UpperCaseOrdinal.
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) noexcept;

// text holds word, compared as by EqualsIgnoringCase. Time is the text's length
// times the word's: meant for the short key words of an INF.
bool ContainsIgnoringCase(std::wstring_view text, std::wstring_view word) noexcept;

// text with UpperCaseOrdinal applied to every character.
std::wstring UpperCased(std::wstring_view text);

}  // namespace keltinst::core
