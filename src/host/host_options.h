// The command line of kelthost.exe:
//   kelthost [--property NAME=VALUE]... [--data TEXT] ExportName [arg1 arg2]
// Options may stand anywhere; "--null" as an argument passes a null string.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelthost {

struct HostOptions {
    std::wstring exportName;
    std::vector<std::optional<std::wstring>> arguments;  // nullopt: "--null"
    std::vector<std::pair<std::wstring, std::wstring>> properties;
    std::optional<std::wstring> data;  // the deferred-action data, when given
};

// Fills options from argv (without the program name); on a malformed command line
// returns false and sets error.
bool ParseHostOptions(int argc, const wchar_t* const* argv, HostOptions& options, std::wstring& error);

// Whether the export is a host entry point (its name ends in "Func"); the others
// are custom actions.
bool IsHostEntryPoint(const std::wstring& exportName);

}  // namespace kelthost
