// Text forms of the diagnostic log file: its path and the parts of each line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace keltinst::core {

struct LocalTime {
    int year, month, day, hour, minute, second;
};

// The executable's path cut directly after the first "." of its file-name part,
// then "log": C:\Setup\my.setup.exe gives C:\Setup\my.log; C:\Setup\setup gives
// C:\Setup\setup.log.
std::wstring LogPathFromModulePath(std::wstring_view modulePath);

// "[YYYYMMDDhhmmss] [tttt]": thread ID in lower-case hex, at least four digits.
std::wstring FormatLinePrefix(const LocalTime& time, std::uint32_t threadId);

// "{sourceFile}({line})", the narrow source name widened byte by byte.
std::wstring FormatSourceTag(const char* sourceFile, int lineNumber);

// The prefix followed by the source tag when sourceFile is not null, into out
// without taking memory: at most capacity - 1 characters and a terminator.
// Returns the characters written.
std::size_t FormatLineHead(const LocalTime& time, std::uint32_t threadId, const char* sourceFile, int lineNumber,
                           wchar_t* out, std::size_t capacity);

struct FileVersion {
    std::uint32_t mostSignificant;
    std::uint32_t leastSignificant;
};

// "Version Information 5.1.2.0 5.1.2.0."
std::wstring FormatVersionLine(FileVersion file, FileVersion product);

// label followed by the number in plain decimal.
std::wstring FormatCountLine(std::wstring_view label, std::uint64_t value);

}  // namespace keltinst::core
