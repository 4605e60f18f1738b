// The module's one bounded formatter: every formatted text is cut to its buffer.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace installer {

// Formats into buffer (capacity characters) with the platform's wide printf rules
// (%ls for wide, %hs for narrow strings); the text always ends inside the buffer.
// Returns the characters written, or -1 when the text was cut to capacity - 1
// characters (or capacity is 0, or there is no buffer or format).
int FormatIntoV(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list arguments) noexcept;
int FormatInto(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) noexcept;

}  // namespace installer
