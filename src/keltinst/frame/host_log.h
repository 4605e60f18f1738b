// Lines of the host entry points, written to the diagnostic log file with the
// source tag ".\InstallFunctions".
#pragma once

#include <windows.h>

namespace installer {

// Opens the diagnostic log file (with its header) when it is not open yet; a
// file that cannot be opened stays closed.
void EnsureHostLogOpen() noexcept;

// One formatted line (wide printf rules) tagged with the caller's source line.
void WriteHostLine(int lineNumber, const wchar_t* format, ...);

// The text of a host argument for the log: "-" for a null argument.
inline const wchar_t* HostArgumentText(const wchar_t* argument)
{
    return argument != nullptr ? argument : L"-";
}

}  // namespace installer

// Writes a host line tagged with the source line of the statement.
#define KELT_HOST_LINE(...) ::installer::WriteHostLine(__LINE__, __VA_ARGS__)
