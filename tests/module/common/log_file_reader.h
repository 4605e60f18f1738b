// Reading the module's diagnostic log file: UTF-16LE after a byte-order mark,
// lines ending in CR LF, each "[time stamp] [thread ID]" followed by a source tag
// with its line number (".\InstallFunctions(42) ") and the message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelttest {

// The file's lines exactly as written, each with its CR LF (a last line without
// one as it stands); none when the file is missing or lacks the byte-order mark.
std::vector<std::wstring> ReadLogFileLines(const std::wstring& path);

// The lines without CR LF, time stamp and thread ID, and without the source
// line number after a tag (".\InstallFunctions inf file: ..."); header lines
// start with a blank.
std::vector<std::wstring> ReadDiagnosticLog(const std::wstring& path);

// The messages of the lines with the source tag (".\InstallFunctions"), in order.
std::vector<std::wstring> LogFileMessages(const std::wstring& path, std::wstring_view tag);

// The log file that the host entry points write beside the running executable.
std::wstring ExecutableLogPath();

}  // namespace kelttest
