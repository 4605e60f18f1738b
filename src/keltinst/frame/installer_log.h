// Lines for the installer log (and the diagnostic log file while it is open).
#pragma once

#include <cstddef>
#include <string>

namespace installer {

// Writes text as one line; a last-error code other than 0 is appended as "(code)".
// A null text counts as empty. The text is never used as a format.
void WriteInstallerLog(const wchar_t* text);

// Formats into a buffer of capacity characters (a longer line is cut to
// capacity - 1), with the platform's wide printf rules: use %ls for wide and %hs
// for narrow strings. Keeps the thread's last-error code as it was.
std::wstring FormatBounded(std::size_t capacity, const wchar_t* format, ...);

// FormatBounded, then WriteInstallerLog: the line reports the last error that
// was current when it was asked for.
void WriteInstallerLogFormat(std::size_t capacity, const wchar_t* format, ...);

// The capacity of the formatted lines of most actions.
inline constexpr std::size_t kLineChars = 512;

}  // namespace installer
