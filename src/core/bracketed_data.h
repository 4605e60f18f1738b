// Splitting of deferred-action data: one or two fields, each between "<" and ">".
#pragma once

#include <cstdint>
#include <string_view>

namespace keltinst::core {

// Copies the first bracketed field of data into first (at most firstCapacity - 1
// characters, terminated) and, when second is not null, the next one into second.
// Returns 1 when every field asked for was found, else 0. Nothing is unescaped:
// a field ends at its first ">", a "<" inside it is an ordinary character.
int SplitBracketedPair(std::wstring_view data, wchar_t* first, std::uint32_t firstCapacity,
                       wchar_t* second, std::uint32_t secondCapacity);

// Copies at most capacity - 1 characters of text into target and terminates it.
// A capacity of 0 leaves target untouched.
void CopyTruncated(std::wstring_view text, wchar_t* target, std::uint32_t capacity);

}  // namespace keltinst::core
