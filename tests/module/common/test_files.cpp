/*
 * Wraps the Win32 calls that tests need for scratch folders, whole-file reads and writes, program
 * paths and text conversion. Failures are not thrown: they show as an empty value or false, or are
 * passed over during removal, so callers check what they get. A TempDirectory owns the folder it
 * created and hands it to RemoveTree at the end.
 */
#include "common/test_files.h"

#include "common/test_handles.h"

#include <windows.h>


namespace kelttest {

void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW entry;
    const UniqueFind find(FindFirstFileW((path + L"\\*").c_str(), &entry));
    if (find) {
        do {
            const std::wstring name = entry.cFileName;
            // Following ".." would carry the deletion into the parent folder, and "." would
            // recurse without end.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                // DeleteFileW refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find.get(), &entry));
    }
    // Must come last, since RemoveDirectoryW takes only an empty folder; one file that could not
    // be deleted keeps its parents too.
    RemoveDirectoryW(path.c_str());
}

TempDirectory::TempDirectory()
{
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    // Shared by all objects in the process; together with the process ID it gives each folder its
    // own name.
    static unsigned counter = 0;
    for (;;) {
        wchar_t name[MAX_PATH];
        _snwprintf_s(name, MAX_PATH, _TRUNCATE, L"%lskelt%lu_%u", base, GetCurrentProcessId(), ++counter);
        if (CreateDirectoryW(name, nullptr)) {
            path_ = name;
            break;
        }
        // A folder left by an earlier process with the same ID just moves on to the next number.
        // Any other error ends the loop with path_ empty.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
}

TempDirectory::~TempDirectory()
{
    // With an empty path_, RemoveTree would search "\*", the root of the current drive.
    if (!path_.empty())
        RemoveTree(path_);
}

std::vector<unsigned char> ReadFileBytes(const std::wstring& path)
{
    std::vector<unsigned char> bytes;
    // Sharing read, write and delete lets a file be read while another handle still has it open
    // for writing.
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return bytes;
    unsigned char chunk[65536];
    DWORD read = 0;
    // A successful read of 0 bytes is the end of the file; a failure midway returns the bytes read
    // so far, with no sign of the error.
    while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.insert(bytes.end(), chunk, chunk + read);
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return ok && written == bytes.size();
}

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ExecutablePath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring ExecutableDirectory()
{
    const std::wstring path = ExecutablePath();
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring EnvironmentPath(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    if (GetEnvironmentVariableW(name, value, MAX_PATH) == 0)
        return std::wstring();
    std::wstring path = value;
    // Wine maps drive Z: to the Unix root by default, so "/src/kelt" becomes "Z:\src\kelt"; a
    // value without a leading "/" is returned as it is.
    if (!path.empty() && path[0] == L'/') {
        for (wchar_t& c : path)
            if (c == L'/')
                c = L'\\';
        path = L"Z:" + path;
    }
    return path;
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text)
        narrow += c < 0x100 ? static_cast<char>(c) : '?';
    return narrow;
}

std::wstring DecodeUtf16(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    std::wstring text;
    // Low byte first: 0x41 0x00 gives "A". An odd last byte is dropped.
    for (std::size_t i = offset; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

}  // namespace kelttest
