// The programs keltconform starts: the setup host, the loopback server, the
// shell's desktop, and itself for a step of the installer engine. Each runs
// in a job object of its own that ends it, and whatever it starts, when the
// job's handle closes: at the latest when keltconform ends, also when
// keltconform is ended from outside.
#pragma once

#include "win32/handles.h"

#include <string>

namespace keltconform {

// A command-line argument in the form CommandLineToArgvW reads back.
std::wstring QuoteArgument(const std::wstring& argument);

struct ChildProcess {
    keltinst::win32::UniqueKernelHandle process;
    keltinst::win32::UniqueKernelHandle job;
    DWORD threadId = 0;  // of its first thread
};

// Starts program (empty: the first word of commandLine) with the creation
// flags in folder (empty: keltconform's own), in a job of its own, and hands
// both back. 0, or the error of the start.
DWORD StartChild(const std::wstring& program, std::wstring commandLine, const std::wstring& folder, DWORD flags,
                 ChildProcess& child);

// The machine's desktop program, which must outlive keltconform: started
// without a job. 0, or the error of the start.
DWORD StartShell(std::wstring commandLine);

// Waits up to milliseconds for the child to end and gives its exit code;
// false when it still runs then, and the child and all it started are ended.
bool WaitChild(ChildProcess& child, DWORD milliseconds, DWORD& exitCode);

}  // namespace keltconform
