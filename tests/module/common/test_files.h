// Files and folders for module tests.
#pragma once

#include <string>
#include <vector>

namespace kelttest {

// A new empty folder under %TEMP%, removed with its content on destruction.
class TempDirectory {
public:
    TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory();

    const std::wstring& Path() const { return path_; }
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// Removes a folder with everything in it (read-only files too).
void RemoveTree(const std::wstring& path);

std::vector<unsigned char> ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);

// The running test executable's full path and its folder (with no trailing "\").
std::wstring ExecutablePath();
std::wstring ExecutableDirectory();

// A Unix path from the environment (KELT_BIN, KELT_SOURCE) as a Windows path (Z:\...).
std::wstring EnvironmentPath(const wchar_t* name);

// 8-bit text: each character below 0x100 as that byte, any other as "?". For
// the ASCII and 8-bit files tests write and for gtest messages.
std::string Narrow(const std::wstring& text);

// UTF-16LE bytes as text (no byte-order mark handling).
std::wstring DecodeUtf16(const std::vector<unsigned char>& bytes, std::size_t offset = 0);

}  // namespace kelttest
