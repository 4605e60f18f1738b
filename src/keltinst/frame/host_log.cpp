#include "frame/host_log.h"

#include "frame/log_file.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

namespace installer {

namespace {
constexpr const char* kHostSourceTag = ".\\InstallFunctions";
constexpr std::size_t kHostLineChars = 1024;
}  // namespace

void EnsureHostLogOpen()
{
    CLogFile& log = GetLogFile();
    if (!log.IsOpen())
        WriteLogHeader(log);
}

void WriteHostLine(int lineNumber, const wchar_t* format, ...)
{
    const DWORD lastError = GetLastError();
    std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[kHostLineChars]);
    if (!text)
        return;
    va_list arguments;
    va_start(arguments, format);
    text[0] = L'\0';
    _vsnwprintf_s(text.get(), kHostLineChars, _TRUNCATE, format, arguments);
    va_end(arguments);
    GetLogFile().WriteText(kHostSourceTag, lineNumber, GetCurrentThreadId(), text.get());
    SetLastError(lastError);
}

}  // namespace installer
