// The programs keltconform starts: the setup host, the loopback server, the
// shell's desktop.
#pragma once

#include "win32/handles.h"

#include <string>

namespace keltconform {

// A command-line argument in the form CommandLineToArgvW reads back.
std::wstring QuoteArgument(const std::wstring& argument);

// Starts program (empty: the first word of commandLine) with the creation
// flags in folder (empty: keltconform's own), and hands back its process.
// 0, or the error of the start.
DWORD StartChild(const std::wstring& program, std::wstring commandLine, const std::wstring& folder, DWORD flags,
                 keltinst::win32::UniqueKernelHandle& process);

}  // namespace keltconform
