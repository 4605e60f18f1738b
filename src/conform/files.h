// Files and folders as keltconform reads and changes them: text files in the
// forms scenarios and logs have, a file's MD5 as the installation hash writes
// it, the files below a folder, and folder trees made and deleted.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace keltconform {

// Text of a file: UTF-16 with its byte-order mark, else UTF-8 or (when that
// fails) the ANSI code page. At most maxBytes are read; false when the file
// cannot be read.
bool ReadTextFile(const std::wstring& path, std::wstring& text, std::size_t maxBytes = 64u << 20);
// The bytes of a file, at most maxBytes; false when it cannot be read whole.
bool ReadFileBytes(const std::wstring& path, std::string& bytes, std::size_t maxBytes = 64u << 20);
bool WriteUtf8File(const std::wstring& path, const std::wstring& text);
// Written beside the file and moved over it, flushed: a reader never sees half of it.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// The file's MD5 digest, through Windows' own hash provider, as the module's
// installation hash writes it: each byte in lower-case hex without a leading
// zero. False with the error when the file cannot be read or hashed.
bool FileMd5Text(const std::wstring& path, std::wstring& text, DWORD& error);
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

bool PathExists(const std::wstring& path);
// The files below folder (in its subfolders too), as paths relative to it,
// sorted without regard to case; none for a folder that is not there. False
// past kMaxListedFiles files or 16 levels of folders.
inline constexpr std::size_t kMaxListedFiles = 4096;
bool FilesBelow(const std::wstring& folder, std::vector<std::wstring>& names);
bool DeleteTree(const std::wstring& path);
// The first link (a reparse point that names another place: a junction, a
// symbolic link, a mount point) among the parts of path that exist, from its
// drive down; empty: none.
std::wstring LinkOnTheWay(const std::wstring& path);
bool CreateFolders(const std::wstring& path);
// The folder path is in; empty at a drive's root.
std::wstring ParentFolder(const std::wstring& path);
// How many of path and the folders above it are not there, at most limit:
// the ones that making path would make.
unsigned MissingFolders(const std::wstring& path, unsigned limit);
// Removes path and the folders above it, up to levels of them, each only when it is empty.
void RemoveEmptyFolders(const std::wstring& path, unsigned levels);
// Sorted as the file system and the registry compare names: without regard to case.
void SortNoCase(std::vector<std::wstring>& names);

}  // namespace keltconform
