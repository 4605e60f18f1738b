#include "frame/host_log.h"

#include "frame/log_file.h"

#include <cstdarg>

namespace installer {

namespace {
constexpr const char* kHostSourceTag = ".\\InstallFunctions";
}  // namespace

void EnsureHostLogOpen()
{
    CLogFile* const log = TryGetLogFile();
    if (log != nullptr)
        WriteLogHeaderIfClosed(*log);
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
