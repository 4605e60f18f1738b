// The module's own UTF-16LE log file beside the host executable, used when a
// setup program that is not Windows Installer calls the host entry points.
#pragma once

#include "frame/buffers.h"

#include <windows.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace installer {

class CLogFile {
public:
    CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;
    virtual ~CLogFile();

    bool IsOpen() const noexcept;

    // One line: prefix, the source tag when sourceFile is not null, a space and the
    // message formatted from format (wide printf rules), CR LF. Nothing while closed.
    void WriteLine(const char* sourceFile, int lineNumber, DWORD threadId, const wchar_t* format, ...);

    // WriteLine with its arguments in a va_list.
    void WriteLineV(const char* sourceFile, int lineNumber, DWORD threadId, const wchar_t* format,
                    va_list arguments);

    // The same for text that is already complete: it is never used as a format.
    void WriteText(const char* sourceFile, int lineNumber, DWORD threadId, const wchar_t* text);

    // Closes the file if open, then opens path for appending (byte-order mark on an
    // empty file). Returns 0 or the C runtime's error number.
    int Open(const std::wstring& path);

    // Open, then each header line as untagged text, all under the lock; with
    // onlyWhenClosed nothing happens to a file that is open, so that of threads
    // that find it closed together only the first opens it and writes the header.
    // Returns 0 when the file is open afterwards, else the error of the open.
    int OpenWithHeader(const std::wstring& path, const std::vector<std::wstring>& header, bool onlyWhenClosed);

    // Closes the file and releases the message buffer; later lines are dropped.
    void Close();

private:
    void CloseLocked();
    void WriteFormatted(const char* sourceFile, int lineNumber, DWORD threadId, const wchar_t* format,
                        va_list arguments);

    mutable CRITICAL_SECTION lock_;
    int fileDescriptor_ = 0;
    int lastWriteResult_ = 0;
    SYSTEMTIME timeOfLastLine_{};
    WideBuffer messageBuffer_;
    int messageCapacity_ = 0;
    int lastMessageLength_ = 0;
};

// The process's single instance, created closed on first use and destroyed when
// the module is unloaded. Throws std::bad_alloc when it cannot be created.
CLogFile& GetLogFile();

// The same, or null when the instance cannot be created; a later call tries again.
CLogFile* TryGetLogFile() noexcept;

// Reopens the instance's file at the host executable's path with the extension
// "log" and writes the header. Returns 0 when the file is open afterwards, else
// the error number of the failed open, or 87 when no path could be formed.
int WriteLogHeader(CLogFile& log);

// The same for a file that is closed, as one step under the file's lock: a file
// that is open (also when another thread opened it meanwhile) is left as it is.
int WriteLogHeaderIfClosed(CLogFile& log);

}  // namespace installer
