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
    CLogFile* const log = TryGetLogFile();
    if (log != nullptr && !log->IsOpen())
        WriteLogHeader(*log);
}

void WriteHostLine(int lineNumber, const wchar_t* format, ...)
{
    const DWORD lastError = GetLastError();
    CLogFile* const log = TryGetLogFile();
    std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[kHostLineChars]);
    if (log == nullptr || !text)
        return;
    va_list arguments;
    va_start(arguments, format);
    text[0] = L'\0';
    _vsnwprintf_s(text.get(), kHostLineChars, _TRUNCATE, format, arguments);
    va_end(arguments);
    log->WriteText(kHostSourceTag, lineNumber, GetCurrentThreadId(), text.get());
    SetLastError(lastError);
}

}  // namespace installer
