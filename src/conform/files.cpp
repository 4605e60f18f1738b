/*
 * Reads, writes, lists and deletes files and folder trees for the rest of the program. Text goes
 * through the byte functions: ReadTextFile decodes what ReadFileBytes loads, and WriteUtf8File
 * encodes for WriteFileBytes, which replaces the target by a move. The tree functions recurse and
 * do not enter a folder that is a reparse point. ParentFolder gives the upward steps that
 * MissingFolders counts and RemoveEmptyFolders undoes.
 */
#include "files.h"

#include "digest.h"

#include "win32/handles.h"

#include <bcrypt.h>

#include <algorithm>

namespace keltconform {

using keltinst::win32::UniqueFile;
using keltinst::win32::UniqueFind;

namespace {

// Calls itself for each subfolder: folder is the full path to search, relative the same place as
// seen from the starting folder, so a.txt in sub is added as "sub\a.txt". The start has depth 0; a
// folder at depth 17 fails the whole listing. On failure names keeps what was added so far.
bool ListFiles(const std::wstring& folder, const std::wstring& relative, int depth, std::vector<std::wstring>& names)
{
    if (depth > 16)
        return false;
    WIN32_FIND_DATAW found = {};
    UniqueFind find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        // A folder that is a reparse point is listed as an entry but not entered: it could lead
        // outside the tree or back into it.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            if (!ListFiles(folder + L"\\" + name, path, depth + 1, names))
                return false;
            continue;
        }
        if (names.size() >= kMaxListedFiles)
            return false;
        names.push_back(path);
    } while (FindNextFileW(find.get(), &found));
    // FindNextFileW returns FALSE at the end and on an error alike; only this code means that the
    // list is complete.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

}  // namespace

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    // The first call measures, the second fills. A failed measurement gives 0 and so an empty
    // string.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

bool ReadTextFile(const std::wstring& path, std::wstring& text, std::size_t maxBytes)
{
    std::string bytes;
    if (!ReadFileBytes(path, bytes, maxBytes))
        return false;
    // UTF-16 little-endian is how wchar_t lies in memory here, so the bytes are copied as they
    // are. An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 characters.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        text.assign((bytes.size() - 2) / 2, L'\0');
        std::copy(bytes.begin() + 2, bytes.begin() + 2 + static_cast<std::ptrdiff_t>(text.size() * 2),
                  reinterpret_cast<char*>(text.data()));
        return true;
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    // The strict conversion returns 0 for bytes that are not valid UTF-8, and the ANSI code page
    // is taken then. An empty file gives 0 too, so the next line tests for it by name.
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                         nullptr, 0);
    const UINT codePage = (wide > 0 || bytes.empty()) ? CP_UTF8 : CP_ACP;
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    text.assign(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return true;
}

bool ReadFileBytes(const std::wstring& path, std::string& bytes, std::size_t maxBytes)
{
    bytes.clear();
    // Shared for writing and deleting too, so that a file another process still has open for
    // writing, such as a log, can be read.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    // A file over maxBytes is refused, not cut, and before memory is taken for it.
    if (!file || !GetFileSizeEx(file.get(), &size) || static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        return false;
    bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    return bytes.empty() ||
           (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
}

bool WriteUtf8File(const std::wstring& path, const std::wstring& text)
{
    return WriteFileBytes(path, ToUtf8(text));
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    const std::wstring temporary = path + L".new";
    {
        // The inner block closes the file before the move: it is opened without sharing, and the
        // move would fail while this handle is open. CREATE_ALWAYS overwrites a ".new" file that
        // an earlier failed write left behind.
        UniqueFile file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return false;
        DWORD written = 0;
        if (!bytes.empty() &&
            (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
             written != bytes.size()))
            return false;
        FlushFileBuffers(file.get());
    }
    return MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool FileMd5Text(const std::wstring& path, std::wstring& text, DWORD& error)
{
    text.clear();
    std::vector<unsigned char> digest;
    if (!FileDigest(path, BCRYPT_MD5_ALGORITHM, digest, error))
        return false;
    // The installation hash's form: a byte below 16 without its leading zero.
    for (unsigned char byte : digest) {
        // 0x0A gives "0a" and is written "a"; 0xF3 stays "f3". The text can thus be shorter than
        // 32 digits and compares only with text made the same way.
        const std::wstring digits = HexDigits({byte});
        text += byte >= 16 ? digits : digits.substr(1);
    }
    return true;
}

bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A path that is not there counts as deleted. The results for the entries inside are not looked
// at, because one that stays makes the last RemoveDirectoryW fail.
bool DeleteTree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    // Windows refuses to delete a file that is marked read-only.
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // A link to a folder is removed itself; what it leads to is left as it is.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) != 0;
    WIN32_FIND_DATAW found = {};
    {
        // The search has to be closed before the folder is removed, as its handle keeps the folder
        // in use; hence the inner block.
        UniqueFind find(FindFirstFileW((path + L"\\*").c_str(), &found));
        if (find) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    DeleteTree(path + L"\\" + name);
            } while (FindNextFileW(find.get(), &found));
        }
    }
    return RemoveDirectoryW(path.c_str()) != 0;
}

std::wstring LinkOnTheWay(const std::wstring& path)
{
    // "C:\a\b": "C:\a", then "C:\a\b"; the drive's root itself is no link.
    for (std::size_t end = path.find(L'\\', 3); ; end = path.find(L'\\', end + 1)) {
        // For the last part end is npos, and substr takes the whole path.
        const std::wstring part = path.substr(0, end);
        const DWORD attributes = GetFileAttributesW(part.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return {};
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // Only a name surrogate leads elsewhere; a cloud file's or a
            // deduplicated file's tag does not.
            WIN32_FIND_DATAW found = {};
            const UniqueFind find(FindFirstFileW(part.c_str(), &found));
            // For a reparse point dwReserved0 holds its tag. When the tag cannot be read, the part
            // is reported as a link.
            if (!find || IsReparseTagNameSurrogate(found.dwReserved0))
                return part;
        }
        if (end == std::wstring::npos)
            return {};
    }
}

// A folder that is not there gives an empty list and true; a path that names a file gives false.
bool FilesBelow(const std::wstring& folder, std::vector<std::wstring>& names)
{
    names.clear();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    if (!ListFiles(folder, L"", 0, names))
        return false;
    SortNoCase(names);
    return true;
}

bool CreateFolders(const std::wstring& path)
{
    if (path.empty() || PathExists(path))
        return true;
    const std::size_t slash = path.find_last_of(L'\\');
    // Makes the parents first. The backslash at index 2 is the drive root's, where the recursion
    // ends.
    if (slash != std::wstring::npos && slash > 2 && !CreateFolders(path.substr(0, slash)))
        return false;
    // The folder may have been made by someone else since PathExists looked; that counts as
    // success.
    return CreateDirectoryW(path.c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::wstring ParentFolder(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'\\');
    // "C:\a\b" has its last backslash at 4 and gives "C:\a"; "C:\a" has it at 2 and gives the
    // empty string, which ends the loops below.
    return slash == std::wstring::npos || slash <= 2 ? std::wstring() : path.substr(0, slash);
}

unsigned MissingFolders(const std::wstring& path, unsigned limit)
{
    unsigned missing = 0;
    // With only C:\a there, "C:\a\b\c" gives 2. Taken before CreateFolders, the count is the
    // number of levels RemoveEmptyFolders needs to undo it.
    for (std::wstring at = path; missing < limit && !at.empty() && !PathExists(at); at = ParentFolder(at))
        ++missing;
    return missing;
}

void RemoveEmptyFolders(const std::wstring& path, unsigned levels)
{
    std::wstring at = path;
    // RemoveDirectoryW removes only an empty folder.
    for (unsigned i = 0; i < levels && !at.empty() && RemoveDirectoryW(at.c_str()); ++i)
        at = ParentFolder(at);
}

// Sorted as the file system and the registry compare names: without regard to case.
void SortNoCase(std::vector<std::wstring>& names)
{
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        // std::sort needs a strict order: names that differ only in case count as equal, and their
        // order among themselves is not fixed.
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                    TRUE) == CSTR_LESS_THAN;
    });
}


}  // namespace keltconform
