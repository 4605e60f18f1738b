#include "frame/log_file.h"

#include "core/log_format.h"
#include "frame/bounded_format.h"

#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <new>

namespace installer {

namespace {

constexpr int kMessageCapacity = 1000000;
// Room before the message for the line's head (prefix, tag and blank), and after
// it for CR LF: a line is made in the message buffer, without taking memory.
constexpr std::size_t kHeadChars = 128;
constexpr std::size_t kLineBufferChars = kHeadChars + kMessageCapacity + 2;
constexpr DWORD kModulePathChars = 261;

// The host process's executable path; empty when it cannot be read.
std::wstring ReadHostExecutablePath()
{
    wchar_t path[kModulePathChars] = {};
    if (GetModuleFileNameExW(GetCurrentProcess(), nullptr, path, kModulePathChars) == 0)
        return std::wstring();
    path[kModulePathChars - 1] = L'\0';
    return std::wstring(path);
}

// The file and product version of the executable's root version block.
bool ReadFixedVersion(const std::wstring& path, VS_FIXEDFILEINFO& fixed)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return false;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
    if (!data || !GetFileVersionInfoW(path.c_str(), 0, size, data.get()))
        return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.get(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    fixed = *info;
    return true;
}

class LockGuard {
public:
    explicit LockGuard(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    ~LockGuard() { LeaveCriticalSection(&lock_); }

private:
    CRITICAL_SECTION& lock_;
};

class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) noexcept : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK& lock_;
};

std::atomic<CLogFile*> instance{nullptr};
SRWLOCK instanceLock = SRWLOCK_INIT;

void DestroyInstance()
{
    delete instance.exchange(nullptr);
}

}  // namespace

CLogFile::CLogFile()
{
    InitializeCriticalSection(&lock_);
}

CLogFile::~CLogFile()
{
    {
        LockGuard guard(lock_);
        CloseLocked();
    }
    DeleteCriticalSection(&lock_);
}

bool CLogFile::IsOpen() const noexcept
{
    LockGuard guard(lock_);
    return fileDescriptor_ != 0;
}

void CLogFile::Close()
{
    LockGuard guard(lock_);
    CloseLocked();
}

void CLogFile::CloseLocked()
{
    messageBuffer_.reset();
    messageCapacity_ = 0;
    if (fileDescriptor_ != 0) {
        _close(fileDescriptor_);
        fileDescriptor_ = 0;
    }
}

int CLogFile::Open(const std::wstring& path)
{
    LockGuard guard(lock_);
    CloseLocked();

    int descriptor = -1;
    const int error = _wsopen_s(&descriptor, path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY,
                                _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error != 0 || descriptor < 0)
        return error != 0 ? error : EBADF;

    // Descriptor 0 is this class's "closed": a process without standard input
    // can be handed it, so move the file to another descriptor.
    if (descriptor == 0) {
        const int moved = _dup(descriptor);
        _close(descriptor);
        if (moved <= 0)
            return EMFILE;
        descriptor = moved;
    }

    // The file is written in binary mode: the runtime's UTF-16 text mode would
    // store every CR LF as CR CR LF. The byte-order mark goes only into an empty file.
    if (_filelengthi64(descriptor) == 0) {
        static const unsigned char byteOrderMark[2] = {0xFF, 0xFE};
        _write(descriptor, byteOrderMark, sizeof byteOrderMark);
    }
    fileDescriptor_ = descriptor;

    // Without the buffer the file stays usable: lines then carry no message.
    messageBuffer_ = AllocateWideBuffer(kLineBufferChars);
    messageCapacity_ = messageBuffer_ ? kMessageCapacity : 0;
    return 0;
}

int CLogFile::OpenWithHeader(const std::wstring& path, const std::vector<std::wstring>& header,
                             bool onlyWhenClosed)
{
    // The critical section is re-entered by Open and by each line.
    LockGuard guard(lock_);
    if (onlyWhenClosed && fileDescriptor_ != 0)
        return 0;
    const int result = Open(path);
    const DWORD threadId = GetCurrentThreadId();
    for (const std::wstring& line : header)
        WriteText(nullptr, 0, threadId, line.c_str());
    return fileDescriptor_ != 0 ? 0 : result;
}

void CLogFile::WriteLine(const char* sourceFile, int lineNumber, DWORD threadId, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    WriteFormatted(sourceFile, lineNumber, threadId, format, arguments);
    va_end(arguments);
}

void CLogFile::WriteLineV(const char* sourceFile, int lineNumber, DWORD threadId, const wchar_t* format,
                          va_list arguments)
{
    WriteFormatted(sourceFile, lineNumber, threadId, format, arguments);
}

void CLogFile::WriteText(const char* sourceFile, int lineNumber, DWORD threadId, const wchar_t* text)
{
    WriteLine(sourceFile, lineNumber, threadId, L"%ls", text != nullptr ? text : L"");
}

void CLogFile::WriteFormatted(const char* sourceFile, int lineNumber, DWORD threadId, const wchar_t* format,
                              va_list arguments)
{
    const DWORD lastError = GetLastError();
    LockGuard guard(lock_);
    if (fileDescriptor_ == 0)
        return;

    // The message goes into the buffer behind the room for the head.
    wchar_t* const message = messageBuffer_ ? messageBuffer_.get() + kHeadChars : nullptr;
    lastMessageLength_ = 0;
    if (message != nullptr) {
        // A message longer than capacity - 1 characters gives -1 and is left out.
        lastMessageLength_ = FormatIntoV(message, static_cast<std::size_t>(messageCapacity_), format, arguments);
    }

    GetLocalTime(&timeOfLastLine_);
    const keltinst::core::LocalTime time{timeOfLastLine_.wYear, timeOfLastLine_.wMonth,
                                         timeOfLastLine_.wDay, timeOfLastLine_.wHour,
                                         timeOfLastLine_.wMinute, timeOfLastLine_.wSecond};
    wchar_t head[kHeadChars + 2];
    std::size_t headLength =
        keltinst::core::FormatLineHead(time, threadId, sourceFile, lineNumber, head, kHeadChars);

    // Head, blank and message end to end in the buffer, or, without a message,
    // the head alone; then CR LF.
    const wchar_t* line = head;
    std::size_t length = headLength;
    if (message != nullptr && lastMessageLength_ > 0) {
        head[headLength++] = L' ';
        wchar_t* const start = message - headLength;
        wmemcpy(start, head, headLength);
        line = start;
        length = headLength + static_cast<std::size_t>(lastMessageLength_);
        message[lastMessageLength_] = L'\r';
        message[lastMessageLength_ + 1] = L'\n';
    } else {
        head[headLength] = L'\r';
        head[headLength + 1] = L'\n';
    }
    length += 2;

    lastWriteResult_ = _write(fileDescriptor_, line, static_cast<unsigned>(length * sizeof(wchar_t)));
    _commit(fileDescriptor_);
    SetLastError(lastError);
}

CLogFile* TryGetLogFile() noexcept
{
    CLogFile* existing = instance.load(std::memory_order_acquire);
    if (existing != nullptr)
        return existing;

    // The lock is released on every path: a creation that fails leaves no later
    // caller waiting for it, and the next call tries again.
    const ExclusiveLock guard(instanceLock);
    existing = instance.load(std::memory_order_relaxed);
    if (existing == nullptr) {
        existing = new (std::nothrow) CLogFile();
        if (existing == nullptr)
            return nullptr;
        instance.store(existing, std::memory_order_release);
        // The module's exit processing runs when the DLL is unloaded.
        std::atexit(DestroyInstance);
    }
    return existing;
}

CLogFile& GetLogFile()
{
    CLogFile* const log = TryGetLogFile();
    if (log == nullptr)
        throw std::bad_alloc();
    return *log;
}

namespace {

// The log path and the header's lines, read before the file's lock is taken;
// no path when the executable's path cannot be read.
struct LogHeader {
    std::wstring path;
    std::vector<std::wstring> lines;
};

LogHeader ReadLogHeader()
{
    LogHeader header;
    const std::wstring executable = ReadHostExecutablePath();
    if (executable.empty())
        return header;
    header.path = keltinst::core::LogPathFromModulePath(executable);

    // Read afresh: the log path was formed from a copy cut after the name's first dot.
    const std::wstring headerPath = ReadHostExecutablePath();
    if (!headerPath.empty()) {
        header.lines.push_back(headerPath);
        VS_FIXEDFILEINFO fixed{};
        if (ReadFixedVersion(headerPath, fixed)) {
            header.lines.push_back(keltinst::core::FormatVersionLine(
                {fixed.dwFileVersionMS, fixed.dwFileVersionLS}, {fixed.dwProductVersionMS, fixed.dwProductVersionLS}));
        }
    }

    MEMORYSTATUSEX memory{};
    // The structure's size as a number: the same on every build of this module.
    static_assert(sizeof(MEMORYSTATUSEX) == 64);
    memory.dwLength = 64;
    if (GlobalMemoryStatusEx(&memory)) {
        header.lines.push_back(keltinst::core::FormatCountLine(L"physical memory: ", memory.ullTotalPhys));
        header.lines.push_back(keltinst::core::FormatCountLine(L"physical memory available: ", memory.ullAvailPhys));
        header.lines.push_back(keltinst::core::FormatCountLine(L"virtual memory: ", memory.ullTotalVirtual));
        header.lines.push_back(keltinst::core::FormatCountLine(L"virtual memory available: ", memory.ullAvailVirtual));
    }
    return header;
}

}  // namespace

int WriteLogHeader(CLogFile& log)
{
    const LogHeader header = ReadLogHeader();
    if (header.path.empty()) {
        log.Close();
        return ERROR_INVALID_PARAMETER;
    }
    return log.OpenWithHeader(header.path, header.lines, false);
}

int WriteLogHeaderIfClosed(CLogFile& log)
{
    if (log.IsOpen())
        return 0;
    const LogHeader header = ReadLogHeader();
    if (header.path.empty())
        return ERROR_INVALID_PARAMETER;
    return log.OpenWithHeader(header.path, header.lines, true);
}

}  // namespace installer
