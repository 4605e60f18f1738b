/*
 * Formats wide text into a caller's buffer and cuts what does not fit; FormatInto only gathers its
 * arguments for FormatIntoV, which does the work.
 */
#include "frame/bounded_format.h"

#include <cstdio>

namespace installer {

int FormatIntoV(wchar_t* buffer, std::size_t capacity, const wchar_t* format, va_list arguments) noexcept
{
    if (buffer == nullptr || capacity == 0)
        return -1;
    // Comes before the format check, so a null format leaves an empty text.
    buffer[0] = L'\0';
    if (format == nullptr)
        return -1;
    // _TRUNCATE keeps capacity - 1 characters of a text that does not fit.
    const int written = _vsnwprintf_s(buffer, capacity, _TRUNCATE, format, arguments);
    buffer[capacity - 1] = L'\0';
    return written;
}

int FormatInto(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    const int written = FormatIntoV(buffer, capacity, format, arguments);
    va_end(arguments);
    return written;
}

}  // namespace installer
