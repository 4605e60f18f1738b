#include "frame/installer_log.h"

#include "frame/bounded_format.h"
#include "frame/buffers.h"
#include "frame/handles.h"
#include "frame/log_file.h"
#include "frame/session.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>

namespace installer {

namespace {

constexpr const char* kSourceTag = ".\\installer";

// The largest capacity of a line formatted on the stack.
constexpr std::size_t kStackLineChars = 1024;

std::wstring FormatBoundedV(std::size_t capacity, const wchar_t* format, va_list arguments)
{
    if (capacity == 0 || format == nullptr)
        return std::wstring();
    const WideBuffer buffer = AllocateWideBuffer(capacity);
    if (!buffer)
        return std::wstring();
    FormatIntoV(buffer.get(), capacity, format, arguments);
    return std::wstring(buffer.get());
}

}  // namespace

std::wstring FormatBounded(std::size_t capacity, const wchar_t* format, ...)
{
    const DWORD lastError = GetLastError();
    va_list arguments;
    va_start(arguments, format);
    std::wstring text = FormatBoundedV(capacity, format, arguments);
    va_end(arguments);
    SetLastError(lastError);
    return text;
}

void WriteInstallerLogFormat(std::size_t capacity, const wchar_t* format, ...)
{
    const DWORD lastError = GetLastError();
    va_list arguments;
    va_start(arguments, format);
    // A line of the usual capacities is formatted on the stack: with the heap
    // exhausted it is still logged whole (without its last-error suffix).
    if (capacity <= kStackLineChars) {
        wchar_t line[kStackLineChars];
        line[0] = L'\0';
        if (capacity != 0)
            FormatIntoV(line, capacity, format, arguments);
        va_end(arguments);
        SetLastError(lastError);
        WriteInstallerLog(line);
        return;
    }
    const std::wstring text = FormatBoundedV(capacity, format, arguments);
    va_end(arguments);
    SetLastError(lastError);
    WriteInstallerLog(text.c_str());
}

void WriteInstallerLog(const wchar_t* text)
{
    const DWORD lastError = GetLastError();
    if (text == nullptr)
        text = L"";

    const std::size_t length = wcslen(text);
    // The 14 covers two parentheses and up to 10 digits (4294967295), with 2 to spare. For "abc"
    // and error 5 the capacity is 3 + 1 + 14 = 18 and the line becomes "abc(5)".
    const std::size_t capacity = length + 1 + (lastError != 0 ? 14 : 0);
    // If this allocation fails, the text is still written, only without its code.
    std::unique_ptr<wchar_t[]> line(new (std::nothrow) wchar_t[capacity]);
    const wchar_t* lineText = text;
    if (line) {
        wmemcpy(line.get(), text, length + 1);
        if (lastError != 0) {
            wchar_t code[12];
            FormatInto(code, 12, L"%lu", static_cast<unsigned long>(lastError));
            wcscat_s(line.get(), capacity, L"(");
            wcscat_s(line.get(), capacity, code);
            wcscat_s(line.get(), capacity, L")");
        }
        lineText = line.get();
    }

    const MSIHANDLE session = CurrentSession();
    CLogFile* const logFile = TryGetLogFile();
    if (session != 0) {
        const UniqueMsiHandle record(MsiCreateRecord(1));
        // Without a record the line is dropped from the log file too, because this return comes
        // before that write.
        if (!record)
            return;
        if (logFile != nullptr)
            logFile->WriteText(kSourceTag, __LINE__, GetCurrentThreadId(), lineText);
        MsiRecordSetStringW(record.get(), 1, lineText);
        MsiProcessMessage(session, INSTALLMESSAGE_INFO, record.get());
        return;
    }
    if (logFile != nullptr && logFile->IsOpen())
        logFile->WriteText(kSourceTag, __LINE__, GetCurrentThreadId(), lineText);
}

}  // namespace installer
