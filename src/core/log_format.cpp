#include "core/log_format.h"

#include <cstdio>

namespace keltinst::core {

std::wstring LogPathFromModulePath(std::wstring_view modulePath)
{
    std::wstring path(modulePath);
    bool separatorFound = false;
    std::size_t leftmostDot = std::wstring::npos;
    // The first character is never examined: the scan stops at the second one.
    for (std::size_t i = path.size(); i > 1; --i) {
        const wchar_t c = path[i - 1];
        if (c == L'\\') {
            separatorFound = true;
            break;
        }
        // The scan runs from the right, so each hit replaces the one before and the leftmost dot
        // of the file name remains.
        if (c == L'.')
            leftmostDot = i - 1;
    }
    // Without a backslash nothing is cut: setup.exe becomes setup.exe.log.
    if (separatorFound && leftmostDot != std::wstring::npos)
        path.resize(leftmostDot + 1);
    if (path.empty() || path.back() != L'.')
        path += L'.';
    path += L"log";
    return path;
}

namespace {

std::wstring Widen(const char* text)
{
    std::wstring wide;
    for (; *text != '\0'; ++text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

}  // namespace

std::wstring FormatLinePrefix(const LocalTime& time, std::uint32_t threadId)
{
    wchar_t text[64];
    return std::wstring(text, FormatLineHead(time, threadId, nullptr, 0, text, 64));
}

std::wstring FormatSourceTag(const char* sourceFile, int lineNumber)
{
    char number[16];
    // The longest int, -2147483648, takes 13 characters with its brackets, so 16 are enough.
    std::snprintf(number, sizeof number, "(%d)", lineNumber);
    return Widen(sourceFile) + Widen(number);
}

std::size_t FormatLineHead(const LocalTime& time, std::uint32_t threadId, const char* sourceFile, int lineNumber,
                           wchar_t* out, std::size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return 0;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%04d%02d%02d%02d%02d%02d] [%04x]", time.year, time.month, time.day,
                  time.hour, time.minute, time.second, static_cast<unsigned>(threadId));
    char number[16] = "";
    if (sourceFile != nullptr)
        std::snprintf(number, sizeof number, "(%d)", lineNumber);
    std::size_t length = 0;
    for (const char* part : {static_cast<const char*>(prefix), sourceFile != nullptr ? sourceFile : "",
                             static_cast<const char*>(number)}) {
        for (; *part != '\0' && length + 1 < capacity; ++part)
            out[length++] = static_cast<wchar_t>(static_cast<unsigned char>(*part));
    }
    out[length] = L'\0';
    return length;
}

std::wstring FormatVersionLine(FileVersion file, FileVersion product)
{
    char text[128];
    std::snprintf(text, sizeof text, "Version Information %u.%u.%u.%u %u.%u.%u.%u.",
                  file.mostSignificant >> 16, file.mostSignificant & 0xFFFF,
                  file.leastSignificant >> 16, file.leastSignificant & 0xFFFF,
                  product.mostSignificant >> 16, product.mostSignificant & 0xFFFF,
                  product.leastSignificant >> 16, product.leastSignificant & 0xFFFF);
    return Widen(text);
}

std::wstring FormatCountLine(std::wstring_view label, std::uint64_t value)
{
    char number[32];
    // The cast matches the argument to %llu on platforms where the 64-bit type is unsigned long.
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(value));
    return std::wstring(label) + Widen(number);
}

}  // namespace keltinst::core
