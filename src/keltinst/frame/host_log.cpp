#include "frame/host_log.h"

#include "frame/log_file.h"

#include <cstdarg>

namespace installer {

namespace {
constexpr const char* kHostSourceTag = ".\\InstallFunctions";
}  // namespace

void EnsureHostLogOpen() noexcept
{
    // A header that cannot be read for want of memory leaves the file closed, as
    // a failed open does: the entry point goes on, its lines dropped.
    try {
        CLogFile* const log = TryGetLogFile();
        if (log != nullptr)
            WriteLogHeaderIfClosed(*log);
    } catch (...) {
    }
}

void WriteHostLine(int lineNumber, const wchar_t* format, ...)
{
    // The log file formats the line itself, whole up to its own message limit.
    CLogFile* const log = TryGetLogFile();
    if (log == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    log->WriteLineV(kHostSourceTag, lineNumber, GetCurrentThreadId(), format, arguments);
    va_end(arguments);
}

}  // namespace installer
